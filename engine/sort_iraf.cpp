// VECSORT with IRAF's calling sequence: the reals as an index into IRAF's Mem
// common, everything by reference.
#include <span>

#include "engine/sort.h"
#include "iraf/mem.h"

extern "C" long vecsort_(long* p, long* n) {
  if (*n <= 1) return 0;
  c2d::sort_ascending(iraf::mem_span<float>(*p, static_cast<std::size_t>(*n)));
  return 0;
}
