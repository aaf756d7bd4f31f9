/*
 * Renders the galaxy's centre on the oversampled core mesh and sizes that mesh. core_squares gives
 * the half-widths of the bulge, integrated-bulge and disk squares around pixel ncore/2.
 * render_core zeroes the mesh, samples the bulge outside the integrated square, integrates each
 * pixel inside it, then adds disk strips. A component that is not drawn but has a share of the
 * light goes into the centre pixel. core_mesh_size fixes the mesh size first, doubling from 2
 * until the squares fit.
 */
#include "engine/surfcore.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/brightness_batch.h"
#include "engine/errors.h"
#include "engine/fftsize.h"
#include "engine/host.h"

namespace c2d {
namespace {

// Rejects an osamp below 1, a mesh under 2 pixels wide, or a span with fewer than ncore squared
// reals, before anything is written.
void check_core(long ncore, long osamp, std::span<float> core) {
  if (osamp < 1) throw DomainError("osamp = " + std::to_string(osamp) + ": the oversampling must be at least 1");
  if (ncore < 2 || static_cast<long>(core.size()) < ncore * ncore) {
    throw DomainError("core mesh of " + std::to_string(ncore) + " pixels is too small");
  }
}

// The ends of a square, mid - half and mid + half + upper_extra, must stay within pixels 1..ncore:
// half <= ncore/2 - 1 keeps the low end at 1 or more and the high end at ncore or less.
bool holds_squares(long ncore, const RenderControls& c) {
  const CoreSquares sq = core_squares(ncore, c);
  return std::max(sq.bulge, sq.disk) <= ncore / 2 - 1;
}

}  // namespace

CoreSquares core_squares(long ncore, const RenderControls& c) {
  // Example: osamp 4, nbox 5, reach 20 give hm 1 and bulge = min(20, 8) + 1 = 9, with upper_extra
  // 1, so the bulge square runs from mid - 9 to mid + 10.
  const long hm = (c.osamp - 1) / 2;
  const long reach = c.delta ? ncore / 2 : bulge_reach(ncore, c.osamp);
  return {.bulge = std::min(reach, (c.osamp * (c.nbox - 1)) / 2) + hm,
          .integrated = (c.delta ? kBulgeCoreDelta : kBulgeCore) * c.osamp + hm,
          .disk = (c.delta ? kDiskCoreDelta : kDiskCore) * c.osamp + hm,
          .upper_extra = c.osamp % 2 == 0 ? 1 : 0};
}

ModelState render_core(const ModelParams& p, long ncore, const RenderControls& c, std::span<float> core,
                       BrightnessCount* count) {
  check_core(ncore, c.osamp, core);
  const long mid = ncore / 2;
  const float cen = static_cast<float>(mid);
  const ModelState s = model_state(p, static_cast<float>(c.osamp), cen, cen, c.c_abs);
  const CoreSquares sq = core_squares(ncore, c);
  const long up = sq.upper_extra;
  // Pixel (mid, mid) in 1-based indices, where undrawn components put their light; the fill below
  // zeroes it before either write.
  float& centre = core[(mid - 1) * ncore + (mid - 1)];

  std::fill(core.begin(), core.begin() + ncore * ncore, 0.0f);
  if (s.draw_bulge) {
    const BulgeLaw law(s.bulge, count ? &count->bulge : nullptr);
    const long blo = mid - sq.bulge, bhi = mid + sq.bulge + up;
    const float lo = static_cast<float>(mid - sq.integrated);
    const float hi = static_cast<float>(mid + sq.integrated + up);
    // Points with both coordinates in [lo, hi] are skipped by the sampling, because the loop below
    // integrates those pixels instead.
    auto integrated = [&](float v) { return v >= lo && v <= hi; };
    walk_rows(core, ncore, blo, bhi, blo, bhi, c.parallel, [&](float y, std::span<const float> x, std::span<float> row) {
      sample_row(law, x, y, row, [&](float xk) { return !(integrated(xk) && integrated(y)); });
    });
    // The integrated pixels are the costly ones: one part each.
    const long ilo = std::max({blo, 1L, mid - sq.integrated});
    // Clipped to the bulge square and to the mesh; an empty range leaves side at 0 or below, and
    // then no part runs.
    const long ihi = std::min({bhi, ncore, mid + sq.integrated + up});
    const long side = ihi - ilo + 1;
    for_each(c.parallel, side > 0 ? side * side : 0, [&](long p) {
      // Part p maps row by row onto the square: with side 3, p 5 gives i = ilo + 2 and j = ilo +
      // 1.
      const long i = ilo + p % side, j = ilo + p / side;
      core[static_cast<std::size_t>((j - 1) * ncore + i - 1)] =
          pixel_light(law, static_cast<float>(i) - 0.5f, static_cast<float>(j) - 0.5f);
    });
  } else if (p.bt != 0.0f) {
    // Bulge not drawn: all of its light, bt times ltot, goes into the centre pixel.
    centre = p.bt * p.ltot;
  }
  if (s.draw_disk) {
    const DiskLaw law(s.disk, count ? &count->disk : nullptr);
    walk_rows(core, ncore, mid - sq.disk, mid + sq.disk + up, mid - sq.disk, mid + sq.disk + up, c.parallel,
              [&](float y, std::span<const float> x, std::span<float> row) {
                // The predicate accepts every x, so the disk square has no hole here.
                add_strips(law, x, y, row, [](float) { return true; });
              });
  } else if (p.bt != 1.0f) {
    // Added rather than assigned, so that a bulge point source in the same pixel is kept.
    centre += (1.0f - p.bt) * p.ltot;
  }
  return s;
}

long core_mesh_needed(const RenderControls& c) {
  if (c.osamp < 1) throw DomainError("osamp = " + std::to_string(c.osamp) + ": the oversampling must be at least 1");
  long m = 2;
  // Example: a largest half-width of 10 needs ncore/2 - 1 >= 10, so the doubling tries 2, 4, 8 and
  // 16 and stops at 32.
  while (!holds_squares(m, c)) {
    m *= 2;
    if (m > kMaxMeshSize) {
      throw DomainError("the core mesh for osamp = " + std::to_string(c.osamp) + " would exceed " +
                        std::to_string(kMaxMeshSize) + " pixels");
    }
  }
  return m;
}

long core_mesh_size(long psf_rule_size, const RenderControls& c) {
  const long m = core_mesh_needed(c);
  // The PSF rule's size stands whenever it is large enough, whether or not it is a power of two.
  if (m <= psf_rule_size) return psf_rule_size;
  host().warn("Core mesh enlarged from " + std::to_string(psf_rule_size) + " to " + std::to_string(m) +
              " pixels to hold the oversampled model.");
  return m;
}

}  // namespace c2d

// G2DCOE -- centre of the galaxy model on the oversampled core mesh.
long g2dcoe_(float* core, float* par, long* nbox, long* ncore, long* osamp, short* psftype, float* c_abs) {
  // Every argument comes by reference; the mesh is taken as ncore squared reals from core, and the
  // parameters as kLines times kFields reals from par.
  const c2d::RenderControls c{*nbox, *osamp, c2d::is_delta(psftype), *c_abs};
  const auto s = c2d::render_core(c2d::model_params({par, c2d::kLines * c2d::kFields}), *ncore, c,
                                  {core, static_cast<std::size_t>(*ncore * *ncore)});
  c2d::store_records(s);
  return 0;
}

// CBULGF -- bulge brightness integrated across a fine pixel along x at height y.
float cbulgf_(float* y) {
  // ypt is written first, so dvbule_ already holds this height when the law is built from it; the
  // row then spans dvbule_'s xlo to xhi.
  dvbule_.ypt = *y;
  return c2d::BulgeLaw(dvbule_).row(*y, dvbule_.xlo, dvbule_.xhi);
}

// CDSBB -- core instance of dsbb_.
float cdsbb_(float* x) { return c2d::record_bulge(*x); }

// CDSBD -- core instance of dsbd_.
float cdsbd_(float* x) { return c2d::record_disk_strip(*x); }

// CEXPDK -- core instance of expdik_.
float cexpdk_(float* l) { return c2d::record_disk_face_on(*l); }
