/*
 * Reads the galaxy's mask value at the frame centre, falling back through its eight neighbours in
 * a fixed order until one is not -2; returns -2 if none is.
 */
#include "fit/galaxy.h"

namespace c2d {

float galaxy_value(std::span<const float> mask, long nx, long ny) {
  struct Offset {
    long dx, dy;
  };
  static constexpr Offset kOrder[] = {{0, 0},  {-1, 0}, {1, 0},  {-1, 1}, {0, 1},
                                      {1, 1},  {1, -1}, {0, -1}, {-1, -1}};
  const long cx = (nx - 1) / 2 + 1;
  const long cy = (ny - 1) / 2 + 1;
  float value = kExcluded;
  for (const Offset& o : kOrder) {
    const long i = cx + o.dx, j = cy + o.dy;
    if (i < 1 || i > nx || j < 1 || j > ny) continue;
    value = mask[static_cast<std::size_t>((j - 1) * nx + (i - 1))];
    if (value != kExcluded) break;
  }
  return value;
}

}  // namespace c2d
