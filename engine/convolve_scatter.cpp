/*
 * Spreads each interior pixel over its 3 by 3 neighbourhood with a kernel, then restores the two
 * outer columns and rows on each side from the input. scattr_ turns the pointer arguments into
 * spans.
 */
#include <string>

#include "engine/convolve.h"
#include "engine/errors.h"

namespace c2d {

void scatter(std::span<float> out, std::span<const float> in, std::span<const float, 9> kernel, long nx, long ny) {
  if (nx < 2 || ny < 2)
    throw DomainError("charge scatter of " + std::to_string(nx) + " x " + std::to_string(ny) +
                      " pixels: both sizes must be at least 2");
  // Maps 1-based (x, y) to a 0-based index: with nx = 4, (2, 3) gives 9.
  const auto at = [nx](long x, long y) { return static_cast<std::size_t>((y - 1) * nx + (x - 1)); };
  for (long i = 2; i <= nx - 1; ++i)
    for (long j = 2; j <= ny - 1; ++j)
      for (long k = -1; k <= 1; ++k)
        for (long l = -1; l <= 1; ++l) out[at(i + k, j + l)] += in[at(i, j)] * kernel[static_cast<std::size_t>((l + 1) * 3 + (k + 1))];
  // The two outermost rows and columns on each side stay unspread.
  for (long i = 1; i <= nx; ++i)
    for (long y : {1L, 2L, ny, ny - 1}) out[at(i, y)] = in[at(i, y)];
  // Copying after the spread overwrites any light spread onto these borders.
  for (long j = 1; j <= ny; ++j)
    for (long x : {1L, 2L, nx, nx - 1}) out[at(x, j)] = in[at(x, j)];
}

}  // namespace c2d

// SCATTR -- spread the model image with the charge-scatter kernel.
long scattr_(float* out, float* in, float* kernel, long* nx, long* ny) {
  // A nonpositive size gives empty spans, and scatter then refuses sizes below 2.
  const long size = *nx > 0 && *ny > 0 ? *nx * *ny : 0;
  c2d::scatter({out, static_cast<std::size_t>(size)}, {in, static_cast<std::size_t>(size)},
               std::span<const float, 9>(kernel, 9), *nx, *ny);
  return 0;
}
