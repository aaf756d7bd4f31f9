// Background statistics of an image through its mask, shared by the tasks
// dude and gchisqred: the sky estimate of the fitting task (isolated sky
// pixels, the gate, two 10-sigma clip passes: fit/skyestimate.h) extended by
// the extremes of the candidates and of the kept values, the median and the
// mode of the kept values.
//
// Everything here has internal linkage, like the estimate itself: each task's
// object module carries its own copy.
#pragma once

#include <cstddef>
#include <span>

#include "estimates/skyestimate.h"

namespace c2d::sky {
namespace {

// A running extreme over a list: it starts at -/+1e20 and moves on strictly
// smaller (larger) values only, so among equal values the first in the list
// gives the position; the position stays (0, 0) when no value moves it.
struct Extreme {
  float value;
  long x = 0, y = 0;
};

struct Extremes {
  Extreme min{1.0e20f};
  Extreme max{-1.0e20f};
};

inline Extremes extremes(std::span<const Pixel> pixels) {
  Extremes e;
  for (const Pixel& p : pixels) {
    if (p.value < e.min.value) e.min = {p.value, p.x, p.y};
    if (p.value > e.max.value) e.max = {p.value, p.x, p.y};
  }
  return e;
}

// The median of n >= 1 values sorted ascending: the middle one, or the mean
// of the two middle ones when n is even.
inline float median(std::span<const float> sorted) {
  const std::size_t n = sorted.size();
  if (n % 2 == 0) return 0.5f * (sorted[n / 2 - 1] + sorted[n / 2]);
  return sorted[(n + 1) / 2 - 1];
}

// The empirical mode of a moderately skewed distribution.
inline float mode(float median, float mean) { return 3.0f * median - 2.0f * mean; }

}  // namespace
}  // namespace c2d::sky
