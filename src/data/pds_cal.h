// Calibration records embedded as XML in Cosworth PDS files, each reduced to a straight line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tv {

enum class PdsSampleType { Byte, Int16, UInt16, Int32, UInt32, Single };

// Calibrated value = offset + scale × raw.
struct PdsCalibration {
  double scale = 1.0;
  double offset = 0.0;
  PdsSampleType sample_type = PdsSampleType::UInt16;
};

// A calibration tree. Only what reduces to arithmetic on the raw value is understood.
struct MathNode {
  enum class Kind { Const, Input, Add, Sub, Mul, Neg, Unsupported };
  Kind kind = Kind::Unsupported;
  double value = 0.0;              // Const
  std::vector<MathNode> children;  // Add/Sub/Mul: left, right; Neg: one
};

struct MathNodeParse {
  MathNode node;
  std::size_t end = 0;  // position after the node
};

// Key ("keyInputTag" and "name" values) → calibration; the first record giving a key owns it.
using PdsCalibrationMap = std::unordered_map<std::string, PdsCalibration>;

// Scans the raw file bytes for calibration records. Never fails.
PdsCalibrationMap read_pds_calibrations(std::span<const std::uint8_t> file);

// The value of the first `name="…"` in `text` (no spaces around '=', no entities decoded).
std::optional<std::string_view> find_xml_attribute(std::string_view text, std::string_view name);

// One "mathNode" element from `pos`, or nothing when the text does not hold one.
std::optional<MathNodeParse> parse_math_node(std::string_view text, std::size_t pos, int depth);

double eval_math_node(const MathNode& node, double x);

bool math_node_supported(const MathNode& node);

}  // namespace tv
