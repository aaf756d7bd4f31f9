// The histogram of dude: bins of equal width from the smallest to the
// largest of the sorted values, each value counted in exactly one bin.
// Internal linkage, like the statistics it follows (tasks/skystat.h).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace c2d::sky {
namespace {

// The most bins a histogram may have. A bin width far below the sky sigma
// asks for any number of them: bsize = 1e-8 took over 6 GB and 150 s, and
// smaller widths more than a vector can hold. 10^6 bins resolve a sky of
// 10 sigmas' range in steps of 10^-5 sigma, a file of about 20 MB.
constexpr long kMaxBins = 1000000;

struct Bin {
  float centre;
  float count;  // a whole number, written as a real
};

// The range of the ascending values `sorted` (at least one), as the bins
// take it: the running extremes start at 9e10 and -9e10.
struct Range {
  float hmin, hmax;
};
inline Range range_of(std::span<const float> sorted) {
  return {std::min(9.0e10f, sorted.front()), std::max(-9.0e10f, sorted.back())};
}

// The number of bins of the values `sorted` for a requested width `width`
// > 0: the nearest integer (halves away from 0) to range/width, plus one;
// nothing when that is more than kMaxBins. The quotient is bounded in
// double first, so that a width far below the range cannot overflow a real.
inline std::optional<long> bin_count(std::span<const float> sorted, float width) {
  const Range r = range_of(sorted);
  if ((static_cast<double>(r.hmax) - static_cast<double>(r.hmin)) / static_cast<double>(width) >=
      static_cast<double>(kMaxBins)) {
    return std::nullopt;
  }
  const float bins = (r.hmax - r.hmin) / width;
  const long nhist = std::lround(bins) + 1;
  if (nhist > kMaxBins) return std::nullopt;
  return nhist;
}

// The `nhist` bins (bin_count) of the ascending values `sorted`. The bins
// share the range equally, so they are no wider than asked. Bin i holds the
// values from its lower edge up to, not including, the next bin's lower
// edge, computed the same way, and the last bin every value from its lower
// edge up to the largest: with edges rounded one by one, testing each bin
// against its own upper edge would count a value twice or never, and would
// drop the largest value. One pass over the sorted values.
inline std::vector<Bin> histogram(std::span<const float> sorted, long nhist) {
  const Range r = range_of(sorted);
  const float w = (r.hmax - r.hmin) / static_cast<float>(nhist);
  const auto lower_edge = [&](long i) { return r.hmin + static_cast<float>(i - 1) * w; };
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
