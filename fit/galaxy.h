// The galaxy's own mask value. Mask codes: -2 excluded, -1 counts with the
// galaxy, 0 sky, any other value an object of a segmentation image.
#pragma once

#include <span>

namespace c2d {

inline constexpr float kExcluded = -2.0f;
inline constexpr float kWithGalaxy = -1.0f;

// The mask value at the centre pixel (cx, cy) = ((nx-1)/2+1, (ny-1)/2+1), or,
// while that is -2, of the first neighbour in the order (cx-1,cy), (cx+1,cy),
// (cx-1,cy+1), (cx,cy+1), (cx+1,cy+1), (cx+1,cy-1), (cx,cy-1), (cx-1,cy-1)
// that is not -2; -2 when all nine are. Neighbours outside a mask smaller
// than 3 by 3 are passed over.
float galaxy_value(std::span<const float> mask, long nx, long ny);

}  // namespace c2d
