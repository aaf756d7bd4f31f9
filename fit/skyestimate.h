// The background estimate from isolated sky pixels, shared by the initial
// estimates of the fitting task and by the sky-statistics tasks.
//
// A sky candidate is a pixel of mask value 0 whose 11 by 11 box, clipped to
// the image, holds only mask values 0 and -2. With more than 50 candidates,
// two 10-sigma clip passes (bounds inclusive) leave the sky sample whose
// mean and standard deviation are the sky level and noise. All sums are
// single-precision reals in list order, the list in scan order: column by
// column, each column from the first row to the last.
//
// Everything here has internal linkage: each object module that carries the
// estimate has its own copy, so two such modules link into one executable.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "fit/galaxy.h"

namespace c2d::sky {
namespace {

// A sky pixel: its value and its column and row, counting from 1.
struct Pixel {
  float value;
  long x, y;
};

struct Stats {
  float mean = 0.0f;
  float sigma = 0.0f;
};

struct Estimate {
  std::vector<Pixel> candidates;  // every isolated sky pixel
  std::vector<Pixel> kept;        // survivors of both clip passes
  std::vector<Pixel> rejected;    // what the clip passes took out, in order
  // Absent when the gate fails (50 candidates or fewer) or a clip pass
  // leaves fewer than two pixels: then there is no estimate at all.
  std::optional<Stats> stats;
};

constexpr long kHalfBox = 5;      // the isolation box is 11 by 11
constexpr std::size_t kGate = 50;  // an estimate needs more candidates than this
constexpr float kClip = 10.0f;    // clip bounds in sigmas
constexpr float kSky = 0.0f;       // the mask code of sky pixels

inline std::size_t index(long x, long y, long nx) { return static_cast<std::size_t>((y - 1) * nx + (x - 1)); }

// Counts of the pixels that spoil isolation (mask neither 0 nor -2) over the
// rectangle from (1,1) to (x,y), for the 11 by 11 box test in constant time.
class SpoilerCounts {
 public:
  SpoilerCounts(std::span<const float> mask, long nx, long ny)
      : nx_(nx), ny_(ny), sums_(static_cast<std::size_t>((nx + 1) * (ny + 1)), 0) {
    for (long y = 1; y <= ny; ++y) {
      for (long x = 1; x <= nx; ++x) {
        const float m = mask[index(x, y, nx)];
        const std::int32_t spoils = (m != kSky && m != kExcluded) ? 1 : 0;
        sum(x, y) = spoils + sum(x - 1, y) + sum(x, y - 1) - sum(x - 1, y - 1);
      }
    }
  }

  // Whether the box of half-width 5 around (x, y), clipped to the image, is clean.
  bool isolated(long x, long y) const {
    const long x1 = std::max(x - kHalfBox, 1L) - 1, x2 = std::min(x + kHalfBox, nx_);
    const long y1 = std::max(y - kHalfBox, 1L) - 1, y2 = std::min(y + kHalfBox, ny_);
    return sum(x2, y2) - sum(x1, y2) - sum(x2, y1) + sum(x1, y1) == 0;
  }

 private:
  std::int32_t& sum(long x, long y) { return sums_[static_cast<std::size_t>(y * (nx_ + 1) + x)]; }
  std::int32_t sum(long x, long y) const { return sums_[static_cast<std::size_t>(y * (nx_ + 1) + x)]; }

  long nx_, ny_;
  std::vector<std::int32_t> sums_;
};

// Mean and sigma from the running sums of n values.
inline Stats from_sums(float sum, float sumsq, std::size_t count) {
  const auto n = static_cast<float>(count);
  Stats s;
  s.mean = sum / n;
  // Rounding can leave a slightly negative sum of squares for a flat sky.
  const float ss = std::max(sumsq - 2.0f * s.mean * sum + n * (s.mean * s.mean), 0.0f);
  s.sigma = static_cast<float>(std::sqrt(static_cast<double>(ss / static_cast<float>(count - 1))));
  return s;
}

inline bool within(float v, Stats bounds) {
  return bounds.mean - kClip * bounds.sigma <= v && v <= bounds.mean + kClip * bounds.sigma;
}

// The isolated sky pixels of the mask, in scan order.
inline std::vector<Pixel> candidates(std::span<const float> image, std::span<const float> mask, long nx,
                                     long ny) {
  const SpoilerCounts spoilers(mask, nx, ny);
  std::vector<Pixel> found;
  found.reserve(static_cast<std::size_t>(nx * ny));
  for (long x = 1; x <= nx; ++x) {
    for (long y = 1; y <= ny; ++y) {
      const std::size_t p = index(x, y, nx);
      if (mask[p] == kSky && spoilers.isolated(x, y)) found.push_back({image[p], x, y});
    }
  }
  found.shrink_to_fit();
  return found;
}

// Mean and sample standard deviation (n - 1) of at least two pixels.
inline Stats stats(std::span<const Pixel> pixels) {
  float sum = 0.0f, sumsq = 0.0f;
  for (const Pixel& p : pixels) {
    sum += p.value;
    sumsq += p.value * p.value;
  }
  return from_sums(sum, sumsq, pixels.size());
}

// Statistics of the mask-0 pixels in scan order; none with fewer than two.
inline std::optional<Stats> mask_zero_stats(std::span<const float> image, std::span<const float> mask,
                                            long nx, long ny) {
  float sum = 0.0f, sumsq = 0.0f;
  std::size_t n = 0;
  for (long x = 1; x <= nx; ++x) {
    for (long y = 1; y <= ny; ++y) {
      const std::size_t p = index(x, y, nx);
      if (mask[p] != kSky) continue;
      sum += image[p];
      sumsq += image[p] * image[p];
      ++n;
    }
  }
  if (n < 2) return std::nullopt;
  return from_sums(sum, sumsq, n);
}

// One clip pass: the pixels within mean -/+ 10 sigma of `bounds`, both bounds
// inclusive, in list order; the others are appended to `rejected`.
inline std::vector<Pixel> clip(std::span<const Pixel> pixels, Stats bounds,
                               std::vector<Pixel>& rejected) {
  std::vector<Pixel> kept;
  kept.reserve(pixels.size());
  for (const Pixel& p : pixels) (within(p.value, bounds) ? kept : rejected).push_back(p);
  kept.shrink_to_fit();
  return kept;
}

// Candidates, gate and both clip passes.
inline Estimate estimate(std::span<const float> image, std::span<const float> mask, long nx, long ny) {
  Estimate e;
  e.candidates = candidates(image, mask, nx, ny);
  if (e.candidates.size() <= kGate) return e;
  const std::vector<Pixel> first = clip(e.candidates, stats(e.candidates), e.rejected);
  if (first.size() < 2) return e;
  e.kept = clip(first, stats(first), e.rejected);
  if (e.kept.size() < 2) return e;
  e.stats = stats(e.kept);
  return e;
}

// Marks the pixels the clip passes rejected as excluded (-2).
inline void mark_rejected(const Estimate& estimate, std::span<float> mask, long nx) {
  for (const Pixel& p : estimate.rejected) mask[index(p.x, p.y, nx)] = kExcluded;
}

// The flag pass: every mask-0 pixel at or beyond mean -/+ 10 sigma (bounds
// exclusive of the sky, unlike the clip passes) becomes excluded.
inline void flag_outliers(std::span<const float> image, std::span<float> mask, long nx, long ny,
                          Stats sky) {
  const float low = sky.mean - kClip * sky.sigma, high = sky.mean + kClip * sky.sigma;
  for (long x = 1; x <= nx; ++x) {
    for (long y = 1; y <= ny; ++y) {
      const std::size_t p = index(x, y, nx);
      if (mask[p] == kSky && (image[p] <= low || image[p] >= high)) mask[p] = kExcluded;
    }
  }
}

}  // namespace
}  // namespace c2d::sky
