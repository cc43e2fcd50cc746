/*
 * Compiles formula text into an expression tree and the list of channels it reads. `parse_formula`
 * drives it: the text is cut into tokens, a recursive-descent parser builds the tree from them,
 * and names are resolved against the dataset on the way, so an unknown channel is a compile error.
 * The first error stops the work and comes back as a message in the current language. Two separate
 * limits, on nesting while parsing and on the height of the finished tree, keep both this
 * recursion and the later evaluation bounded. Channels are stored as indices, so a compiled
 * formula fits only the channel list it was compiled against.
 */
#include "compute/vchan_parse.h"

#include <algorithm>
#include <array>

#include <fast_float/fast_float.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "base/lang.h"
#include "base/utf.h"
#include "data/dataset.h"

namespace tv {

namespace {

// Names are in lower case because calls are lower-cased before the lookup. The count of arguments
// also chooses the node kind, with 3 meaning `If`, and the evaluator picks the operation by name:
// a new entry without a branch there would evaluate to NaN.
constexpr std::array<FormulaFunction, 28> kFunctions{{
    {"abs", 1},   {"sqrt", 1},  {"sin", 1},   {"cos", 1}, {"tan", 1},   {"asin", 1},  {"acos", 1},
    {"atan", 1},  {"exp", 1},   {"ln", 1},    {"log", 1}, {"log10", 1}, {"floor", 1}, {"ceil", 1},
    {"round", 1}, {"sign", 1},  {"deg", 1},   {"rad", 1}, {"deriv", 1}, {"integ", 1}, {"chavg", 1},
    {"chmin", 1}, {"chmax", 1}, {"atan2", 2}, {"pow", 2}, {"min", 2},   {"max", 2},   {"if", 3},
}};

// ---- messages, built in the current language when the error is met ----------------------

std::string quoted(const char* fr, const char* en, std::string_view detail) {
  // The detail can hold bytes copied from the formula that are not valid UTF-8, hence the lossy
  // conversion.
  return fmt::format("{} « {} »", tr(fr, en), utf8_lossy(detail));
}
std::string msg_empty() { return tr("Formule vide", "Empty formula"); }
std::string msg_trailing() {
  return tr("Symboles en trop après l'expression", "Trailing symbols after the expression");
}
std::string msg_missing_bracket() { return tr("« ] » manquant", "Missing “]”"); }
std::string msg_unreadable_number(std::string_view text) {
  return fmt::format("{} : {}", tr("Nombre illisible", "Unreadable number"), text);
}
std::string msg_lone_equal() {
  return tr("« = » : utilisez « == » pour comparer", "“=”: use “==” to compare");
}
std::string msg_unexpected_char(std::string_view ch) {
  return quoted("Caractère inattendu", "Unexpected character", ch);
}
std::string msg_incomplete() { return tr("Expression incomplète", "Incomplete expression"); }
std::string msg_unexpected_symbol(std::string_view op) {
  return quoted("Symbole inattendu", "Unexpected symbol", op);
}
std::string msg_expected(std::string_view what) { return quoted("Attendu", "Expected", what); }
std::string msg_unknown_channel(std::string_view name) {
  return quoted("Canal inconnu", "Unknown channel", name);
}
std::string msg_unknown_function(std::string_view name) {
  return quoted("Fonction inconnue", "Unknown function", name);
}
std::string msg_arity(std::string_view name, int arity) {
  const char* text = arity == 1   ? tr("1 argument attendu", "1 argument expected")
                     : arity == 2 ? tr("2 arguments attendus", "2 arguments expected")
                                  : tr("3 arguments attendus", "3 arguments expected");
  return fmt::format("{} : {}", name, text);
}
std::string msg_too_deep() {
  return trf("Formule trop imbriquée (plus de {} niveaux)",
             "Formula nested too deeply (more than {} levels)", kFormulaMaxNesting);
}
std::string msg_too_tall() {
  return trf("Formule trop longue (plus de {} niveaux d'opérations)",
             "Formula too long (more than {} levels of operations)", kFormulaMaxHeight);
}

// ---- character classes -------------------------------------------------------------------

bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }

// Beyond ASCII, a letter is what Unicode calls alphabetic, so "été" can be written without
// brackets.
bool is_ident_start(char32_t c) {
  if (c < 0x80) return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

// A dot may follow the first character, so "a.b" is one name. The number classes beyond ASCII let
// "m²" be read as one name too.
bool is_ident_continue(char32_t c) {
  if (c < 0x80) return is_ident_start(c) || is_ascii_digit(c) || c == '.';
  if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(static_cast<UChar32>(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// Decodes the code point at `i` (U+FFFD for a byte that does not decode) and advances `i`.
char32_t decode_at(std::string_view s, std::size_t& i) {
  if (auto cp = next_code_point(s, i)) return *cp;
  return 0xFFFD;
}

// ---- parser ------------------------------------------------------------------------------

using ExprPtr = std::unique_ptr<FormulaExpr>;
using ExprResult = Result<ExprPtr>;

ExprPtr leaf(FormulaExpr::Kind kind) {
  auto e = std::make_unique<FormulaExpr>();
  e->kind = kind;
  return e;
}

// A node over its children; refused when the tree would grow taller than the limit.
ExprResult node(FormulaExpr::Kind kind, std::string name, ExprPtr a, ExprPtr b = nullptr,
                ExprPtr c = nullptr) {
  // The height limit is needed besides the nesting limit: in a + b + c + d each operator puts one
  // more level on top of the left operand, while the nesting depth never goes above 1. A long flat
  // formula would otherwise build a tree too tall to recurse through.
  std::uint32_t h = 0;
  for (const ExprPtr* p : {&a, &b, &c})
    if (*p) h = std::max(h, (*p)->height);
  if (h + 1 > kFormulaMaxHeight) return fail(msg_too_tall());
  auto e = leaf(kind);
  e->name = std::move(name);
  e->a = std::move(a);
  e->b = std::move(b);
  e->c = std::move(c);
  e->height = h + 1;
  return e;
}

// One pass over the tokens, with `pos_` at the next unread one. The tokens and the dataset are
// held by reference and must outlive the parser. After a failure the position is left where it
// stopped, so the parser is not to be reused.
class Parser {
 public:
  Parser(const std::vector<FormulaToken>& tokens, const Dataset& ds) : toks_(tokens), ds_(ds) {}

  // Each level takes its operands from the next tighter one: ||, then &&, comparisons, + and -,
  // then *, / and %, then the unary signs and ^. So a + b * c groups as a + (b * c).
  ExprResult parse_or_expr() { return binary_level(&Parser::parse_and_expr, {"||"}); }
  ExprResult parse_and_expr() { return binary_level(&Parser::parse_comparison, {"&&"}); }
  ExprResult parse_comparison() {
    // All six comparisons share one level and group from the left: 3 > 2 > 1 is (3 > 2) > 1, that
    // is 1 > 1, which gives 0.
    return binary_level(&Parser::parse_additive, {"<", "<=", ">", ">=", "==", "!="});
  }
  ExprResult parse_additive() { return binary_level(&Parser::parse_multiplicative, {"+", "-"}); }
  ExprResult parse_multiplicative() { return binary_level(&Parser::parse_unary, {"*", "/", "%"}); }
  ExprResult parse_unary();
  ExprResult parse_call(std::string name, std::vector<ExprPtr> args);

  bool at_end() const { return pos_ >= toks_.size(); }
  // Empties the parser's list, so it is called once, after parsing.
  std::vector<std::size_t> take_channels() { return std::move(channels_); }

 private:
  bool next_is_op(std::string_view op) const {
    return pos_ < toks_.size() && toks_[pos_].kind == FormulaToken::Kind::Op &&
           toks_[pos_].text == op;
  }
  ExprResult binary_level(ExprResult (Parser::*operand)(),
                          std::initializer_list<std::string_view> ops);
  ExprResult atom();
  ExprResult resolve_name(const std::string& name);

  const std::vector<FormulaToken>& toks_;
  const Dataset& ds_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  // Each referenced channel once, in order of first mention. The computation relies on this order
  // when two channels of equal length compete for the time base.
  std::vector<std::size_t> channels_;
};

// Parses operands joined by the operators in `ops` and folds them to the left as it goes: 8 - 3 -
// 2 becomes (8 - 3) - 2 = 3. It stops, without an error, at the first token that is not one of its
// operators; the caller decides whether that token fits.
ExprResult Parser::binary_level(ExprResult (Parser::*operand)(),
                                std::initializer_list<std::string_view> ops) {
  ExprResult left = (this->*operand)();
  if (!left) return left;
  ExprPtr acc = std::move(*left);
  while (pos_ < toks_.size() && toks_[pos_].kind == FormulaToken::Kind::Op &&
         std::find(ops.begin(), ops.end(), toks_[pos_].text) != ops.end()) {
    std::string op = toks_[pos_++].text;
    ExprResult right = (this->*operand)();
    if (!right) return right;
    ExprResult joined =
        node(FormulaExpr::Kind::Binary, std::move(op), std::move(acc), std::move(*right));
    if (!joined) return joined;
    acc = std::move(*joined);
  }
  return acc;
}

ExprResult Parser::parse_unary() {
  // Parentheses, call arguments, repeated signs and chains of ^ all recurse through `parse_unary`,
  // so counting here covers them. The guard lowers the count on each way out, including the early
  // returns.
  struct DepthGuard {
    int& d;
    ~DepthGuard() { --d; }
  } guard{++depth_};
  if (depth_ > kFormulaMaxNesting) return fail(msg_too_deep());

  // `atom` reads the current token without a bounds check and relies on this test.
  if (at_end()) return fail(msg_incomplete());
  const FormulaToken& tok = toks_[pos_];
  if (tok.kind == FormulaToken::Kind::Op && (tok.text == "!" || tok.text == "-")) {
    const auto kind = tok.text == "!" ? FormulaExpr::Kind::Not : FormulaExpr::Kind::Neg;
    ++pos_;
    // The sign takes a whole power as its operand, so -2^2 is -(2^2) = -4.
    ExprResult operand = parse_unary();
    if (!operand) return operand;
    return node(kind, {}, std::move(*operand));
  }
  ExprResult base = atom();
  if (!base || !next_is_op("^")) return base;
  ++pos_;
  // Reading the exponent here rather than with `atom` allows a sign, as in 2^-1, and makes ^ group
  // from the right: 2^3^2 is 2^9 = 512.
  ExprResult exponent = parse_unary();
  if (!exponent) return exponent;
  return node(FormulaExpr::Kind::Binary, "^", std::move(*base), std::move(*exponent));
}

ExprResult Parser::atom() {
  const FormulaToken& tok = toks_[pos_];
  switch (tok.kind) {
    case FormulaToken::Kind::Op: {
      // There is no unary plus, so "+5" ends here; so does an empty argument list, where the
      // argument starts at ")".
      if (tok.text != "(") return fail(msg_unexpected_symbol(tok.text));
      ++pos_;
      ExprResult inner = parse_or_expr();
      if (!inner) return inner;
      if (!next_is_op(")")) return fail(msg_expected(")"));
      ++pos_;
      return inner;
    }
    case FormulaToken::Kind::Num: {
      ++pos_;
      auto e = leaf(FormulaExpr::Kind::Num);
      e->value = tok.num;
      return e;
    }
    case FormulaToken::Kind::Ident:
      break;
  }
  ++pos_;
  // The following "(" alone tells a call from a name. A channel named "sin" can thus be read as
  // sin, while sin(x) remains the function.
  if (!next_is_op("(")) return resolve_name(tok.text);
  ++pos_;
  std::vector<ExprPtr> args;
  for (;;) {
    ExprResult arg = parse_or_expr();
    if (!arg) return arg;
    args.push_back(std::move(*arg));
    if (!next_is_op(",")) break;
    ++pos_;
  }
  if (!next_is_op(")")) return fail(msg_expected(")"));
  ++pos_;
  return parse_call(unicode_lower(tok.text), std::move(args));
}

ExprResult Parser::resolve_name(const std::string& name) {
  const auto& chans = ds_.channels;
  std::optional<std::size_t> found = exact_channel_index(ds_, name);
  // Case is ignored only when no name matches exactly; among several such matches the first in the
  // list wins.
  for (std::size_t i = 0; i < chans.size() && !found; ++i)
    if (chans[i].name.size() == name.size() && ascii_iequals(chans[i].name, name)) found = i;
  if (found) {
    if (std::find(channels_.begin(), channels_.end(), *found) == channels_.end())
      channels_.push_back(*found);
    auto e = leaf(FormulaExpr::Kind::Chan);
    e->channel = *found;
    return e;
  }
  // Built-in names come after the channels, so a channel named "T" or "g" hides the time or the
  // constant of that name.
  const std::string lower = unicode_lower(name);
  if (lower == "t" || lower == "time") return leaf(FormulaExpr::Kind::Time);
  double constant;
  if (lower == "g")
    constant = 9.80665;
  else if (lower == "e")
    constant = 2.718281828459045;
  else if (lower == "pi")
    constant = 3.141592653589793;
  else
    return fail(msg_unknown_channel(name));
  auto e = leaf(FormulaExpr::Kind::Num);
  e->value = constant;
  return e;
}

ExprResult Parser::parse_call(std::string name, std::vector<ExprPtr> args) {
  auto it = std::find_if(kFunctions.begin(), kFunctions.end(),
                         [&](const FormulaFunction& f) { return name == f.name; });
  if (it == kFunctions.end()) return fail(msg_unknown_function(name));
  // Checked before the arguments are indexed below.
  if (static_cast<int>(args.size()) != it->arity) return fail(msg_arity(it->name, it->arity));
  switch (it->arity) {
    case 1:
      return node(FormulaExpr::Kind::Call1, it->name, std::move(args[0]));
    case 2:
      return node(FormulaExpr::Kind::Call2, it->name, std::move(args[0]), std::move(args[1]));
    default:
      return node(FormulaExpr::Kind::If, it->name, std::move(args[0]), std::move(args[1]),
                  std::move(args[2]));
  }
}

}  // namespace

// Full Unicode lower-casing (root locale).
std::string unicode_lower(std::string_view s) {
  // Plain ASCII text takes a short path without ICU.
  if (std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return ascii_lower(s);
  icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  // The root locale keeps the result independent of the user's language; Turkish rules, for one,
  // would lower "I" to a dotless letter and break lookups.
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::span<const FormulaFunction> formula_functions() { return kFunctions; }

// Cuts the text into numbers, names and operators, skipping white space. Text made only of spaces
// gives an empty list, not an error; `parse_formula` refuses it.
Result<std::vector<FormulaToken>> tokenize_formula(std::string_view s) {
  using Kind = FormulaToken::Kind;
  std::vector<FormulaToken> out;
  const std::size_t n = s.size();
  auto op = [&](std::string text) { out.push_back({Kind::Op, std::move(text), 0.0}); };
  // False past the end of the text, so the scans below need no bounds check of their own.
  auto digit_at = [&](std::size_t k) {
    return k < n && is_ascii_digit(static_cast<char32_t>(s[k]));
  };

  std::size_t i = 0;
  while (i < n) {
    const std::size_t start = i;
    std::size_t next = i;
    const char32_t c = decode_at(s, next);

    if (is_unicode_space(c)) {
      i = next;
      continue;
    }
    // A dot starts a number only when a digit follows, as in ".5".
    if (is_ascii_digit(c) || (c == '.' && digit_at(i + 1))) {
      std::size_t j = i;
      while (j < n && (digit_at(j) || s[j] == '.')) ++j;
      // The exponent is taken only if it has digits: "2e3" is one number, while "2e" is the number
      // 2 followed by the name "e", which the parser then rejects as trailing.
      if (j < n && (s[j] == 'e' || s[j] == 'E')) {
        std::size_t k = j + 1;
        if (k < n && (s[k] == '+' || s[k] == '-')) ++k;
        if (digit_at(k)) {
          while (digit_at(k)) ++k;
          j = k;
        }
      }
      const std::string_view text = s.substr(i, j - i);
      double v = 0.0;
      const auto r = fast_float::from_chars(text.data(), text.data() + text.size(), v);
      // The scan above takes all digits and dots together, so "1.2.3" is reported whole instead of
      // being split into 1.2 and .3.
      if (std::count(text.begin(), text.end(), '.') > 1 || r.ec != std::errc() ||
          r.ptr != text.data() + text.size())
        return fail(msg_unreadable_number(text));
      out.push_back({Kind::Num, {}, v});
      i = j;
      continue;
    }
    if (is_ident_start(c)) {
      std::size_t j = next;
      while (j < n) {
        std::size_t k = j;
        // Decodes on a copy of the position, so the character that ends the name stays unread.
        if (!is_ident_continue(decode_at(s, k))) break;
        j = k;
      }
      out.push_back({Kind::Ident, std::string(s.substr(i, j - i)), 0.0});
      i = j;
      continue;
    }
    // Brackets allow names with spaces or operators: "[ Speed (km/h) ]" gives the name "Speed
    // (km/h)". The first "]" ends the name.
    if (c == '[') {
      const std::size_t close = s.find(']', i + 1);
      if (close == std::string_view::npos) return fail(msg_missing_bracket());
      out.push_back({Kind::Ident, std::string(trim_unicode(s.substr(i + 1, close - i - 1))), 0.0});
      i = close + 1;
      continue;
    }
    const char c2 = i + 1 < n ? s[i + 1] : '\0';
    // Two-character operators are tried before single ones; otherwise "<=" would be read as "<"
    // and then fail on the lone "=".
    if ((c == '<' || c == '>' || c == '=' || c == '!') && c2 == '=') {
      op(std::string(s.substr(i, 2)));
      i += 2;
      continue;
    }
    if ((c == '&' || c == '|') && c2 == static_cast<char>(c)) {
      op(std::string(2, static_cast<char>(c)));
      i += 2;
      continue;
    }
    switch (c) {
      case '!':
      case '%':
      case '(':
      case ')':
      case '*':
      case '+':
      case ',':
      case '-':
      case '/':
      case '<':
      case '>':
      case '^':
        op(std::string(1, static_cast<char>(c)));
        ++i;
        continue;
      // A single & or | means the same as the doubled form, so the parser knows one spelling.
      case '&':
        op("&&");
        ++i;
        continue;
      case '|':
        op("||");
        ++i;
        continue;
      case '=':
        return fail(msg_lone_equal());
      default:
        // Cuts out the whole code point, not just its first byte, so that the message can show the
        // character.
        return fail(msg_unexpected_char(s.substr(start, next - start)));
    }
  }
  return out;
}

Result<CompiledFormula> parse_formula(std::string_view text, const Dataset& ds) {
  auto tokens = tokenize_formula(text);
  if (!tokens) return fail(std::move(tokens).error());
  if (tokens->empty()) return fail(msg_empty());
  Parser p(*tokens, ds);
  ExprResult root = p.parse_or_expr();
  if (!root) return fail(std::move(root).error());
  // The parser stops quietly at a token it cannot use, so "1 2" or "a)" would pass as "1" or "a"
  // without this test.
  if (!p.at_end()) return fail(msg_trailing());
  CompiledFormula f;
  f.root = std::move(*root);
  f.channels = p.take_channels();
  return f;
}

}  // namespace tv
