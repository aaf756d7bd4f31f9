// IRAF's Mem common, into which every buffer pointer of IRAF is an index:
// element p of a buffer of type T lies at byte (p - 1) * sizeof(T) from the
// start of the common. Pure C++ and nothing to link but the common itself,
// so the adapters that take IRAF buffers (the *_iraf.cpp files of engine/,
// fit/, estimates/ and indices/) include it without the rest of the layer,
// and their tests supply a common of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" char mem_[];

namespace iraf {

// Element 1 of Mem_T[p]. The arithmetic is done on integers: the index can
// lie far beyond the common's declared extent, and GCC would see an
// out-of-bounds subscript.
template <class T>
T* mem_at(long p) {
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

}  // namespace iraf
