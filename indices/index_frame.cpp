/*
 * Copies a band from its row-major buffers into scan order and, for each pixel, places its values
 * at its mirror's position. A second pass then excludes every pixel whose own or mirrored mask is
 * excluded, writing the same marks back into the band's mask. BackgroundDraw counts the frame's
 * background pairs and keeps their list only when there are few of them. give_up is where take()
 * reports a search that could take nothing.
 */
#include "indices/index_frame.h"

#include <cmath>
#include <string>

#include "engine/errors.h"
#include "engine/host.h"
#include "estimates/symmetrize.h"

namespace c2d {

IndexFrame mirror_band(const IndexBand& band) {
  const long nx = band.nx, ny = band.ny;
  const std::size_t size = frame_pixels(nx, ny);
  if (band.in.size() < size || band.res.size() < size || band.mask.size() < size) {
    throw DomainError("Structural indices: a buffer is smaller than the frame.");
  }
  const ParamTable& table = band.table;
  const SymmetryCentre c = symmetry_centre(nx, ny, table);
  IndexFrame f;
  f.nx = nx;
  f.ny = ny;
  f.xc = c.x;
  f.yc = c.y;
  f.galaxy = band.galaxy;
  f.sky = table[at(DB, VALUE)];
  f.sigma = band.bkgsig;
  f.in.resize(size);
  f.res.resize(size);
  f.mask.resize(size);
  // Pixels whose mirror falls outside the frame are never written below, so they keep these
  // defaults.
  f.rin.assign(size, kNoMirror);
  f.rres.assign(size, kNoMirror);
  f.rmask.assign(size, kExcluded);

  for (long i = 1; i <= nx; ++i) {
    for (long j = 1; j <= ny; ++j) {
      // p indexes the band's row-major buffers; s is the same pixel's position in scan order.
      const auto p = static_cast<std::size_t>((j - 1) * nx + (i - 1));
      const std::size_t s = f.at(i, j);
      f.in[s] = band.in[p];
      f.res[s] = band.res[p];
      f.mask[s] = band.mask[p];
      const long xp = 2 * c.x - i, yp = 2 * c.y - j;
      if (xp < 1 || xp > nx || yp < 1 || yp > ny) continue;
      const std::size_t q = f.at(xp, yp);
      // The mirror of (xp, yp) is (i, j) again, so position q receives pixel p's values as its
      // mirrored ones.
      f.rin[q] = band.in[p];
      f.rres[q] = band.res[p];
      f.rmask[q] = band.mask[p];
    }
  }
  // The marks make the mask point-symmetric; they stay in the band's mask.
  for (long i = 1; i <= nx; ++i) {
    for (long j = 1; j <= ny; ++j) {
      const std::size_t s = f.at(i, j);
      if (f.rmask[s] != kExcluded && f.mask[s] != kExcluded) continue;
      f.mask[s] = kExcluded;
      f.rmask[s] = kExcluded;
      // The span's elements are writable even though the band is const, so the caller's mask
      // receives the marks.
      band.mask[static_cast<std::size_t>((j - 1) * nx + (i - 1))] = kExcluded;
    }
  }
  return f;
}

BackgroundDraw::BackgroundDraw(const IndexFrame& frame) : frame_(frame) {
  for (std::size_t s = 0; s < frame.mask.size(); ++s) {
    if (frame.background_pair(s)) ++candidates_;
  }
  // With at least 50 candidates no list is kept, and propose() draws from the whole frame instead.
  if (candidates_ >= kCandidateList) return;
  for (std::size_t s = 0; s < frame.mask.size(); ++s) {
    if (frame.background_pair(s)) list_.push_back(s);
  }
}

void BackgroundDraw::give_up(long attempts, long taken, long needed) {
  host().warn("Structural indices: no background pixel found in " + std::to_string(attempts) +
              " attempts in a row (" + std::to_string(taken) + " of the " + std::to_string(needed) +
              " needed found); the index is set to -99.99.");
}

}  // namespace c2d
