// A generated splat cloud for the benchmarks: n splats in a 100 m square, 20 m deep, with random
// small covariances and colours, the same cloud for the same n.
#pragma once

#include <cstdint>
#include <memory>
#include <random>

#include "geo/splat.h"

namespace tv::bench {

inline std::shared_ptr<SplatCloud> generated_cloud(std::size_t n) {
  auto c = std::make_shared<SplatCloud>();
  std::mt19937 rng(42);
  std::uniform_real_distribution<float> pos(-50, 50), var(0.0004f, 0.05f);
  std::uniform_int_distribution<int> byte(0, 255);
  c->positions.resize(n);
  c->covariances.resize(n);
  c->colours.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    c->positions[i] = {pos(rng), pos(rng), pos(rng) * 0.2f};
    const float v = var(rng);
    c->covariances[i] = {v, 0, 0, v * 0.5f, 0, v * 0.2f};
    c->colours[i] = {static_cast<std::uint8_t>(byte(rng)), static_cast<std::uint8_t>(byte(rng)),
                     static_cast<std::uint8_t>(byte(rng)),
                     static_cast<std::uint8_t>(128 + byte(rng) / 2)};
  }
  c->total = n;
  return c;
}

}  // namespace tv::bench
