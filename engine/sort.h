// Stable ascending sort of a real array, with the result of straight
// insertion (each element moves down past the elements strictly greater than
// it), at n log n cost: posterior samples run to 1e5 per array.
//
// Header-only so that engine code can sort without linking vecsort_, whose
// object refers to IRAF's Mem common.
#pragma once

#include <algorithm>
#include <cmath>
#include <span>

namespace c2d {

// Sorts v ascending in place. Equal values keep their input order, so -0.0
// and +0.0 stay as they came. A NaN compares false with everything, so under
// straight insertion it never moves and nothing moves past it: each stretch
// between NaNs is sorted on its own, as here.
inline void sort_ascending(std::span<float> v) {
  auto begin = v.begin();
  while (begin != v.end()) {
    const auto nan = std::find_if(begin, v.end(), [](float x) { return std::isnan(x); });
    std::stable_sort(begin, nan, [](float x, float y) { return x < y; });
    begin = nan == v.end() ? nan : nan + 1;
  }
}

}  // namespace c2d

// VECSORT -- sort the first n reals of Memr[p] ascending in place.
extern "C" long vecsort_(long* p, long* n);
