#include "estimates/symmetrize.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "model/galaxy.h"

namespace c2d {
namespace {

// The frame centre (n - 1) / 2 + 1 moved by the offset: the sum in double,
// rounded to a real, then to the nearest integer with halves away from zero.
long centre(long n, float offset) {
  const auto c = static_cast<float>(static_cast<double>(n - 1) * 0.5 + 1.0 + static_cast<double>(offset));
  return std::lround(c);
}

}  // namespace

SymmetryCentre symmetry_centre(long nx, long ny, const ParamTable& table) {
  return {centre(nx, table[at(DX, VALUE)]), centre(ny, table[at(DY, VALUE)])};
}

void symmetrize(std::span<const float> data, std::span<float> sym, std::span<float> mask, long nx, long ny,
                const ParamTable& table, float bkgsig) {
  const std::size_t size = static_cast<std::size_t>(nx * ny);
  std::vector<float> mirror(size, kNoMirror), mirror_mask(size, kExcluded);

  // Each pixel has one mirror, so the order of this loop changes nothing: it
  // runs in memory order.
  const SymmetryCentre c = symmetry_centre(nx, ny, table);
  for (long j = 1; j <= ny; ++j) {
    for (long i = 1; i <= nx; ++i) {
      const long xp = 2 * c.x - i, yp = 2 * c.y - j;
      if (xp < 1 || xp > nx || yp < 1 || yp > ny) continue;
      const auto from = static_cast<std::size_t>((j - 1) * nx + (i - 1));
      const auto to = static_cast<std::size_t>((yp - 1) * nx + (xp - 1));
      mirror[to] = data[from];
      mirror_mask[to] = mask[from];
    }
  }
  // The excess of each pixel over its mirror; an excess up to the threshold,
  // and a pixel without a mirror value, keep the data value.
  const float threshold = 2.0f * bkgsig + table[at(DB, VALUE)];
  for (std::size_t p = 0; p < size; ++p) {
    float excess = mirror[p] > kNoMirror ? data[p] - mirror[p] : kNoMirror;
    if (excess <= threshold) excess = 0.0f;
    sym[p] = data[p] - excess;
  }
  for (std::size_t p = 0; p < size; ++p) {
    if (mirror_mask[p] == kExcluded || mask[p] == kExcluded) {
      mask[p] = kExcluded;
      sym[p] = kNoMirror;
    } else {
      mask[p] = kWithGalaxy;
    }
  }
}

}  // namespace c2d
