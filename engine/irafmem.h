// IRAF's Mem common, for the routines that take their buffers as IRAF memory
// indices: element p of a buffer of type T lies at byte (p - 1) * sizeof(T)
// from the start of the common.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" char mem_[];

namespace c2d {

template <class T>
T* mem_at(long p) {
  // Integer arithmetic: the index can lie far beyond the declared extent.
  const std::uintptr_t address =
      reinterpret_cast<std::uintptr_t>(mem_) + static_cast<std::uintptr_t>(p - 1) * sizeof(T);
  return reinterpret_cast<T*>(address);
}

// n elements from index p; empty for the null index (a buffer not given).
template <class T>
std::span<T> mem_span(long p, std::size_t n) {
  if (p == 0) return {};
  return {mem_at<T>(p), n};
}

}  // namespace c2d
