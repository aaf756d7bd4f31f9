// The initial-condition search and what the search and the sampler score.
//
// ICFPAM -- draw new values for the twelve lines of one parameter table.
#pragma once

#include <array>
#include <span>

#include "engine/paramtable.h"
#include "fit/fitlog.h"

namespace c2d {

// What a fit scores: the model chain and the likelihood of both bands. The
// driver implements it over the model chain (render) and c2d::likelihood of
// fit/likelihood.h on the fitted data, model buffers, masks, galaxy values,
// background sigmas and sigma images (likelihood); a unit test may put any
// target behind it. The search and the
// sampler call it in a fixed order and draw their random numbers around it,
// so a target that draws none leaves the draw sequence unchanged.
class FitTarget {
 public:
  virtual ~FitTarget() = default;
  // Renders band `band` (1 or 2) from `table` (value fields) into that band's
  // model buffer, the buffer the search rescales (SearchBand::model).
  virtual void render(int band, const ParamTable& table) = 0;
  // Renders band 1 from band1 and band 2 from band2. The bands share nothing
  // until the likelihood, so a target may render them side by side.
  virtual void render_bands(const ParamTable& band1, const ParamTable& band2) {
    render(1, band1);
    render(2, band2);
  }
  // The log-likelihood of both bands with the model buffers as they now
  // stand; the CCD noise model takes its sky levels from the DB value fields
  // of band1 and band2.
  virtual float likelihood(const ParamTable& band1, const ParamTable& band2) = 0;
};

// One band as the search's flux normalisation sees it: nx by ny reals each.
struct SearchBand {
  std::span<float> model;  // the band's model buffer, which FitTarget::render fills
  std::span<const float> mask;
  float galaxy = 0.0f;  // pflag
};

// The search: nfiltr evaluations (the start tables first, then the draws),
// each rendered with LTOT = the flux target (the LTOT centre) and rescaled to
// it over the galaxy region, scored, logged as an "F" record; the best tables
// (strictly higher likelihood; the first finite one always qualifies) become
// the sampler's start: centre = value, step / nfiltr^(1/12), LTOT high =
// 2 x LTOT value. Draws 24 uniforms per evaluation from `seed`. On return the
// model buffers hold the last evaluation's models.
// No finite likelihood in nfiltr >= 1 evaluations, or a band with no model
// flux above the sky in its galaxy region: DomainError.
void run_search(ParamTable& band1, ParamTable& band2, long nfiltr,
                const std::array<SearchBand, 2>& bands, long nx, long ny, FitTarget& target,
                LogSink& log, long& seed);

// One search draw: for lines 1..12, value = (u - 0.5) step + centre, clamped
// to low, then to high. A uniform is drawn for every line, step 0 included.
void draw_table(ParamTable& table, long& seed);

}  // namespace c2d

extern "C" long icfpam_(float* table, long* seed);
