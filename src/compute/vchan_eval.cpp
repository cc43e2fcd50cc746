/*
 * Evaluates a formula tree bottom-up, one whole column per node. `eval_formula` recurses into the
 * children, then passes their values by move to a helper for the node's kind, which mostly
 * overwrites the storage it was given instead of allocating. Scalars stay scalars as long as
 * possible and spread only when they meet a series or a function that needs samples. Missing data
 * travels as NaN, and an unknown operator or function name also gives NaN rather than an error.
 * The functions that depend on time or on a sample count first fit their argument to the length of
 * the time base.
 */
#include "compute/vchan_eval.h"

#include <cmath>
#include <limits>
#include <string_view>

namespace tv {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Applies `f` to the scalar or to every value of the series, in place.
template <class F>
FormulaValue map_values(FormulaValue v, F f) {
  if (v.is_series())
    for (double& x : v.series) x = f(x);
  else
    v.scalar = f(v.scalar);
  return v;
}

// The value as exactly n samples: a scalar repeated, a series cut or extended with NaN.
std::vector<double> fit_series(FormulaValue v, std::size_t n) {
  if (!v.is_series()) return broadcast_scalar(v.scalar, n);
  v.series.resize(n, kNaN);
  return std::move(v.series);
}

double truth(bool b) { return b ? 1.0 : 0.0; }

FormulaValue apply_binary(std::string_view op, FormulaValue a, FormulaValue b) {
  // Moves both operands out, so it can run only once per call; each branch below returns at once.
  auto zip = [&](auto f) { return zip_formula_values(std::move(a), std::move(b), f); };
  // Comparisons and logic: NaN when either operand is NaN.
  auto logic = [&](auto f) {
    // NaN has to be tested first: x != 0 is true for NaN, so a missing sample would otherwise
    // count as true. This also holds for 0 && NaN, which gives NaN, not 0.
    return zip([f](double x, double y) {
      return (std::isnan(x) || std::isnan(y)) ? kNaN : truth(f(x, y));
    });
  };
  if (op == "+") return zip([](double x, double y) { return x + y; });
  if (op == "-") return zip([](double x, double y) { return x - y; });
  if (op == "*") return zip([](double x, double y) { return x * y; });
  if (op == "/") return zip([](double x, double y) { return x / y; });
  // The result takes the sign of the left operand: -7 % 3 gives -1.
  if (op == "%") return zip([](double x, double y) { return std::fmod(x, y); });
  if (op == "^") return zip([](double x, double y) { return std::pow(x, y); });
  if (op == "<") return logic([](double x, double y) { return x < y; });
  if (op == "<=") return logic([](double x, double y) { return x <= y; });
  if (op == ">") return logic([](double x, double y) { return x > y; });
  if (op == ">=") return logic([](double x, double y) { return x >= y; });
  if (op == "==") return logic([](double x, double y) { return x == y; });
  if (op == "!=") return logic([](double x, double y) { return x != y; });
  if (op == "&&") return logic([](double x, double y) { return x != 0 && y != 0; });
  if (op == "||") return logic([](double x, double y) { return x != 0 || y != 0; });
  return FormulaValue::make_scalar(kNaN);
}

FormulaValue apply_call2(std::string_view name, FormulaValue a, FormulaValue b) {
  auto zip = [&](auto f) { return zip_formula_values(std::move(a), std::move(b), f); };
  if (name == "atan2") return zip([](double y, double x) { return std::atan2(y, x); });
  if (name == "pow") return zip([](double x, double y) { return std::pow(x, y); });
  // fmin and fmax pass over a NaN when the other operand is a number: min(NaN, 3) is 3, unlike the
  // arithmetic operators, which give NaN.
  if (name == "min") return zip([](double x, double y) { return std::fmin(x, y); });
  if (name == "max") return zip([](double x, double y) { return std::fmax(x, y); });
  return FormulaValue::make_scalar(kNaN);
}

// Slope between the neighbours of each sample, one-sided at both ends. With t = 0, 1, 3 and y = 0,
// 2, 8 it gives 2/1 = 2, 8/3 = 2.67 and 6/2 = 3. `t` must be at least as long as `y`.
std::vector<double> deriv(std::span<const double> t, std::vector<double> y) {
  const std::size_t n = y.size();
  std::vector<double> out(n, kNaN);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t lo = i == 0 ? 0 : i - 1;
    const std::size_t hi = i + 1 < n ? i + 1 : n - 1;
    // True only for a series of one sample, which has no slope and stays NaN.
    if (lo == hi) continue;
    const double dt = t[hi] - t[lo];
    // Written as !(dt > 0) so that a NaN time step is refused along with zero and backward ones.
    // An inner sample's own value is not read, so a single NaN blanks its neighbours but not
    // itself.
    if (!(dt > 0) || !std::isfinite(y[lo]) || !std::isfinite(y[hi])) continue;
    out[i] = (y[hi] - y[lo]) / dt;
  }
  return out;
}

// Running trapezoid sum that starts at 0. With t = 0, 1, 3 and y = 2, 4, 4 it gives 0, then 1 * 3
// = 3, then 3 + 2 * 4 = 11.
std::vector<double> integ(std::span<const double> t, std::vector<double> y) {
  const std::size_t n = y.size();
  std::vector<double> out(n, 0.0);
  double sum = 0.0;
  for (std::size_t i = 1; i < n; ++i) {
    // An interval with a missing end adds nothing and the sum is carried across it, so the output
    // stays finite after a gap.
    if (std::isfinite(y[i]) && std::isfinite(y[i - 1])) {
      const double dt = t[i] - t[i - 1];
      // A backward or NaN time step counts as zero width.
      sum += (dt > 0 ? dt : 0.0) * (0.5 * (y[i] + y[i - 1]));
    }
    out[i] = sum;
  }
  return out;
}

// Mean, smallest or largest of the finite values; NaN when there are none.
double aggregate(std::string_view name, const std::vector<double>& y) {
  double sum = 0.0, lo = std::numeric_limits<double>::infinity(), hi = -lo;
  std::size_t count = 0;
  for (double v : y) {
    if (!std::isfinite(v)) continue;
    sum += v;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
    ++count;
  }
  // Without this, an all-missing series would give 0/0 for the mean and the infinite start values
  // for the extremes.
  if (count == 0) return kNaN;
  if (name == "chavg") return sum / static_cast<double>(count);
  return name == "chmin" ? lo : hi;
}

FormulaValue apply_call1(std::string_view name, FormulaValue v, const FormulaContext& ctx) {
  auto map = [&](auto f) { return map_values(std::move(v), f); };
  using FV = FormulaValue;
  if (name == "abs") return map([](double x) { return std::fabs(x); });
  if (name == "sqrt") return map([](double x) { return std::sqrt(x); });
  if (name == "sin") return map([](double x) { return std::sin(x); });
  if (name == "cos") return map([](double x) { return std::cos(x); });
  if (name == "tan") return map([](double x) { return std::tan(x); });
  if (name == "asin") return map([](double x) { return std::asin(x); });
  if (name == "acos") return map([](double x) { return std::acos(x); });
  if (name == "atan") return map([](double x) { return std::atan(x); });
  if (name == "exp") return map([](double x) { return std::exp(x); });
  if (name == "ln") return map([](double x) { return std::log(x); });
  // `log` is base 10, so log(100) is 2; the natural logarithm is `ln`.
  if (name == "log" || name == "log10") return map([](double x) { return std::log10(x); });
  if (name == "floor") return map([](double x) { return std::floor(x); });
  if (name == "ceil") return map([](double x) { return std::ceil(x); });
  if (name == "round") return map([](double x) { return std::round(x); });
  if (name == "sign")
    return map([](double x) { return x > 0 ? 1.0 : x < 0 ? -1.0 : x == 0 ? 0.0 : kNaN; });
  if (name == "deg") return map([](double x) { return x * 57.29577951308232; });
  if (name == "rad") return map([](double x) { return x * 0.017453292519943295; });

  // The functions from here on need real samples, so a scalar argument is first repeated over the
  // time base; with an empty time base the aggregates therefore give NaN.
  const std::size_t n = ctx.time.size();
  if (name == "deriv") return FV::make_series(deriv(ctx.time, fit_series(std::move(v), n)));
  if (name == "integ") return FV::make_series(integ(ctx.time, fit_series(std::move(v), n)));
  // The result is a scalar, so in a formula such as x - chavg(x) it spreads over the series again.
  if (name == "chavg" || name == "chmin" || name == "chmax")
    return FV::make_scalar(aggregate(name, fit_series(std::move(v), n)));
  return FV::make_scalar(kNaN);
}

// Picks `a` where the condition is nonzero and `b` where it is 0. Condition 1, 0, NaN with a = 5
// and b = 7, 8, 9 gives 5, 8, NaN.
FormulaValue eval_if(FormulaValue c, FormulaValue a, FormulaValue b, std::size_t n) {
  if (!c.is_series() && !a.is_series() && !b.is_series()) {
    if (std::isnan(c.scalar)) return FormulaValue::make_scalar(kNaN);
    return c.scalar == 0 ? b : a;
  }
  // A series shorter than n reads as NaN past its end; a longer one is read up to n.
  auto at_least = [n](FormulaValue& v) {
    if (v.is_series() && v.series.size() < n) v.series.resize(n, kNaN);
  };
  // Has to come before the data pointers are taken: resizing may move the storage, and the loop
  // reads up to index n - 1.
  at_least(a);
  at_least(b);
  // The output starts as the condition itself, so skipping a NaN condition in the loop leaves NaN
  // in place.
  std::vector<double> out = fit_series(std::move(c), n);
  // A null pointer marks a scalar branch.
  const double* pa = a.is_series() ? a.series.data() : nullptr;
  const double* pb = b.is_series() ? b.series.data() : nullptr;
  for (std::size_t i = 0; i < n; ++i) {
    const double cond = out[i];
    if (std::isnan(cond)) continue;
    out[i] = cond == 0 ? (pb ? pb[i] : b.scalar) : (pa ? pa[i] : a.scalar);
  }
  return FormulaValue::make_series(std::move(out));
}

}  // namespace

std::vector<double> broadcast_scalar(double v, std::size_t n) { return std::vector<double>(n, v); }

FormulaValue eval_formula(const FormulaExpr& e, const FormulaContext& ctx) {
  using K = FormulaExpr::Kind;
  // The children are dereferenced without a test: the parser gives each kind the children it
  // needs. The recursion is as deep as the tree, which the parser's height limit bounds.
  switch (e.kind) {
    case K::Num:
      return FormulaValue::make_scalar(e.value);
    case K::Time:
      return FormulaValue::make_series(std::vector<double>(ctx.time.begin(), ctx.time.end()));
    case K::Chan: {
      // A channel without an input becomes an empty series, which also shortens to nothing a
      // series combined with it.
      auto it = ctx.inputs.find(e.channel);
      return FormulaValue::make_series(it == ctx.inputs.end() ? std::vector<double>{}
                                                              : it->second);
    }
    case K::Binary: {
      // Both operands are evaluated in full, for && and || too; there is no short-circuit.
      FormulaValue a = eval_formula(*e.a, ctx);
      FormulaValue b = eval_formula(*e.b, ctx);
      return apply_binary(e.name, std::move(a), std::move(b));
    }
    case K::Neg:
      return map_values(eval_formula(*e.a, ctx), [](double x) { return -x; });
    case K::Not:
      return map_values(eval_formula(*e.a, ctx),
                        [](double x) { return std::isnan(x) ? kNaN : truth(x == 0); });
    case K::Call1:
      return apply_call1(e.name, eval_formula(*e.a, ctx), ctx);
    case K::Call2: {
      FormulaValue a = eval_formula(*e.a, ctx);
      FormulaValue b = eval_formula(*e.b, ctx);
      return apply_call2(e.name, std::move(a), std::move(b));
    }
    case K::If: {
      // Children are the condition, the value when true and the value when false. Both branches
      // are computed for the whole column before one is picked per sample.
      FormulaValue c = eval_formula(*e.a, ctx);
      FormulaValue a = eval_formula(*e.b, ctx);
      FormulaValue b = eval_formula(*e.c, ctx);
      return eval_if(std::move(c), std::move(a), std::move(b), ctx.time.size());
    }
  }
  return FormulaValue::make_scalar(kNaN);
}

}  // namespace tv
