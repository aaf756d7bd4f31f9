#include <algorithm>
#include <string>

#include "engine/convolve.h"
#include "engine/errors.h"

namespace c2d {

// Rotating every row left by nx/2 - 1 and then the rows as whole blocks by
// ny/2 - 1 gives the shift in place in two linear passes.
void wrap(std::span<float> array, long nx, long ny) {
  if (nx < 2 || ny < 2 || nx % 2 != 0 || ny % 2 != 0)
    throw DomainError("wrap of " + std::to_string(nx) + " x " + std::to_string(ny) + ": sizes must be even");
  const auto row = static_cast<std::size_t>(nx);
  for (long y = 0; y < ny; ++y) {
    auto first = array.begin() + static_cast<std::ptrdiff_t>(y * nx);
    std::rotate(first, first + (nx / 2 - 1), first + static_cast<std::ptrdiff_t>(row));
  }
  std::rotate(array.begin(), array.begin() + static_cast<std::ptrdiff_t>((ny / 2 - 1) * nx),
              array.begin() + static_cast<std::ptrdiff_t>(nx * ny));
}

}  // namespace c2d

// WRAP -- cyclic shift that puts the convolved mesh back on its centre pixel.
long wrap_(float* array, long* nx, long* ny) {
  const long size = *nx > 0 && *ny > 0 ? *nx * *ny : 0;
  c2d::wrap({array, static_cast<std::size_t>(size)}, *nx, *ny);
  return 0;
}
