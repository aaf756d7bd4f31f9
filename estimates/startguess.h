// GINITM -- start values of one band from its image: the sky level and noise
// from isolated sky pixels (with "dobkg"), then the flux, radii, position
// angle and centre offset from the moments of the galaxy's pixels.
#pragma once

#include <span>

#include "engine/paramtable.h"

namespace c2d {

struct BandImage {
  std::span<const float> image;
  std::span<float> mask;  // sky pixels the estimate rejects become -2
  long nx = 0, ny = 0;
  float galaxy = 0.0f;    // the galaxy's own mask value
};

// Rewrites the estimated lines of `table` (a line whose step is 0 is fixed
// and kept; the sky line is rewritten by every sky estimate) and, when the sky
// is estimated, `bkgsig`. Galaxy pixels are those of mask value `galaxy` or
// -1; a band without any makes the centroid a division by zero.
void initial_estimates(const BandImage& band, ParamTable& table, float& bkgsig, bool dobkg);

}  // namespace c2d

extern "C" long ginitm_(long* imbf, float* mdpar, long* nx, long* ny, long* mskbf, float* pflag,
                        float* bkgsig);
