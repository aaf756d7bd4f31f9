#include <algorithm>

#include "engine/resample.h"

namespace c2d {

FrameCover outer_cover(long nx, long ny, long n) {
  const long cx = (nx - 1) / 2 + 1, cy = (ny - 1) / 2 + 1;
  // Offset i from the centre reads mesh column n/2 + i, which exists for
  // 1 - n/2 <= i <= n/2; the crop runs to (nx - 1)/2 on the high side.
  return {std::max(1L, cx + 1 - n / 2), cx + std::min((nx - 1) / 2, n / 2), std::max(1L, cy + 1 - n / 2),
          cy + std::min((ny - 1) / 2, n / 2)};
}

void rebin_outer(std::span<const float> outer, std::span<float> frame, long n, long nx, long ny, float sky) {
  require_mesh(n, "outer");
  const float ffac = 2.0f / static_cast<float>(n * n);
  const FrameCover cover = outer_cover(nx, ny, n);
  const long cx = (nx - 1) / 2 + 1, cy = (ny - 1) / 2 + 1;
  for (long x = 1; x <= nx; ++x) {
    for (long y = 1; y <= ny; ++y) {
      float& f = frame[static_cast<std::size_t>((y - 1) * nx + (x - 1))];
      if (cover.reaches(x, y))
        f = outer[static_cast<std::size_t>((n / 2 + y - cy - 1) * n + (n / 2 + x - cx - 1))] * ffac + f + sky;
      else
        f = f + sky;
    }
  }
}

}  // namespace c2d

// REBIN -- crop the convolved outer mesh onto the data frame and add the sky.
long rebin_(float* outer, float* frame, long* n, long* nx, long* ny, float* sky) {
  const long mesh_size = *n > 0 ? *n * *n : 0;
  const long frame_size = *nx > 0 && *ny > 0 ? *nx * *ny : 0;
  c2d::rebin_outer({outer, static_cast<std::size_t>(mesh_size)}, {frame, static_cast<std::size_t>(frame_size)}, *n,
                   *nx, *ny, *sky);
  return 0;
}
