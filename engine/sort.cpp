/*
 * Sorts n reals of Mem at index p ascending in place.
 */
#include <span>

#include "engine/irafmem.h"
#include "engine/sort.h"

extern "C" long vecsort_(long* p, long* n) {
  if (*n <= 1) return 0;
  c2d::sort_ascending(c2d::mem_span<float>(*p, static_cast<std::size_t>(*n)));
  return 0;
}
