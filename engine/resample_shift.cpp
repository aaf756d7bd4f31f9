#include <cmath>

#include "engine/resample.h"

namespace c2d {
namespace {

// Intensities below this (the real 9.99999968e-21) take the logarithm kLogFloor.
constexpr float kSmallest = 1e-20f;
constexpr float kLogFloor = -46.05f;
// exp is taken only strictly inside (-46.05, 46.05); above it the value is 1e20.
constexpr float kLogCeiling = 46.05f;
constexpr float kLargest = 1e20f;

float intensity(float z) {
  if (z >= kLogCeiling) return kLargest;
  if (z <= kLogFloor) return 0.0f;
  return static_cast<float>(std::exp(static_cast<double>(z)));
}

}  // namespace

void shift_core(std::span<float> core, std::span<float> shifted, long m, float dx, float dy, long osamp) {
  require_mesh(m, "core");
  for (float& v : core) v = v >= kSmallest ? static_cast<float>(std::log(static_cast<double>(v))) : kLogFloor;
  const float fx = split_offset(dx, osamp).fraction;
  const float fy = split_offset(dy, osamp).fraction;
  const auto log_at = [&](long x, long y) { return core[static_cast<std::size_t>((y - 1) * m + (x - 1))]; };
  for (long i = 1; i <= m; ++i) {
    const float sx = static_cast<float>(i) - fx;
    const long x1 = static_cast<long>(std::trunc(sx));
    const float t = sx - static_cast<float>(x1);
    for (long j = 1; j <= m; ++j) {
      const float sy = static_cast<float>(j) - fy;
      const long y1 = static_cast<long>(std::trunc(sy));
      const float u = sy - static_cast<float>(y1);
      float& out = shifted[static_cast<std::size_t>((j - 1) * m + (i - 1))];
      if (x1 < 1 || x1 + 1 > m || y1 < 1 || y1 + 1 > m) {
        out = 0.0f;
        continue;
      }
      const float z = (1.0f - t) * (1.0f - u) * log_at(x1, y1) + t * (1.0f - u) * log_at(x1 + 1, y1) +
                      t * u * log_at(x1 + 1, y1 + 1) + (1.0f - t) * u * log_at(x1, y1 + 1);
      out = intensity(z);
    }
  }
}

}  // namespace c2d

// SHIFTE -- move the convolved core by the sub-pixel part of the centre offset.
long shifte_(float* core, float* shifted, long* m, float* table, long* osamp) {
  const long size = *m > 0 ? *m * *m : 0;
  c2d::shift_core({core, static_cast<std::size_t>(size)}, {shifted, static_cast<std::size_t>(size)}, *m,
                  table[c2d::kTableDx], table[c2d::kTableDy], *osamp);
  return 0;
}
