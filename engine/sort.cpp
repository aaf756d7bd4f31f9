#include <cstdint>
#include <span>

#include "engine/sort.h"

// IRAF's Mem common: element p of Memr lies at byte (p - 1) * 4 from its start.
extern "C" char mem_[];

extern "C" long vecsort_(long* p, long* n) {
  if (*n <= 1) return 0;
  // Integer arithmetic: the index can lie far beyond the declared extent.
  const std::uintptr_t address =
      reinterpret_cast<std::uintptr_t>(mem_) + static_cast<std::uintptr_t>(*p - 1) * sizeof(float);
  c2d::sort_ascending(std::span<float>(reinterpret_cast<float*>(address), static_cast<std::size_t>(*n)));
  return 0;
}
