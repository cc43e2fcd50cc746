#include "data/pds_cal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "base/utf.h"

namespace tv {
namespace {

constexpr std::string_view kRecordStart = "<PcodeRecord";
constexpr std::string_view kRecordEnd = "</PcodeRecord>";
constexpr std::size_t kRecordMax = 200000;
constexpr int kMaxDepth = 64;

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

bool iequals(std::string_view a, std::string_view b) { return ascii_iequals(a, b); }

// A decimal or exponent number, or inf/infinity/nan in any letter case, with an optional sign;
// the whole text must be the number. Values beyond the double range become ±inf or ±0.
std::optional<double> parse_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  bool neg = false;
  std::string_view body = s;
  if (body.front() == '+' || body.front() == '-') {
    neg = body.front() == '-';
    body.remove_prefix(1);
  }
  if (body.empty()) return std::nullopt;
  const double sign = neg ? -1.0 : 1.0;
  if (iequals(body, "inf") || iequals(body, "infinity"))
    return sign * std::numeric_limits<double>::infinity();
  if (iequals(body, "nan")) return std::numeric_limits<double>::quiet_NaN();
  // Only digits, one point and an exponent from here on (from_chars would take "nan(…)" or
  // a second sign).
  bool digit = false;
  for (char c : body)
    if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-'))
      return std::nullopt;
    else if (c >= '0' && c <= '9')
      digit = true;
  if (!digit || body.front() == '+' || body.front() == '-') return std::nullopt;
  double v = 0;
  auto [p, ec] = std::from_chars(body.data(), body.data() + body.size(), v);
  if (p != body.data() + body.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    const auto e = body.find_first_of("eE");
    const bool tiny = e != std::string_view::npos ? body.substr(e + 1).starts_with('-')
                                                   : body.substr(0, body.find('.')).find_first_not_of('0') ==
                                                         std::string_view::npos;
    v = tiny ? 0.0 : std::numeric_limits<double>::infinity();
  } else if (ec != std::errc()) {
    return std::nullopt;
  }
  return sign * v;
}

PdsSampleType sample_type_named(std::optional<std::string_view> name) {
  if (name) {
    if (*name == "Byte") return PdsSampleType::Byte;
    if (*name == "Int16") return PdsSampleType::Int16;
    if (*name == "UInt16") return PdsSampleType::UInt16;
    if (*name == "Int32") return PdsSampleType::Int32;
    if (*name == "UInt32") return PdsSampleType::UInt32;
    if (*name == "Single") return PdsSampleType::Single;
  }
  return PdsSampleType::UInt16;
}

MathNode unsupported() { return MathNode{}; }

MathNode leaf_node(std::string_view tag) {
  const auto type = find_xml_attribute(tag, "xsi:type");
  MathNode n;
  if (type == "ConstNode") {
    n.kind = MathNode::Kind::Const;
    if (auto v = find_xml_attribute(tag, "value")) n.value = parse_number(trim_unicode(*v)).value_or(0.0);
  } else if (type == "ChannelNode") {
    n.kind = MathNode::Kind::Input;
  }
  return n;
}

MathNode inner_node(std::string_view tag, std::vector<MathNode> children) {
  const auto type = find_xml_attribute(tag, "xsi:type");
  const auto op = find_xml_attribute(tag, "mathOperator");
  MathNode n;
  if (type == "UnaryNode" && op == "neg" && children.size() == 1) {
    n.kind = MathNode::Kind::Neg;
  } else if (type == "BinaryNode" && children.size() == 2 && op) {
    if (*op == "plus") n.kind = MathNode::Kind::Add;
    else if (*op == "minus") n.kind = MathNode::Kind::Sub;
    else if (*op == "mult") n.kind = MathNode::Kind::Mul;
  }
  if (n.kind != MathNode::Kind::Unsupported) n.children = std::move(children);
  return n;
}

// Scale and offset of the tree at `at` in `text` (which ends where the record ends).
std::pair<double, double> line_of_tree(std::string_view text, std::size_t at) {
  auto tree = parse_math_node(text, at, 0);
  if (!tree || !math_node_supported(tree->node)) return {1.0, 0.0};
  const double f0 = eval_math_node(tree->node, 0.0);
  const double f1 = eval_math_node(tree->node, 1.0);
  if (!std::isfinite(f0) || !std::isfinite(f1)) return {1.0, 0.0};
  return {f1 - f0, f0};
}

// Every position of `needle` in `text`, ascending (the needles used have no self-overlap).
std::vector<std::size_t> occurrences(std::string_view text, std::string_view needle) {
  std::vector<std::size_t> out;
  for (auto p = text.find(needle); p != std::string_view::npos; p = text.find(needle, p + needle.size()))
    out.push_back(p);
  return out;
}

// Records may overlap (several start tags before one end tag), so the searches inside a record
// go through positions found once for the whole file, and what consecutive records share (an
// attribute, a tree) is worked out once. Needles and the quotes that end values are ASCII, so
// their positions in the bytes are those in the decoded record text; only values are decoded.
class RecordScanner {
 public:
  explicit RecordScanner(std::string_view bytes)
      : bytes_(bytes),
        data_type_(bytes, "dataType=\""),
        key_tag_(bytes, "keyInputTag=\""),
        name_(bytes, "name=\""),
        math_(occurrences(bytes, "<mathNode")) {}

  struct Record {
    std::optional<std::string> key_tag, name;
    PdsCalibration cal;
  };

  // The record from `start` to the end of its end tag at `end`.
  Record record(std::size_t start, std::size_t end) {
    Record r{key_tag_.value(bytes_, start, end), name_.value(bytes_, start, end), {}};
    if (!r.key_tag && !r.name) return r;
    const auto type = data_type_.value(bytes_, start, end);
    r.cal.sample_type = sample_type_named(type ? std::optional<std::string_view>(*type) : std::nullopt);
    if (const auto m = first_in(math_, 9, start, end)) {
      if (!tree_known_ || tree_at_ != *m || tree_end_ != end) {
        tree_line_ = line_of_tree(bytes_.substr(0, end), *m);
        tree_at_ = *m;
        tree_end_ = end;
        tree_known_ = true;
      }
      r.cal.scale = tree_line_.first;
      r.cal.offset = tree_line_.second;
    }
    return r;
  }

 private:
  static std::optional<std::size_t> first_in(const std::vector<std::size_t>& occ, std::size_t len,
                                             std::size_t start, std::size_t end) {
    const auto it = std::lower_bound(occ.begin(), occ.end(), start);
    if (it == occ.end() || *it + len > end) return std::nullopt;
    return *it;
  }

  // One attribute: where its `name="` occurs, and the closing quote of the latest one used.
  // Every needle ends with a quote, so the quote search from one occurrence stops at the next.
  struct Attribute {
    Attribute(std::string_view bytes, std::string_view needle)
        : len(needle.size()), occ(occurrences(bytes, needle)) {}
    std::optional<std::string> value(std::string_view bytes, std::size_t start, std::size_t end) {
      const auto at = first_in(occ, len, start, end);
      if (!at) return std::nullopt;
      const std::size_t v = *at + len;
      if (quote_for != *at) {
        quote_for = *at;
        quote = bytes.find('"', v);
      }
      if (quote == std::string_view::npos || quote >= end) return std::nullopt;
      return utf8_lossy(bytes.substr(v, quote - v));
    }
    std::size_t len;
    std::vector<std::size_t> occ;
    std::size_t quote_for = std::string_view::npos;
    std::size_t quote = std::string_view::npos;
  };

  std::string_view bytes_;
  Attribute data_type_, key_tag_, name_;
  std::vector<std::size_t> math_;
  bool tree_known_ = false;
  std::size_t tree_at_ = 0, tree_end_ = 0;
  std::pair<double, double> tree_line_{1.0, 0.0};
};

}  // namespace

std::optional<std::string_view> find_xml_attribute(std::string_view text, std::string_view name) {
  std::string needle(name);
  needle += "=\"";
  const auto at = text.find(needle);
  if (at == std::string_view::npos) return std::nullopt;
  const auto start = at + needle.size();
  const auto end = text.find('"', start);
  if (end == std::string_view::npos) return std::nullopt;
  return text.substr(start, end - start);
}

std::optional<MathNodeParse> parse_math_node(std::string_view text, std::size_t pos, int depth) {
  if (depth > kMaxDepth) return MathNodeParse{unsupported(), text.size()};
  const auto lt = text.find('<', pos);
  if (lt == std::string_view::npos) return std::nullopt;
  if (text.substr(lt).starts_with("</")) return std::nullopt;
  const auto gt = text.find('>', lt + 1);
  if (gt == std::string_view::npos) return std::nullopt;
  const std::string_view tag = text.substr(lt + 1, gt - lt - 1);

  auto last = tag.find_last_not_of(" \t\n\f\r\v");
  if (last != std::string_view::npos && tag[last] == '/') return MathNodeParse{leaf_node(tag), gt + 1};

  std::vector<MathNode> children;
  std::size_t p = gt + 1;
  for (;;) {
    while (p < text.size() && is_xml_space(text[p])) ++p;
    if (p >= text.size()) break;
    if (text.substr(p).starts_with("</")) {
      const auto close = text.find('>', p);
      if (close == std::string_view::npos) return std::nullopt;
      p = close + 1;
      break;
    }
    auto child = parse_math_node(text, p, depth + 1);
    if (!child) return std::nullopt;
    const std::size_t child_end = child->end;
    children.push_back(std::move(child->node));
    if (child_end <= p) break;
    p = child_end;
  }
  return MathNodeParse{inner_node(tag, std::move(children)), p};
}

double eval_math_node(const MathNode& n, double x) {
  using K = MathNode::Kind;
  switch (n.kind) {
    case K::Const: return n.value;
    case K::Input: return x;
    case K::Neg: return -eval_math_node(n.children[0], x);
    case K::Add:
    case K::Sub:
    case K::Mul: {
      const double l = eval_math_node(n.children[0], x);
      const double r = eval_math_node(n.children[1], x);
      return n.kind == K::Add ? l + r : n.kind == K::Sub ? l - r : l * r;
    }
    case K::Unsupported: break;
  }
  return std::numeric_limits<double>::quiet_NaN();
}

bool math_node_supported(const MathNode& n) {
  if (n.kind == MathNode::Kind::Unsupported) return false;
  for (const MathNode& c : n.children)
    if (!math_node_supported(c)) return false;
  return true;
}

PdsCalibrationMap read_pds_calibrations(std::span<const std::uint8_t> file) {
  const std::string_view bytes(reinterpret_cast<const char*>(file.data()), file.size());
  PdsCalibrationMap map;
  RecordScanner scan(bytes);
  // The first end tag at or after the latest record start; found once for every start before it.
  std::size_t end_tag = 0;
  bool end_tag_known = false;
  for (std::size_t start = bytes.find(kRecordStart); start != std::string_view::npos;
       start = bytes.find(kRecordStart, start + kRecordStart.size())) {
    if (bytes.size() - start < kRecordEnd.size()) continue;
    if (!end_tag_known || (end_tag != std::string_view::npos && end_tag < start)) {
      end_tag = bytes.find(kRecordEnd, start);
      end_tag_known = true;
    }
    if (end_tag == std::string_view::npos) break;  // no later start has one either
    const std::size_t end = end_tag + kRecordEnd.size();
    if (end - start > kRecordMax) continue;
    auto r = scan.record(start, end);
    if (r.key_tag) map.try_emplace(std::move(*r.key_tag), r.cal);
    if (r.name) map.try_emplace(std::move(*r.name), r.cal);
  }
  return map;
}

}  // namespace tv
