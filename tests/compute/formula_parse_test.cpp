/*
 * Checks formula parsing from text to tokens, from tokens to a tree, and the messages given when
 * either stage fails. The whole text is split into tokens before the grammar is applied, which
 * decides which of two errors is reported. Names are resolved against a dataset during parsing, so
 * the tree holds channel indices instead of names. Messages depend on a global language setting,
 * so tests that compare them set it through a guard. A few tests also evaluate the tree, because a
 * number shows precedence more simply than its shape.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "base/lang.h"
#include "compute/vchan_eval.h"
#include "compute/vchan_parse.h"
#include "data/dataset.h"

namespace tv {
namespace {

// Sets the interface language for one scope and puts the former one back, even when an assertion
// leaves the test early. The member initialiser runs before the constructor body, so it saves the
// old value and not the new one. In these tests 1 selects English and 0 French.
struct LangGuard {
  unsigned char saved = UI_LANG.load();
  explicit LangGuard(unsigned char lang) { UI_LANG = lang; }
  ~LangGuard() { UI_LANG = saved; }
};

// Channel indices follow the order of the names, so tests can state expected indices directly.
Dataset names_dataset(const std::vector<std::string>& names) {
  Dataset ds;
  ds.time = {0, 1};
  for (const auto& n : names) {
    Channel c;
    c.name = n;
    c.values = {0, 0};
    ds.channels.push_back(c);
  }
  return ds;
}

// Success gives a marker text rather than an empty string, so a formula that compiles by mistake
// is visible in the failure output.
std::string error_of(const std::string& text, const Dataset& ds) {
  auto r = parse_formula(text, ds);
  return r ? std::string("<compiled>") : r.error();
}

// With an empty dataset and context, a name can only resolve to something built in. A parse
// failure is reported here and returns an unlikely number, so the caller's comparison fails too
// without touching a missing tree.
double scalar_value(const std::string& text) {
  Dataset ds;
  auto r = parse_formula(text, ds);
  EXPECT_TRUE(r) << text << ": " << (r ? "" : r.error());
  if (!r) return -12345;
  FormulaContext ctx;
  FormulaValue v = eval_formula(*r->root, ctx);
  EXPECT_FALSE(v.is_series()) << text;
  return v.scalar;
}

TEST(FormulaTokens, Shapes) {
  using K = FormulaToken::Kind;
  // These build expected tokens: names and operators carry text and a zero value, numbers carry a
  // value and no text.
  auto id = [](std::string s) { return FormulaToken{K::Ident, std::move(s), 0}; };
  auto num = [](double v) { return FormulaToken{K::Num, {}, v}; };
  auto op = [](std::string s) { return FormulaToken{K::Op, std::move(s), 0}; };
  struct Case {
    std::string text;
    std::vector<FormulaToken> want;
  };
  // An exponent belongs to a number only when digits follow it, so 2e is the number 2 and then the
  // name e. A minus is never part of a number, which leaves −3 as two tokens and lets the grammar
  // decide how tightly the sign binds. Single & and | yield the same tokens as the doubled forms.
  // Brackets allow spaces and operators inside a name and drop the spaces around it.
  const Case cases[] = {
      {" \t\u00a0\u3000 ", {}},
      {"5. .5 1e5 2.5E-3 2e3", {num(5), num(0.5), num(1e5), num(2.5e-3), num(2000)}},
      {"2e", {num(2), id("e")}},
      {"1e999 1e-999", {num(std::numeric_limits<double>::infinity()), num(0)}},
      {"2e+", {num(2), id("e"), op("+")}},
      {"1E-x", {num(1), id("E"), op("-"), id("x")}},
      {"gps.lat acc_x2 température x\u00b2 _a a.", {id("gps.lat"), id("acc_x2"), id("température"),
                                                   id("x\u00b2"), id("_a"), id("a.")}},
      {"[engine rpm][ engine rpm ][a+b(c)]", {id("engine rpm"), id("engine rpm"), id("a+b(c)")}},
      {"a<=b>=c==d!=e&&f||g", {id("a"), op("<="), id("b"), op(">="), id("c"), op("=="), id("d"),
                               op("!="), id("e"), op("&&"), id("f"), op("||"), id("g")}},
      {"a&b|c", {id("a"), op("&&"), id("b"), op("||"), id("c")}},
      {"!%()*+,-/<>^", {op("!"), op("%"), op("("), op(")"), op("*"), op("+"), op(","), op("-"),
                        op("/"), op("<"), op(">"), op("^")}},
      {"-3", {op("-"), num(3)}},
  };
  for (const auto& c : cases) {
    auto r = tokenize_formula(c.text);
    // Stops here on failure, since the next line dereferences the result.
    ASSERT_TRUE(r) << c.text << ": " << r.error();
    EXPECT_EQ(*r, c.want) << c.text;
  }
}

// Every message of the language, in both languages, with its detail shape.
TEST(FormulaMessages, AllErrors) {
  const Dataset ds = names_dataset({"a", "b"});
  struct Case {
    std::string text, en, fr;
  };
  const Case cases[] = {
      {"", "Empty formula", "Formule vide"},
      {"  \n ", "Empty formula", "Formule vide"},
      {"a b", "Trailing symbols after the expression", "Symboles en trop après l'expression"},
      {"[a", "Missing “]”", "« ] » manquant"},
      {"1.2.3", "Unreadable number : 1.2.3", "Nombre illisible : 1.2.3"},
      {"a=b", "“=”: use “==” to compare", "« = » : utilisez « == » pour comparer"},
      {"a;b", "Unexpected character « ; »", "Caractère inattendu « ; »"},
      {"a+", "Incomplete expression", "Expression incomplète"},
      {"()", "Unexpected symbol « ) »", "Symbole inattendu « ) »"},
      {"(a", "Expected « ) »", "Attendu « ) »"},
      {"zz", "Unknown channel « zz »", "Canal inconnu « zz »"},
      {"Foo(a)", "Unknown function « foo »", "Fonction inconnue « foo »"},
      {"sin(a, b)", "sin : 1 argument expected", "sin : 1 argument attendu"},
      {"max(a)", "max : 2 arguments expected", "max : 2 arguments attendus"},
      {"if(a, b)", "if : 3 arguments expected", "if : 3 arguments attendus"},
  };
  for (const auto& c : cases) {
    {
      // The inner block ends this guard first, so the earlier language is back before the French
      // guard saves it.
      LangGuard en(1);
      EXPECT_EQ(error_of(c.text, ds), c.en) << c.text;
    }
    LangGuard fr(0);
    EXPECT_EQ(error_of(c.text, ds), c.fr) << c.text;
  }
}

TEST(FormulaMessages, WhichErrorWins) {
  // The expected texts below are English, so the language is fixed for the whole test.
  LangGuard en(1);
  const Dataset ds = names_dataset({"a"});
  struct Case {
    std::string text, want;
  };
  // Multiplication is never implied: 2x is read as a number followed by a name, and the name is
  // left over. Dots and digits are gathered into one number before it is converted, so 1..2 is
  // quoted whole in its message. A dot without a digit right after it starts no token.
  const Case cases[] = {
      {"2x", "Trailing symbols after the expression"},
      {"2 pi", "Trailing symbols after the expression"},
      {"2e", "Trailing symbols after the expression"},
      {"1..2", "Unreadable number : 1..2"},
      {". 5", "Unexpected character « . »"},
      {"a°", "Unexpected character « ° »"},
      {"a + \xff", "Unexpected character « \xEF\xBF\xBD »"},  // undecodable byte
      {"x\u0663", "Unknown channel « x\u0663 »"},  // Arabic-Indic 3 continues a name...
      {"\u0663", "Unexpected character « \u0663 »"},           // ...but cannot start anything
      {"[a]]", "Unexpected character « ] »"},
      // A lexical error anywhere wins over a grammar error earlier in the text.
      {"(+ a ;", "Unexpected character « ; »"},
      {"sin()", "Unexpected symbol « ) »"},
      {"max(a, a", "Expected « ) »"},
      {"-", "Incomplete expression"},
      {"+a", "Unexpected symbol « + »"},
      {"a * * a", "Unexpected symbol « * »"},
      // The name as written for an unknown channel, lower-cased for an unknown function.
      {"[ My Chan ]", "Unknown channel « My Chan »"},
      {"ÉTÉ(a)", "Unknown function « été »"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.text, ds), c.want) << c.text;
}

TEST(FormulaGrammar, PrecedenceAndAssociativity) {
  struct Case {
    std::string text;
    double want;
  };
  // Power binds tighter than a sign before it and groups to the right: −2^2 is −(2^2) and 2^3^2 is
  // 2^9 = 512. Other operators of equal rank group to the left, so 3>2>1 becomes 1>1, which is 0.
  // Likewise !2^0 is !(2^0) = 0, where (!2)^0 would give 1. As && binds tighter than ||, 1||0&&0
  // is 1; strict left-to-right reading would give 0.
  const Case cases[] = {
      {"-2^2", -4},       {"2^3^2", 512},     {"2^-1", 0.5},        {"1-2-3", -4},
      {"8/4/2", 1},       {"1<2<3", 1},       {"3>2>1", 0},         {"2+3*4", 14},
      {"(2+3)*4", 20},    {"-(2+3)", -5},     {"--2", 2},           {"!2^0", 0},
      {"!0+1", 2},        {"1+2<4", 1},       {"1<2==1", 1},        {"0&&1||1", 1},
      {"1||0&&0", 1},     {"7%4*2", 6},       {"2*3%4", 2},         {"(2)^(1+1)", 4},
      {"2^2*3", 12},      {"-2^-2", -0.25},   {"SIN(0)+COS(0)", 1}, {"max(1, 2)^2", 4},
      {"if(1 < 2, 10, 20)", 10},             {"2 * pi", 6.283185307179586},
      {"G + E", 9.80665 + 2.718281828459045}, {"Pi", 3.141592653589793},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(scalar_value(c.text), c.want) << c.text;
}

TEST(FormulaGrammar, TreeShape) {
  Dataset ds = names_dataset({"a", "b"});
  // a - b*2 : Binary "-" (Chan a, Binary "*" (Chan b, Num 2)).
  auto r = parse_formula("a - b*2", ds);
  ASSERT_TRUE(r);
  // This refers into the parse result, which has to stay alive while the tree is inspected.
  const FormulaExpr& root = *r->root;
  ASSERT_EQ(root.kind, FormulaExpr::Kind::Binary);
  EXPECT_EQ(root.name, "-");
  EXPECT_EQ(root.a->kind, FormulaExpr::Kind::Chan);
  EXPECT_EQ(root.a->channel, 0u);
  // The product sits below the subtraction, which shows that it binds tighter.
  EXPECT_EQ(root.b->name, "*");
  EXPECT_EQ(root.b->a->channel, 1u);
  EXPECT_EQ(root.b->b->value, 2.0);

  auto call = parse_formula("ATAN2(b, a)", ds);
  ASSERT_TRUE(call);
  EXPECT_EQ(call->root->kind, FormulaExpr::Kind::Call2);
  // Function names are stored in lower case whatever the spelling in the text, so later lookups
  // need only one form.
  EXPECT_EQ(call->root->name, "atan2");
  EXPECT_EQ(call->root->a->channel, 1u);

  auto cond = parse_formula("if(a, b, 1)", ds);
  ASSERT_TRUE(cond);
  EXPECT_EQ(cond->root->kind, FormulaExpr::Kind::If);
  EXPECT_EQ(cond->root->c->value, 1.0);
}

TEST(FormulaNames, Resolution) {
  struct Case {
    std::vector<std::string> channels;
    std::string text;
    int want;  // channel index; -1 for the time, -2 for a constant, -3 for an error
  };
  // An exact match is tried before one that ignores case, so speed finds index 1 although Speed
  // comes first. Channels are tried before the time and the constants, which is why a channel
  // named T takes over t.
  const Case cases[] = {
      {{"Speed", "speed"}, "speed", 1},
      {{"Speed", "speed"}, "Speed", 0},
      {{"Speed"}, "SPEED", 0},
      {{"Été"}, "été", -3},          // non-ASCII letters must match exactly
      {{"Été"}, "Été", 0},
      {{"x", "engine rpm"}, "[ engine rpm ]", 1},
      {{"g"}, "g", 0},               // a channel shadows a constant
      {{"T"}, "t", 0},               // ...also through the case-insensitive rule
      {{}, "TIME", -1},
      {{}, "T", -1},
      {{}, "g", -2},
      {{"a:speed"}, "speed", -3},    // no suffix lookup of merged names
  };
  for (const auto& c : cases) {
    Dataset ds = names_dataset(c.channels);
    auto r = parse_formula(c.text, ds);
    // Starts as the error code and is replaced only if parsing succeeds.
    int got = -3;
    if (r) {
      const FormulaExpr& e = *r->root;
      // Any node that is neither a channel nor the time counts as a constant, which is enough for
      // these single-name formulas.
      got = e.kind == FormulaExpr::Kind::Chan   ? static_cast<int>(e.channel)
            : e.kind == FormulaExpr::Kind::Time ? -1
                                                : -2;
    }
    EXPECT_EQ(got, c.want) << c.text;
  }
}

TEST(FormulaNames, ReferencedList) {
  // One channel shares its name with a function: followed by a parenthesis, sin is the function,
  // and on its own it is the channel.
  Dataset ds = names_dataset({"a", "b", "c", "sin"});
  auto r = parse_formula("c + a * c - sin(c) + b + A + sin", ds);
  ASSERT_TRUE(r);
  // Indices come in order of first use and without repeats. The later uses of c add nothing, and A
  // resolves to channel a, which is already listed.
  EXPECT_EQ(r->channels, (std::vector<std::size_t>{2, 0, 1, 3}));
  auto none = parse_formula("t * 2 + pi + e", ds);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->channels.empty());
}

TEST(FormulaLimits, DeepAndLongTextsAreRefused) {
  LangGuard en(1);
  Dataset ds = names_dataset({"a"});
  // Parentheses, signs, calls and powers all count towards the same nesting limit. Each text below
  // has 10000 levels, far beyond 256, and must end in this message rather than exhaust the stack.
  const std::string too_deep = "Formula nested too deeply (more than 256 levels)";
  EXPECT_EQ(error_of(std::string(10000, '(') + "a" + std::string(10000, ')'), ds), too_deep);
  EXPECT_EQ(error_of(std::string(10000, '-') + "a", ds), too_deep);
  std::string calls;
  for (int i = 0; i < 10000; ++i) calls += "abs(";
  EXPECT_EQ(error_of(calls + "a" + std::string(10000, ')'), ds), too_deep);
  // Power groups to the right, so each further ^a lies one level deeper even without parentheses.
  std::string powers = "a";
  for (int i = 0; i < 10000; ++i) powers += "^a";
  EXPECT_EQ(error_of(powers, ds), too_deep);
  // A long flat chain is not nested, but its tree would be as tall as it is long.
  std::string sum = "a";
  for (int i = 0; i < 10000; ++i) sum += "+a";
  // Addition groups to the left, so each +a puts one more node on top of the tree, and anything
  // that walks it recursively goes as deep as the chain is long. That is why a separate limit of
  // 1024 applies.
  EXPECT_EQ(error_of(sum, ds), "Formula too long (more than 1024 levels of operations)");
  // Moderate depths compile.
  EXPECT_TRUE(parse_formula(std::string(200, '(') + "a" + std::string(200, ')'), ds));
  // 500 additions make a tree about 500 levels tall: more than the nesting limit of 256 but below
  // 1024, which shows that the two limits are counted separately.
  std::string short_sum = "a";
  for (int i = 0; i < 500; ++i) short_sum += "+a";
  EXPECT_TRUE(parse_formula(short_sum, ds));
}

}  // namespace
}  // namespace tv
