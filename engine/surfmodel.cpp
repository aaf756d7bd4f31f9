#include "engine/surfmodel.h"

#include <algorithm>
#include <cmath>

#include "engine/brightness_batch.h"
#include "engine/errors.h"

namespace c2d {
namespace {

// Moves a line of `count` pixels `stride` apart by `frac` of a pixel, toward
// higher indices for frac > 0: each pixel becomes frac of its lower neighbour
// plus (1 - frac) of itself. The first pixel takes nothing from outside and
// what passes the last is dropped, so the light stays on the line.
void shift_line(float* first, long count, long stride, float frac) {
  if (frac == 0.0f || count <= 0) return;
  const float f = std::fabs(frac);
  const float keep = 1.0f - f;
  const long step = frac > 0.0f ? stride : -stride;
  float* v = frac > 0.0f ? first : first + (count - 1) * stride;
  float carried = 0.0f;
  for (long k = 0; k < count; ++k, v += step) {
    const float old = *v;
    *v = f * carried + keep * old;
    carried = old;
  }
}

void check_mesh(long n, long nbox, long osamp, std::span<float> mesh) {
  if (osamp < 1) throw DomainError("osamp = " + std::to_string(osamp) + ": the oversampling must be at least 1");
  if (nbox < 1 || n < nbox || static_cast<long>(mesh.size()) < n * n) {
    throw DomainError("outer mesh of " + std::to_string(n) + " pixels cannot hold a frame " + std::to_string(nbox) +
                      " wide");
  }
}

}  // namespace

ModelState render_outer(const ModelParams& p, long n, long ncore, const RenderControls& c, std::span<float> mesh,
                        BrightnessCount* count) {
  check_mesh(n, c.nbox, c.osamp, mesh);
  const long mid = n / 2;
  const long h = (c.nbox - 1) / 2;
  // The whole pixels of the offset move the centre; the fractions shift below.
  const float xof1 = std::trunc(p.dx);
  const float yof1 = std::trunc(p.dy);
  const float xof2 = p.dx - xof1;
  const float yof2 = p.dy - yof1;
  const float xcen = static_cast<float>(mid) + xof1;
  const float ycen = static_cast<float>(mid) + yof1;
  const ModelState s = model_state(p, 1.0f, xcen, ycen, c.c_abs);

  // Core hole: the bulge the core mesh draws; with "delta" all of it.
  const float recore =
      c.delta ? static_cast<float>(mid)
              : std::min(static_cast<float>(bulge_reach(ncore, c.osamp)) * (1.0f / c.osamp), static_cast<float>(h));
  const float rdcore = static_cast<float>(c.delta ? kDiskCoreDelta : kDiskCore);

  std::fill(mesh.begin(), mesh.begin() + n * n, 0.0f);
  if (s.draw_bulge) {
    const BulgeLaw law(s.bulge, count ? &count->bulge : nullptr);
    walk_rows(mesh, n, mid - h, mid + h, mid - h, mid + h, c.parallel,
              [&](float y, std::span<const float> x, std::span<float> row) {
                const bool hole_row = std::fabs(y - ycen) <= recore;
                sample_row(law, x, y, row, [&](float xk) { return !hole_row || std::fabs(xk - xcen) > recore; });
              });
  }

  // Galaxy box: the data box around the whole-pixel centre.
  const long gx = static_cast<long>(xcen);
  const long gy = static_cast<long>(ycen);
  if (s.draw_disk) {
    const DiskLaw law(s.disk, count ? &count->disk : nullptr);
    walk_rows(mesh, n, gx - h, gx + h, gy - h, gy + h, c.parallel,
              [&](float y, std::span<const float> x, std::span<float> row) {
                const bool hole_row = std::fabs(y - ycen) <= rdcore;
                add_strips(law, x, y, row, [&](float xk) { return !hole_row || std::fabs(xk - xcen) > rdcore; });
              });
  }

  const long ilo = std::max(gx - h, 1L), ihi = std::min(gx + h, n);
  const long jlo = std::max(gy - h, 1L), jhi = std::min(gy + h, n);
  for (long j = jlo; j <= jhi; ++j) shift_line(&mesh[(j - 1) * n + ilo - 1], ihi - ilo + 1, 1, xof2);
  for (long i = ilo; i <= ihi; ++i) shift_line(&mesh[(jlo - 1) * n + i - 1], jhi - jlo + 1, n, yof2);
  return s;
}

}  // namespace c2d

// G2DMOL -- galaxy model outside the core on the outer mesh.
long g2dmol_(float* model, float* par, long* nbox, long* n, long* ncore, long* osamp, short* psftype, float* c_abs) {
  const c2d::RenderControls c{*nbox, *osamp, c2d::is_delta(psftype), *c_abs};
  const auto s = c2d::render_outer(c2d::model_params({par, c2d::kLines * c2d::kFields}), *n, *ncore, c,
                                   {model, static_cast<std::size_t>(*n * *n)});
  c2d::store_records(s);
  return 0;
}

// DSBB -- bulge brightness at (x, ypt of dvbule_).
float dsbb_(float* x) { return c2d::record_bulge(*x); }

// DSBD -- disk light of the one-pixel strip centred on (x, ypt of disk_).
float dsbd_(float* x) { return c2d::record_disk_strip(*x); }

// EXPDIK -- face-on disk brightness at the disk-plane point (xmaj of disk_, l).
float expdik_(float* l) { return c2d::record_disk_face_on(*l); }
