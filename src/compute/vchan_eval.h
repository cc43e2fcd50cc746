// Column-wise evaluation of compiled formulas: every node yields one number or a whole series
// on the formula's time base, and operators combine them element by element.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "compute/vchan_parse.h"

namespace tv {

struct FormulaValue {
  enum class Kind { Scalar, Series };
  Kind kind = Kind::Scalar;
  double scalar = 0.0;         // Scalar: the same value at every time
  std::vector<double> series;  // Series: one value per time-base sample (may be shorter/longer)

  static FormulaValue make_scalar(double v) { return {Kind::Scalar, v, {}}; }
  static FormulaValue make_series(std::vector<double> v) { return {Kind::Series, 0.0, std::move(v)}; }
  bool is_series() const { return kind == Kind::Series; }
};

struct FormulaContext {
  // The time base in seconds; its length is the N of the series functions.
  std::span<const double> time;
  // Prepared input of each referenced channel, by channel index, on the time base.
  std::unordered_map<std::size_t, std::vector<double>> inputs;
};

// A series of `n` copies of `v`.
std::vector<double> broadcast_scalar(double v, std::size_t n);

// Combines two values with `f`: scalar with scalar gives a scalar, a scalar with a series keeps
// the series' length, two series combine over the shorter length. The result reuses the storage
// of a series operand.
template <class F>
FormulaValue zip_formula_values(FormulaValue a, FormulaValue b, F f) {
  if (!a.is_series() && !b.is_series()) return FormulaValue::make_scalar(f(a.scalar, b.scalar));
  if (!a.is_series()) {
    const double x = a.scalar;
    for (double& v : b.series) v = f(x, v);
    return b;
  }
  if (!b.is_series()) {
    const double y = b.scalar;
    for (double& v : a.series) v = f(v, y);
    return a;
  }
  const std::size_t n = std::min(a.series.size(), b.series.size());
  double* p = a.series.data();
  const double* q = b.series.data();
  for (std::size_t i = 0; i < n; ++i) p[i] = f(p[i], q[i]);
  a.series.resize(n);
  return a;
}

// Evaluates the tree; never fails (missing values are NaN, a channel without an input is an
// empty series).
FormulaValue eval_formula(const FormulaExpr& e, const FormulaContext& ctx);

}  // namespace tv
