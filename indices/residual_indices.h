// Residual indices of one band in circular apertures and annuli about the
// galaxy centre, in units of the half-light radius:
// - RT and RA, the total and the asymmetric residual: half the weighted sum
//   of |res + mirror res| (RT) or |res - mirror res| (RA), each median
//   filtered in a box of 1, 3 or 5 pixels, inside the apertures of radius 1
//   to 10 rhalf, less the same over as many random background pixels as the
//   aperture's weight rounded up, over the galaxy's median-filtered light;
// - AZ2, AZ3, AZ5: the residual of the pixels that exceed their mirror's by
//   2, 3 or 5 sqrt(2) sigma, in the annuli from rhalf to 2..10 rhalf, less
//   the background's such residual scaled to the annulus, over its light;
// - DZ: the residual outside rhalf of the galaxy's pixels whose mirror is not
//   the galaxy's, over the galaxy's light there.
#pragma once

#include <array>

#include "indices/index_frame.h"

namespace c2d {

inline constexpr int kBoxSizes = 3;  // median boxes of 1, 3 and 5 pixels
inline constexpr int kApertures = 10;
inline constexpr int kAnnuli = 9;
inline constexpr int kThresholds = 3;  // 2, 3 and 5 sqrt(2) sigma
inline constexpr std::array<long, kBoxSizes> kBoxSize = {1, 3, 5};
inline constexpr std::array<long, kThresholds> kThresholdSigmas = {2, 3, 5};

struct ResidualIndices {
  std::array<std::array<float, kApertures>, kBoxSizes> rt, ra;
  std::array<std::array<float, kAnnuli>, kThresholds> az;
  float dz;
};

// Every value missing (-99.99).
ResidualIndices missing_residual_indices();

// The indices for the half-light radius rhalf. The background pixels of RT
// and RA are drawn from `draw` (which must have a candidate), box size
// outermost, then aperture, continuing `seed`. An index whose denominator is
// exactly 0, or whose background draw gives up, is -99.99.
ResidualIndices residual_indices(const IndexFrame& frame, float rhalf, const BackgroundDraw& draw, long& seed);

}  // namespace c2d
