// The histogram of dude: bins of equal width from the smallest to the
// largest of the sorted values, each value counted in exactly one bin.
// Internal linkage, like the statistics it follows (tasks/skystat.h).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>
#include <vector>

namespace c2d::sky {
namespace {

struct Bin {
  float centre;
  float count;  // a whole number, written as a real
};

// Bins of the ascending values `sorted` (at least one) for a requested
// width `width` > 0. The count is the nearest integer (halves away from 0) to
// range/width, plus one; the bins then share the range equally, so they are
// no wider than asked. Bin i holds the values from its lower edge up to, not
// including, the next bin's lower edge, computed the same way, and the last
// bin every value from its lower edge up to the largest: with edges rounded
// one by one, testing each bin against its own upper edge would count a
// value twice or never, and would drop the largest value. One pass over the
// sorted values.
inline std::vector<Bin> histogram(std::span<const float> sorted, float width) {
  const float hmin = std::min(9.0e10f, sorted.front());
  const float hmax = std::max(-9.0e10f, sorted.back());
  const float bins = (hmax - hmin) / width;
  const long nhist = std::lround(bins) + 1;
  const float w = (hmax - hmin) / static_cast<float>(nhist);
  const auto lower_edge = [&](long i) { return hmin + static_cast<float>(i - 1) * w; };
  std::vector<Bin> out(static_cast<std::size_t>(nhist));
  std::size_t next = 0;  // the first value not yet counted
  for (long i = 1; i <= nhist; ++i) {
    const float bmin = lower_edge(i);
    const std::size_t first = next;
    if (i == nhist) {
      next = sorted.size();
    } else {
      const float upper = lower_edge(i + 1);
      while (next < sorted.size() && sorted[next] < upper) ++next;
    }
    out[static_cast<std::size_t>(i - 1)] = {0.5f * ((bmin + w) + bmin), static_cast<float>(next - first)};
  }
  return out;
}

}  // namespace
}  // namespace c2d::sky
