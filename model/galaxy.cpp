/*
 * Uses each mask value as its own code when searching the centre pixels.
 */
#include "model/galaxy.h"

namespace c2d {

float galaxy_value(std::span<const float> mask, long nx, long ny) {
  return first_not_excluded(mask, nx, ny, [](float v) { return v; });
}

}  // namespace c2d
