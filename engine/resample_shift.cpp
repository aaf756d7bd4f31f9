#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/resample.h"
#include "engine/vecmath.h"

namespace c2d {
namespace {

// Intensities below this (the real 9.99999968e-21) take the logarithm kLogFloor.
constexpr float kSmallest = 1e-20f;
constexpr float kLogFloor = -46.05f;
// exp is taken only strictly inside (-46.05, 46.05); above it the value is 1e20.
constexpr float kLogCeiling = 46.05f;
constexpr float kLargest = 1e20f;

float logarithm(float v) { return v >= kSmallest ? static_cast<float>(std::log(static_cast<double>(v))) : kLogFloor; }

float intensity(float z) {
  if (z >= kLogCeiling) return kLargest;
  if (z <= kLogFloor) return 0.0f;
  return static_cast<float>(std::exp(static_cast<double>(z)));
}

// logarithm() and intensity() of n values on the vector units, each lane
// flagged where the library must give its real (vecmath.h).
C2D_VECTOR_CLONES void logarithm_lanes(const float* v, float* out, std::uint8_t* unsure, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const bool small = !(v[i] >= kSmallest);
    bool u;
    const float l = vecmath::log_real(vecmath::select(small, 1.0, static_cast<double>(v[i])), u);
    out[i] = vecmath::select(small, kLogFloor, l);
    unsure[i] = !small & u;
  }
}
C2D_VECTOR_CLONES void intensity_lanes(const float* z, float* out, std::uint8_t* unsure, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const bool high = z[i] >= kLogCeiling, low = z[i] <= kLogFloor;
    bool u;
    const float e = vecmath::exp_real(static_cast<double>(vecmath::select(high | low, 0.0f, z[i])), u);
    out[i] = vecmath::select(high, kLargest, vecmath::select(low, 0.0f, e));
    unsure[i] = !(high | low) & u;
  }
}

// values[i] = f(values[i]) for every i: `lanes` in chunks, `f` itself at the
// lanes it flags, or everywhere without vector units.
void apply(std::span<float> values, void (*lanes)(const float*, float*, std::uint8_t*, std::size_t),
           float (*f)(float)) {
  constexpr std::size_t kChunk = 1024;
  float in[kChunk];
  std::uint8_t unsure[kChunk];
  for (std::size_t first = 0; first < values.size(); first += kChunk) {
    const std::size_t n = std::min(kChunk, values.size() - first);
    float* v = &values[first];
    if (!vecmath::vector_units()) {
      for (std::size_t i = 0; i < n; ++i) v[i] = f(v[i]);
      continue;
    }
    std::copy(v, v + n, in);
    lanes(in, v, unsure, n);
    for (std::size_t i = 0; i < n; ++i) {
      if (unsure[i]) v[i] = f(in[i]);
    }
  }
}

}  // namespace

void shift_core(std::span<float> core, std::span<float> shifted, long m, float dx, float dy, long osamp) {
  require_mesh(m, "core");
  const std::span<float> mesh = core.first(static_cast<std::size_t>(m * m));
  const std::span<float> out = shifted.first(static_cast<std::size_t>(m * m));
  apply(mesh, logarithm_lanes, logarithm);
  const float fx = split_offset(dx, osamp).fraction;
  const float fy = split_offset(dy, osamp).fraction;
  // Where the interpolation of column i and row j starts, and how far along.
  struct Step {
    long first;
    float along;
    bool inside;  // the neighbour first + 1 exists too
  };
  auto step = [&](long k, float f) {
    const float s = static_cast<float>(k) - f;
    const long first = static_cast<long>(std::trunc(s));
    return Step{first, s - static_cast<float>(first), first >= 1 && first + 1 <= m};
  };
  std::vector<Step> columns, rows;
  for (long k = 1; k <= m; ++k) {
    columns.push_back(step(k, fx));
    rows.push_back(step(k, fy));
  }
  const auto log_at = [&](long x, long y) { return mesh[static_cast<std::size_t>((y - 1) * m + (x - 1))]; };
  // The interpolated logarithms, then their intensities; the column and row
  // without neighbours get 0.
  for (long j = 1; j <= m; ++j) {
    const Step& r = rows[static_cast<std::size_t>(j - 1)];
    for (long i = 1; i <= m; ++i) {
      const Step& c = columns[static_cast<std::size_t>(i - 1)];
      float& z = out[static_cast<std::size_t>((j - 1) * m + (i - 1))];
      if (!(c.inside && r.inside)) {
        z = 0.0f;
        continue;
      }
      const long x1 = c.first, y1 = r.first;
      const float t = c.along, u = r.along;
      z = (1.0f - t) * (1.0f - u) * log_at(x1, y1) + t * (1.0f - u) * log_at(x1 + 1, y1) +
          t * u * log_at(x1 + 1, y1 + 1) + (1.0f - t) * u * log_at(x1, y1 + 1);
    }
  }
  apply(out, intensity_lanes, intensity);
  for (long j = 1; j <= m; ++j) {
    for (long i = 1; i <= m; ++i) {
      if (!(columns[static_cast<std::size_t>(i - 1)].inside && rows[static_cast<std::size_t>(j - 1)].inside)) {
        out[static_cast<std::size_t>((j - 1) * m + (i - 1))] = 0.0f;
      }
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
