/*
 * Builds the outer mesh by summing the core's blocks, then transforms both meshes in place;
 * psf_meshes wraps the raw buffers and refuses meshes smaller than 2.
 */
#include <algorithm>
#include <string>

#include "engine/errors.h"
#include "engine/psf.h"
#include "engine/realfft.h"

namespace c2d {

void block_sum(std::span<const float> core, long m, std::span<float> outer, long n, long osamp) {
  // i runs over n offsets. For n = 4 that is -1 to 2, which lands in outer columns n/2 + i = 1 to
  // 4.
  for (long i = 1 - n / 2; i <= n / 2; ++i) {
    const long x0 = first_fine_pixel(i, m, osamp);
    // Only the part of the block inside the core contributes.
    const long kx0 = std::max(x0, 1L), kx1 = std::min(x0 + osamp - 1, m);
    if (kx0 > kx1) continue;
    for (long j = 1 - n / 2; j <= n / 2; ++j) {
      const long y0 = first_fine_pixel(j, m, osamp);
      const long ky0 = std::max(y0, 1L), ky1 = std::min(y0 + osamp - 1, m);
      if (ky0 > ky1) continue;
      // Outer pixel (n/2 + i, n/2 + j), counting from 1, with x varying fastest.
      float& sum = outer[static_cast<std::size_t>((n / 2 + j - 1) * n + (n / 2 + i - 1))];
      for (long xx = kx0; xx <= kx1; ++xx)
        for (long yy = ky0; yy <= ky1; ++yy) sum += core[static_cast<std::size_t>((yy - 1) * m + (xx - 1))];
    }
  }
}

void finish_psf(const PsfMeshes& psf, long osamp) {
  block_sum(psf.core, psf.m, psf.outer, psf.n, osamp);
  // The core must be summed before this transform, since the transform overwrites the core in
  // place.
  realfft3(psf.core, psf.core_nyquist, psf.m, psf.m, 1, 1);
  realfft3(psf.outer, psf.outer_nyquist, psf.n, psf.n, 1, 1);
}

PsfMeshes psf_meshes(float* outer, float* outer_nyquist, long n, float* core, float* core_nyquist, long m) {
  if (n < 2 || m < 2)
    throw DomainError("PSF meshes of " + std::to_string(n) + " and " + std::to_string(m) + " pixels are too small");
  const auto size = [](long k) { return static_cast<std::size_t>(k); };
  return {{outer, size(n * n)}, {outer_nyquist, size(2 * n)}, n, {core, size(m * m)}, {core_nyquist, size(2 * m)}, m};
}

}  // namespace c2d
