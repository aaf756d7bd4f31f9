// The initial-condition search, and ICFPAM.
#include "fit/search.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "engine/errors.h"
#include "engine/random.h"
#include "fit/likelihood.h"
#include "fit/proposal.h"

namespace c2d {
namespace {

// Rescales band `band`'s model, rendered from `rendered` (tmdpar), so that
// the flux above the sky inside the galaxy region equals `target_flux`; the
// table's LTOT value is scaled by the same factor. Sums run i = 1..nx
// outermost, j inside.
void normalise(int band, ParamTable& table, const ParamTable& rendered, float target_flux, const SearchBand& b,
               long nx, long ny) {
  const float sky = rendered[at(DB, VALUE)];
  float encflx = 0.0f;
  for (long i = 1; i <= nx; ++i)
    for (long j = 1; j <= ny; ++j) {
      const auto p = static_cast<std::size_t>((j - 1) * nx + (i - 1));
      if (in_galaxy_region(b.mask[p], b.galaxy)) encflx = (b.model[p] - sky) + encflx;
    }
  if (encflx == 0.0f)
    throw DomainError("Initial-condition search: the model of band " + std::to_string(band) +
                      " has no flux above the sky in the galaxy region.");
  const float fluxfc = rendered[at(LTOT, VALUE)] / encflx;
  table[at(LTOT, VALUE)] = target_flux * fluxfc;
  // The factor stays in double precision; only the pixel is rounded.
  const double scale = static_cast<double>(target_flux) / static_cast<double>(encflx);
  const std::size_t n = frame_pixels(nx, ny);
  for (std::size_t p = 0; p < n; ++p)
    b.model[p] = static_cast<float>(static_cast<double>(b.model[p] - sky) * scale + sky);
}

// Both PHID and PHIB drawn: the disk takes the bulge's position angle.
void apply_phid_rule(ParamTable& band1, ParamTable& band2) {
  if (band1[at(PHID, STEP)] != 0.0f && band1[at(PHIB, STEP)] != 0.0f) {
    band1[at(PHID, VALUE)] = band1[at(PHIB, VALUE)];
    band2[at(PHID, VALUE)] = band2[at(PHIB, VALUE)];
  }
}

// The best tables become the sampler's start.
void narrow_to_best(ParamTable& band1, ParamTable& band2, const ParamTable& best1,
                    const ParamTable& best2, long nfiltr) {
  band1 = best1;
  for (int r : {LTOT, BT, DB})
    std::copy_n(best2.begin() + at(r, VALUE), kFields, band2.begin() + at(r, VALUE));
  copy_shared_lines(band1, band2);
  const double q = std::pow(static_cast<double>(nfiltr), 1.0 / 12.0);
  for (ParamTable* t : {&band1, &band2}) {
    for (int r = 1; r <= kLines; ++r) {
      (*t)[at(r, CENTRE)] = (*t)[at(r, VALUE)];
      (*t)[at(r, STEP)] = static_cast<float>((*t)[at(r, STEP)] / q);
    }
    (*t)[at(LTOT, HIGH)] = 2.0f * (*t)[at(LTOT, VALUE)];
  }
}

}  // namespace

void draw_table(ParamTable& t, long& seed) {
  for (int r = 1; r <= kLines; ++r) {
    const float u = ran2(seed);
    float value = (u - 0.5f) * t[at(r, STEP)] + t[at(r, CENTRE)];
    if (value < t[at(r, LOW)]) value = t[at(r, LOW)];
    if (value > t[at(r, HIGH)]) value = t[at(r, HIGH)];
    t[at(r, VALUE)] = value;
  }
}

void run_search(ParamTable& band1, ParamTable& band2, long nfiltr,
                const std::array<SearchBand, 2>& bands, long nx, long ny, FitTarget& target,
                LogSink& log, long& seed) {
  const std::size_t n = frame_pixels(nx, ny);
  for (const SearchBand& b : bands)
    if (b.model.size() < n || b.mask.size() < n)
      throw DomainError("Initial-condition search: a buffer is smaller than the frame.");
  const float initf1 = band1[at(LTOT, CENTRE)];
  const float initf2 = band2[at(LTOT, CENTRE)];
  // Below every finite likelihood, so the first finite evaluation is kept.
  float best_like = -std::numeric_limits<float>::infinity();
  bool have_best = false;
  ParamTable best1{}, best2{};
  for (long nicf = 0; nicf < nfiltr; ++nicf) {
    // Each band is rendered from its table as it stands (tmdpar), then rescaled.
    const ParamTable rendered1 = band1, rendered2 = band2;
    target.render_bands(rendered1, rendered2);
    normalise(1, band1, rendered1, initf1, bands[0], nx, ny);
    normalise(2, band2, rendered2, initf2, bands[1], nx, ny);
    const float like = target.likelihood(band1, band2);
    write_record(log, Record::Search, nicf, 0, like, band1, band2);
    if (best_like < like) {
      best1 = band1;
      best2 = band2;
      best_like = like;
      have_best = true;
    }
    draw_table(band1, seed);
    draw_table(band2, seed);
    band1[at(LTOT, VALUE)] = initf1;
    band2[at(LTOT, VALUE)] = initf2;
    copy_shared_lines(band1, band2);
    apply_phid_rule(band1, band2);
  }
  if (!have_best)
    throw DomainError("Initial-condition search: no evaluation of the " + std::to_string(nfiltr) +
                      " made has a finite likelihood.");
  narrow_to_best(band1, band2, best1, best2, nfiltr);
}

}  // namespace c2d

// ICFPAM -- draw new values for the twelve lines of one parameter table.
extern "C" long icfpam_(float* table, long* seed) {
  c2d::ParamTable t{};
  std::copy_n(table, t.size(), t.begin());
  c2d::draw_table(t, *seed);
  std::copy(t.begin(), t.end(), table);
  return 0;
}
