/*
 * Parses formula texts and evaluates the resulting trees, checking scalars and series separately.
 * A text goes through the parser with a dataset that supplies the channel names, then the
 * evaluator reads times and inputs from a context keyed by channel index. The dataset and the
 * context must therefore agree on the order of channels, which the fixture ensures. Expected
 * values cover NaN, infinity, uneven lengths and irregular times, because these are where results
 * are easiest to change by accident.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "compute/vchan_eval.h"
#include "compute/vchan_parse.h"
#include "data/dataset.h"

namespace tv {
namespace {

const double N = std::numeric_limits<double>::quiet_NaN();
const double INF = std::numeric_limits<double>::infinity();

// NaN never equals itself, so it needs its own test. Infinities and zero are compared exactly, and
// other values within a few units in the last place. Plus and minus zero compare equal here, so
// the sign of a zero must be checked separately.
void expect_same(double got, double want, const std::string& what) {
  if (std::isnan(want))
    EXPECT_TRUE(std::isnan(got)) << what << " gave " << got;
  else if (std::isinf(want) || want == 0)
    EXPECT_EQ(got, want) << what;
  else
    EXPECT_DOUBLE_EQ(got, want) << what;
}

void expect_series(const FormulaValue& v, const std::vector<double>& want, const std::string& what) {
  ASSERT_TRUE(v.is_series()) << what;
  // The length must match before the loop, which indexes both vectors by the expected size.
  ASSERT_EQ(v.series.size(), want.size()) << what;
  for (std::size_t i = 0; i < want.size(); ++i)
    expect_same(v.series[i], want[i], what + " at " + std::to_string(i));
}

// A dataset whose channels are named a, b, c…; the context maps each to the series given.
struct Fixture {
  Dataset ds;
  FormulaContext ctx;
  std::vector<double> time;

  Fixture(std::vector<double> t, std::vector<std::vector<double>> inputs) : time(std::move(t)) {
    // This reads the member, since the parameter has already been moved from.
    ctx.time = time;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      Channel c;
      // Input 0 becomes channel a, input 1 channel b and so on; the same index is the key in the
      // context.
      c.name = std::string(1, static_cast<char>('a' + i));
      ds.channels.push_back(c);
      ctx.inputs[i] = std::move(inputs[i]);
    }
  }
  FormulaValue eval(const std::string& text) {
    auto r = parse_formula(text, ds);
    EXPECT_TRUE(r) << text << ": " << (r ? "" : r.error());
    // When parsing fails, an unlikely number is returned so that the caller reports a mismatch
    // instead of dereferencing an error.
    return r ? eval_formula(*r->root, ctx) : FormulaValue::make_scalar(-12345);
  }
};

TEST(FormulaEval, ScalarOperatorsAndFunctions) {
  Fixture f({}, {});
  struct Case {
    std::string text;
    double want;
  };
  // The remainder takes the sign of the dividend, so −7 % 3 is −1 and 7 % −3 is 1. Any nonzero
  // number counts as true, negative ones included. Unlike the logic operators, min and max ignore
  // a NaN when the other argument is a number.
  const Case cases[] = {
      // IEEE arithmetic and fmod
      {"1/0", INF}, {"-1/0", -INF}, {"0/0", N}, {"5 % 0", N}, {"-7 % 3", -1}, {"7 % -3", 1},
      {"2 ^ 0.5", std::sqrt(2.0)}, {"(0-8) ^ (1/3)", N},
      // comparisons and logic: NaN in, NaN out (also for != and ||)
      {"(0/0) == (0/0)", N}, {"(0/0) != (0/0)", N}, {"1 != (0/0)", N}, {"1 || (0/0)", N},
      {"0 && (0/0)", N}, {"!(0/0)", N}, {"!0", 1}, {"!2", 0}, {"!-0.5", 0},
      {"2 <= 2", 1}, {"2 < 2", 0}, {"3 >= 4", 0}, {"3 > -4", 1}, {"1 == 1", 1}, {"1 != 2", 1},
      {"2 && -1", 1}, {"2 && 0", 0}, {"0 || 0", 0}, {"0 || 3", 1},
      {"-(0/0)", N},
      // the function table
      {"abs(-2.5)", 2.5}, {"sqrt(16)", 4}, {"sqrt(-1)", N}, {"sin(pi/2)", 1}, {"cos(0)", 1},
      {"tan(pi/4)", std::tan(M_PI / 4)}, {"asin(1)", M_PI / 2}, {"acos(1)", 0},
      {"atan(1)", M_PI / 4}, {"exp(1)", std::exp(1.0)}, {"ln(e)", 1}, {"ln(0)", -INF},
      {"ln(-1)", N}, {"log(1000)", 3}, {"log10(0.01)", -2}, {"floor(-1.5)", -2}, {"ceil(-1.5)", -1},
      {"round(2.5)", 3}, {"round(-2.5)", -3}, {"round(0.49)", 0}, {"sign(-3)", -1}, {"sign(4)", 1},
      {"sign(-0)", 0}, {"sign(0/0)", N}, {"deg(pi)", 180}, {"rad(180)", M_PI},
      {"atan2(1, 0)", M_PI / 2}, {"atan2(0, -1)", M_PI}, {"atan2(-1, -1)", -3 * M_PI / 4},
      {"pow(2, 10)", 1024}, {"min(2, 3)", 2}, {"max(2, 3)", 3}, {"min(0/0, 3)", 3},
      {"max(3, 0/0)", 3}, {"max(0/0, 0/0)", N},
      {"if(0/0, 1, 2)", N}, {"if(0, 1, 2)", 2}, {"if(-3, 1, 2)", 1},
  };
  for (const auto& c : cases) {
    FormulaValue v = f.eval(c.text);
    EXPECT_FALSE(v.is_series()) << c.text;
    expect_same(v.scalar, c.want, c.text);
  }
  // sign(-0) is plus zero.
  EXPECT_FALSE(std::signbit(f.eval("sign(-0)").scalar));
}

TEST(FormulaEval, SeriesFunctions) {
  struct Case {
    std::vector<double> t, a;
    std::string text;
    std::vector<double> want;
  };
  // The derivative uses both neighbours inside the series and one at the ends: 0, 1, 4 gives 1/1,
  // 4/2 and 3/1. A NaN neighbour or a zero time difference gives NaN. The integral adds
  // trapezoids: 1, 1, 3 gives 0, then 1, then 1 + 2 = 3. A step that touches a NaN adds nothing,
  // so the total carries on across the gap.
  const Case cases[] = {
      {{0, 1, 2}, {0, 1, 4}, "deriv(a)", {1, 2, 3}},
      {{5}, {3}, "deriv(a)", {N}},
      {{0, 0, 1}, {0, 1, 4}, "deriv(a)", {N, 4, 3}},
      {{0, 1, 2, 3}, {0, N, 4, 6}, "deriv(a)", {N, 2, N, 2}},
      {{0, 1, 2}, {2, N, 4}, "integ(a)", {0, 0, 0}},
      {{0, 1, 2}, {1, 1, 3}, "integ(a)", {0, 1, 3}},
      {{0, 1, 1, 0.5, 1.5}, {2, 2, 2, 2, 2}, "integ(a)", {0, 2, 2, 2, 4}},  // backward step is 0
      {{0, 1, 2}, {}, "integ(3)", {0, 3, 6}},          // a scalar is spread over the base
      {{0, 1, 2, 3}, {1, 2}, "deriv(a)", {1, N, N, N}}, // a short series is padded with NaN
      {{0, 1, 2}, {1, 1, 1, 1, 9}, "integ(a)", {0, 1, 2}},  // ...and a long one cut
      {{0, 1, 2, 3}, {1, N, 3, INF}, "a - chavg(a)", {-1, N, 1, INF}},
      {{0, 1, 2}, {1, 0, N}, "if(a, 1, 0)", {1, 0, N}},
      {{0, 1, 2, 3}, {7, 8}, "if(1, a, 0)", {7, 8, N, N}},
      {{0, 1}, {0, 1, 1}, "if(a, 5, a)", {0, 5}},   // a longer condition is read up to N
      {{0, 1, 2}, {}, "t * 0", {0, 0, 0}},
      {{0, 1, 2}, {}, "-t", {0, -1, -2}},
  };
  for (const auto& c : cases) {
    Fixture f(c.t, {c.a});
    expect_series(f.eval(c.text), c.want, c.text);
  }
}

TEST(FormulaEval, AggregatesAreScalars) {
  // Aggregates skip infinity as well as NaN: a averages (1 + 3)/2 = 2 and its maximum is 3.
  // Channel c is shorter than the time base, and b has no finite value, so its results are NaN.
  Fixture f({0, 1, 2, 3}, {{1, N, 3, INF}, {N, N, N, N}, {-2, 5}});
  struct Case {
    std::string text;
    double want;
  };
  const Case cases[] = {
      {"chavg(a)", 2}, {"chmin(a)", 1}, {"chmax(a)", 3}, {"chmin(b)", N}, {"chavg(b)", N},
      {"chmax(c)", 5}, {"chavg(4)", 4}, {"2 * pi", 2 * M_PI},
  };
  for (const auto& c : cases) {
    FormulaValue v = f.eval(c.text);
    EXPECT_FALSE(v.is_series()) << c.text;
    expect_same(v.scalar, c.want, c.text);
  }
}

TEST(FormulaEval, Broadcasting) {
  // Two series combine over the shorter length; a scalar keeps the series' length.
  Fixture f({0, 1, 2, 3, 4}, {{1, 2, 3}, {10, 20, 30, 40, 50}});
  // Only the first three samples of b have a partner in a, so the result has three values.
  expect_series(f.eval("a + b"), {11, 22, 33}, "a + b");
  expect_series(f.eval("b - a"), {9, 18, 27}, "b - a");
  expect_series(f.eval("10 - a"), {9, 8, 7}, "10 - a");
  expect_series(f.eval("min(b, 25)"), {10, 20, 25, 25, 25}, "min");
  expect_series(f.eval("a < 2"), {1, 0, 0}, "a < 2");
  // Every argument of if is evaluated; a scalar branch fills the whole base.
  expect_series(f.eval("if(a > 1, b, -1)"), {-1, 20, 30, N, N}, "if");
  // A channel without a prepared input is an empty series.
  Fixture g({0, 1}, {});
  // The channel is known to the parser but has no entry in the context, so evaluation has to cope
  // with the lookup finding nothing.
  Channel c;
  c.name = "z";
  g.ds.channels.push_back(c);
  // Plain arithmetic keeps the empty length, whereas the derivative first pads its argument to the
  // two base times and so returns two NaN.
  expect_series(g.eval("z + 1"), {}, "missing input");
  expect_series(g.eval("deriv(z)"), {N, N}, "deriv of missing input");

  FormulaValue x = FormulaValue::make_series({1, 2});
  FormulaValue y = FormulaValue::make_scalar(3);
  // The address is taken before the move; moving a vector hands over its buffer, so an unchanged
  // address shows that no new one was allocated.
  const double* storage = x.series.data();
  FormulaValue z = zip_formula_values(std::move(x), std::move(y), [](double p, double q) { return p * q; });
  expect_series(z, {3, 6}, "zip");
  EXPECT_EQ(z.series.data(), storage);  // the operand's storage is reused
  EXPECT_EQ(broadcast_scalar(1.5, 3), (std::vector<double>{1.5, 1.5, 1.5}));
}

}  // namespace
}  // namespace tv
