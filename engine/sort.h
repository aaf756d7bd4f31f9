// Stable ascending sort of a real array, with the result of straight
// insertion (each element moves down past the elements strictly greater than
// it), at linear cost: posterior samples run to 1e5 per array, the sky
// values of a survey field to 1.6e7.
//
// Header-only so that engine code can sort without linking vecsort_, whose
// object refers to IRAF's Mem common.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace c2d {
namespace detail {

// An unsigned key in the order of x < y, with -0.0 and +0.0 one key, as they
// compare equal. No NaN comes here.
inline std::uint32_t order_key(float x) {
  const auto b = std::bit_cast<std::uint32_t>(x == 0.0f ? 0.0f : x);
  return (b & 0x80000000u) != 0 ? ~b : (b | 0x80000000u);
}

// Least-significant-digit radix sort on the keys: three stable passes of 11
// bits (four of 8 bits were 10 % slower). 1.6e7 sky values: 0.7 s against
// 3.0 s for std::stable_sort (bench/skystat_bench, copy included); 1e5
// posterior samples: 2.0 ms against 11.4 ms (bench/numerics_bench).
inline void radix_sort(std::span<float> v) {
  constexpr int kBits = 11;
  constexpr int kPasses = 3;
  constexpr std::uint32_t kMask = (1u << kBits) - 1;
  std::vector<std::array<std::size_t, kMask + 1>> counts(kPasses);
  for (const float x : v) {
    const std::uint32_t k = order_key(x);
    for (int pass = 0; pass < kPasses; ++pass) ++counts[pass][(k >> (pass * kBits)) & kMask];
  }
  std::vector<float> buffer(v.size());
  std::span<float> from = v, to = buffer;
  for (int pass = 0; pass < kPasses; ++pass) {
    std::size_t next = 0;
    for (std::size_t& c : counts[pass]) next += std::exchange(c, next);
    for (const float x : from) to[counts[pass][(order_key(x) >> (pass * kBits)) & kMask]++] = x;
    std::swap(from, to);
  }
  if (from.data() != v.data()) std::copy(from.begin(), from.end(), v.begin());
}

// Below this length a comparison sort is quicker than three passes.
inline constexpr std::size_t kRadixFrom = 512;

}  // namespace detail

// Sorts v ascending in place. Equal values keep their input order, so -0.0
// and +0.0 stay as they came. A NaN compares false with everything, so under
// straight insertion it never moves and nothing moves past it: each stretch
// between NaNs is sorted on its own, as here.
inline void sort_ascending(std::span<float> v) {
  auto begin = v.begin();
  while (begin != v.end()) {
    const auto nan = std::find_if(begin, v.end(), [](float x) { return std::isnan(x); });
    const std::span<float> stretch(begin, nan);
    if (stretch.size() >= detail::kRadixFrom) {
      detail::radix_sort(stretch);
    } else {
      std::stable_sort(stretch.begin(), stretch.end(), [](float x, float y) { return x < y; });
    }
    begin = nan == v.end() ? nan : nan + 1;
  }
}

}  // namespace c2d

// VECSORT -- sort the first n reals of Memr[p] ascending in place.
extern "C" long vecsort_(long* p, long* n);
