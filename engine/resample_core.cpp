/*
 * Adds the core's convolved light to the data frame: every frame pixel near the centre receives
 * the sum of its osamp by osamp block of core pixels, scaled by 2 / (m m). The whole fine pixels
 * of the centre offset move the blocks here, after shift_core has applied the fraction; rebine_
 * takes the offset from the band's table.
 */
#include "engine/psf.h"
#include "engine/resample.h"

namespace c2d {

void rebin_core(std::span<const float> core, std::span<float> frame, long m, float dx, float dy, long nx, long ny,
                long osamp) {
  require_mesh(m, "core");
  const long xof = split_offset(dx, osamp).whole;
  const long yof = split_offset(dy, osamp).whole;
  // For example, m = 4 gives 2 / 16 = 0.125.
  const float ffac = 2.0f / static_cast<float>(m * m);
  const long cx = (nx - 1) / 2 + 1, cy = (ny - 1) / 2 + 1;
  // For nx = 5, i runs -2..2 over columns 1..5; for nx = 4, cx = 2 and i runs -1..1, leaving
  // column 4 untouched.
  for (long i = -((nx - 1) / 2); i <= (nx - 1) / 2; ++i) {
    const long x0 = first_fine_pixel(i, m, osamp) - xof;
    for (long j = -((ny - 1) / 2); j <= (ny - 1) / 2; ++j) {
      const long y0 = first_fine_pixel(j, m, osamp) - yof;
      float& sum = frame[static_cast<std::size_t>((cy + j - 1) * nx + (cx + i - 1))];
      for (long xx = x0; xx < x0 + osamp; ++xx) {
        // A block hanging off the mesh adds only its part inside 1..m.
        if (xx < 1 || xx > m) continue;
        for (long yy = y0; yy < y0 + osamp; ++yy)
          if (yy >= 1 && yy <= m) sum += core[static_cast<std::size_t>((yy - 1) * m + (xx - 1))] * ffac;
      }
    }
  }
}

}  // namespace c2d

// REBINE -- block-sum the core onto the data frame, moved by the whole fine pixels of the offset.
long rebine_(float* core, float* frame, long* m, float* table, long* nx, long* ny, long* osamp) {
  // A non-positive size becomes an empty span rather than a huge size_t.
  const long core_size = *m > 0 ? *m * *m : 0;
  const long frame_size = *nx > 0 && *ny > 0 ? *nx * *ny : 0;
  c2d::rebin_core({core, static_cast<std::size_t>(core_size)}, {frame, static_cast<std::size_t>(frame_size)}, *m,
                  table[c2d::kTableDx], table[c2d::kTableDy], *nx, *ny, *osamp);
  return 0;
}
