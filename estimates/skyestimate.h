// The background estimate from isolated sky pixels, shared by the initial
// estimates of the fitting task and by the sky-statistics tasks.
//
// A sky candidate is a pixel of mask value 0 whose 11 by 11 box, clipped to
// the image, holds only mask values 0 and -2. With more than 50 candidates,
// two 10-sigma clip passes (bounds inclusive) leave the sky sample whose
// mean and standard deviation are the sky level and noise, rounded to reals
// from double-precision sums in list order, the list in scan order: column by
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

#include "model/galaxy.h"

namespace c2d::sky {
namespace {

// A sky pixel: its value and its column and row, counting from 1.
struct Pixel {
  float value;
  std::int32_t x, y;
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

// A copy of a frame in scan order, column by column: the scans that add up
// reals in that order then read memory in sequence. Transposed in blocks.
inline std::vector<float> scan_order(std::span<const float> frame, long nx, long ny) {
  constexpr long kBlock = 64;
  std::vector<float> out(frame.size());
  for (long y0 = 0; y0 < ny; y0 += kBlock) {
    for (long x0 = 0; x0 < nx; x0 += kBlock) {
      for (long y = y0; y < std::min(y0 + kBlock, ny); ++y) {
        for (long x = x0; x < std::min(x0 + kBlock, nx); ++x) {
          out[static_cast<std::size_t>(x * ny + y)] = frame[static_cast<std::size_t>(y * nx + x)];
        }
      }
    }
  }
  return out;
}

// Counts of the pixels that spoil isolation (mask neither 0 nor -2) over the
// rectangle from (1,1) to (u,v) of a w by h frame, for the 11 by 11 box test
// in constant time. The box is square, so the frame may be given transposed.
class SpoilerCounts {
 public:
  SpoilerCounts(std::span<const float> mask, long w, long h)
      : w_(w), h_(h), sums_(static_cast<std::size_t>((w + 1) * (h + 1)), 0) {
    for (long v = 1; v <= h; ++v) {
      for (long u = 1; u <= w; ++u) {
        const float m = mask[index(u, v, w)];
        const std::int32_t spoils = (m != kSky && m != kExcluded) ? 1 : 0;
        sum(u, v) = spoils + sum(u - 1, v) + sum(u, v - 1) - sum(u - 1, v - 1);
      }
    }
  }

  // Whether the box of half-width 5 around (u, v), clipped to the frame, is clean.
  bool isolated(long u, long v) const {
    const long u1 = std::max(u - kHalfBox, 1L) - 1, u2 = std::min(u + kHalfBox, w_);
    const long v1 = std::max(v - kHalfBox, 1L) - 1, v2 = std::min(v + kHalfBox, h_);
    return sum(u2, v2) - sum(u1, v2) - sum(u2, v1) + sum(u1, v1) == 0;
  }

 private:
  std::int32_t& sum(long u, long v) { return sums_[static_cast<std::size_t>(v * (w_ + 1) + u)]; }
  std::int32_t sum(long u, long v) const { return sums_[static_cast<std::size_t>(v * (w_ + 1) + u)]; }

  long w_, h_;
  std::vector<std::int32_t> sums_;
};

// Mean and sigma from the running sums of n values. The sums run in double:
// in single precision a sum stops taking up values once it passes 2^24 of
// them, so a 4096 by 4096 sky at level 100 gave a negative sum of squares
// (sigma 0), and even 1024 by 1024 at level 1000 a wrong sigma.
inline Stats from_sums(double sum, double sumsq, std::size_t count) {
  const auto n = static_cast<double>(count);
  const double mean = sum / n;
  // Rounding can leave a slightly negative sum of squares for a flat sky.
  const double ss = std::max(sumsq - 2.0 * mean * sum + n * (mean * mean), 0.0);
  return {static_cast<float>(mean), static_cast<float>(std::sqrt(ss / (n - 1.0)))};
}

inline bool within(float v, Stats bounds) {
  return bounds.mean - kClip * bounds.sigma <= v && v <= bounds.mean + kClip * bounds.sigma;
}

// The isolated sky pixels of the mask, in scan order.
inline std::vector<Pixel> candidates(std::span<const float> image, std::span<const float> mask, long nx,
                                     long ny) {
  const std::vector<float> values = scan_order(image, nx, ny), codes = scan_order(mask, nx, ny);
  const SpoilerCounts spoilers(codes, ny, nx);  // rows of the transposed frame are columns
  std::vector<Pixel> found;
  found.reserve(static_cast<std::size_t>(nx * ny));
  std::size_t p = 0;
  for (long x = 1; x <= nx; ++x) {
    for (long y = 1; y <= ny; ++y, ++p) {
      if (codes[p] == kSky && spoilers.isolated(y, x)) {
        found.push_back({values[p], static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)});
      }
    }
  }
  return found;
}

// Mean and sample standard deviation (n - 1) of at least two pixels.
inline Stats stats(std::span<const Pixel> pixels) {
  double sum = 0.0, sumsq = 0.0;
  for (const Pixel& p : pixels) {
    const double v = p.value;
    sum += v;
    sumsq += v * v;
  }
  return from_sums(sum, sumsq, pixels.size());
}

// Statistics of the mask-0 pixels in scan order; none with fewer than two.
inline std::optional<Stats> mask_zero_stats(std::span<const float> image, std::span<const float> mask,
                                            long nx, long ny) {
  const std::vector<float> values = scan_order(image, nx, ny), codes = scan_order(mask, nx, ny);
  double sum = 0.0, sumsq = 0.0;
  std::size_t n = 0;
  for (std::size_t p = 0; p < values.size(); ++p) {
    if (codes[p] != kSky) continue;
    const double v = values[p];
    sum += v;
    sumsq += v * v;
    ++n;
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
// exclusive of the sky, unlike the clip passes) becomes excluded. Each pixel
// is decided alone, so the pass runs in memory order.
inline void flag_outliers(std::span<const float> image, std::span<float> mask, long nx, long ny,
                          Stats sky) {
  const float low = sky.mean - kClip * sky.sigma, high = sky.mean + kClip * sky.sigma;
  const auto n = static_cast<std::size_t>(nx * ny);
  for (std::size_t p = 0; p < n; ++p) {
    if (mask[p] == kSky && (image[p] <= low || image[p] >= high)) mask[p] = kExcluded;
  }
}

}  // namespace
}  // namespace c2d::sky
