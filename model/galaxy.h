// The galaxy's own mask value. Mask codes: -2 excluded, -1 counts with the
// galaxy, 0 sky, any other value an object of a segmentation image.
#pragma once

#include <cstddef>
#include <span>

namespace c2d {

inline constexpr float kExcluded = -2.0f;
inline constexpr float kWithGalaxy = -1.0f;

// The first of the codes of the centre pixel (cx, cy) = ((nx-1)/2+1,
// (ny-1)/2+1) and of its neighbours, in the order (cx-1,cy), (cx+1,cy),
// (cx-1,cy+1), (cx,cy+1), (cx+1,cy+1), (cx+1,cy-1), (cx,cy-1), (cx-1,cy-1),
// that is not the code of -2, where `code` turns a mask value into a code;
// the code of -2 when all nine are. Neighbours outside a mask smaller than 3
// by 3 are passed over.
template <class Code>
auto first_not_excluded(std::span<const float> mask, long nx, long ny, Code code) {
  struct Offset {
    long dx, dy;
  };
  static constexpr Offset kOrder[] = {{0, 0},  {-1, 0}, {1, 0},  {-1, 1}, {0, 1},
                                      {1, 1},  {1, -1}, {0, -1}, {-1, -1}};
  const long cx = (nx - 1) / 2 + 1;
  const long cy = (ny - 1) / 2 + 1;
  const auto excluded = code(kExcluded);
  auto value = excluded;
  for (const Offset& o : kOrder) {
    const long i = cx + o.dx, j = cy + o.dy;
    if (i < 1 || i > nx || j < 1 || j > ny) continue;
    value = code(mask[static_cast<std::size_t>((j - 1) * nx + (i - 1))]);
    if (value != excluded) break;
  }
  return value;
}

// The mask value of the first of those nine pixels that is not -2.
float galaxy_value(std::span<const float> mask, long nx, long ny);

}  // namespace c2d
