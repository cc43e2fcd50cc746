// Formula language of virtual channels: tokenizer and recursive-descent parser.
// A formula text compiles against the channel names of one dataset into an expression tree
// whose channel nodes hold indices into that dataset's channel list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tv {

struct Dataset;

struct FormulaToken {
  enum class Kind { Ident, Num, Op };
  Kind kind = Kind::Op;
  std::string text;  // Ident: the name; Op: the operator text ("&" and "|" arrive as "&&", "||")
  double num = 0.0;  // Num
  bool operator==(const FormulaToken&) const = default;
};

struct FormulaExpr {
  enum class Kind { Num, Time, Chan, Binary, Neg, Not, Call1, Call2, If };
  Kind kind = Kind::Num;
  double value = 0.0;       // Num
  std::size_t channel = 0;  // Chan: index in the dataset's channel list
  std::string name;         // Binary: operator text; Call1, Call2: canonical function name
  // Children in argument order: Binary/Call2 use a, b; Neg/Not/Call1 use a; If uses a
  // (condition), b (if true), c (if false).
  std::unique_ptr<FormulaExpr> a, b, c;
  std::uint32_t height = 1;  // levels of nodes from this one down to the deepest leaf
};

struct CompiledFormula {
  std::unique_ptr<FormulaExpr> root;
  // Every referenced channel once, in the order the names first appear in the text.
  std::vector<std::size_t> channels;
};

// Formulas come from layout files and save files: the parser refuses texts nested deeper than
// this (parentheses, prefix operators, calls, exponents) and trees taller than kFormulaMaxHeight,
// so that neither parsing nor evaluation can exhaust the stack.
inline constexpr int kFormulaMaxNesting = 256;
inline constexpr std::uint32_t kFormulaMaxHeight = 1024;

// One entry of the function table: the canonical lower-case name and the exact argument count.
struct FormulaFunction {
  const char* name;
  int arity;
};
std::span<const FormulaFunction> formula_functions();

// The tokens of the whole text, or the message of the first lexical error.
Result<std::vector<FormulaToken>> tokenize_formula(std::string_view text);

// Compiles the text against the channel names of `ds`; the message is in the current language.
Result<CompiledFormula> parse_formula(std::string_view text, const Dataset& ds);

// Full Unicode lower-casing (root locale), UTF-8 in and out.
std::string unicode_lower(std::string_view s);

}  // namespace tv
