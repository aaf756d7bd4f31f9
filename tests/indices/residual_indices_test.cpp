#include "indices/residual_indices.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/random.h"
#include "index_band.h"

namespace {

using c2d::kMissing;
using c2d::test::TestBand;

// Weights written out again in double precision from their definitions.
double aperture_w(double r, double radius) { return std::clamp(radius + 0.5 - r, 0.0, 1.0); }
double annulus_w(double r, double rhalf, double rout) {
  double w = 0;
  if (rhalf < r && r <= rout - 0.5) w = 1;
  if (rout - 0.5 < r && r < rout + 0.5) w = rout + 0.5 - r;
  if (rhalf < r && r < rhalf + 0.5) w = r - rhalf + 0.5;
  return w;
}

long started_seed() {
  long seed = -5;
  c2d::ran2(seed);
  return seed;
}

// A flat galaxy of light L per pixel (mask 1) inside radius `galaxy_radius`
// of the centre of an n by n frame, walled off from the sky (mask 0, residual
// 0) by a ring of another object (7) two pixels wide, so that no 5 by 5 box
// mixes galaxy and sky.
TestBand walled_galaxy(long n, double galaxy_radius, float light) {
  TestBand band(n, n);
  const long c = (n + 1) / 2;
  band.disc(c, c, galaxy_radius + 2.0, 7.0f, 0.0f);
  band.disc(c, c, galaxy_radius, 1.0f, light);
  return band;
}

c2d::ResidualIndices measure(TestBand& band, float rhalf, long& seed) {
  const c2d::IndexFrame f = c2d::mirror_band(band.view());
  const c2d::BackgroundDraw draw(f);
  return c2d::residual_indices(f, rhalf, draw, seed);
}

TEST(ResidualIndices, ConstantResidualOnASymmetricGalaxy) {
  // A residual c on the galaxy and b on the sky. The apertures (up to 15.5
  // pixels) and their boxes lie inside the galaxy, so every median is L, 2c
  // or 0 there, and 0, 2b or 0 on the sky: with S the aperture's weight,
  // RT = (c S - b ceil(S)) / (L S) for every box size, and RA = 0.
  constexpr float kLight = 50.0f, kResidual = 3.0f, kSky = 0.5f;
  TestBand band = walled_galaxy(45, 18.0, kLight);
  for (std::size_t p = 0; p < band.res.size(); ++p) {
    if (band.mask[p] == 1.0f) band.res[p] = kResidual;
    if (band.mask[p] == 0.0f) band.res[p] = kSky;
  }
  long seed = started_seed();
  const c2d::ResidualIndices r = measure(band, 1.5f, seed);
  for (int k = 0; k < c2d::kApertures; ++k) {
    double weight = 0;
    for (long i = 1; i <= 45; ++i) {
      for (long j = 1; j <= 45; ++j) {
        if (band.mask[band.p(i, j)] == 1.0f) weight += aperture_w(std::hypot(i - 23, j - 23), 1.5 * (k + 1));
      }
    }
    const double expected = (kResidual * weight - kSky * std::ceil(weight)) / (kLight * weight);
    for (int b = 0; b < c2d::kBoxSizes; ++b) {
      EXPECT_NEAR(r.rt[b][k], expected, 1e-6) << b << " " << k;
      EXPECT_EQ(r.ra[b][k], 0.0f) << b << " " << k;
    }
  }
  // Equal to its mirror, the residual never counts for AZ; the mask is symmetric.
  for (const auto& line : r.az) {
    for (float v : line) EXPECT_EQ(v, 0.0f);
  }
  EXPECT_EQ(r.dz, 0.0f);
}

TEST(ResidualIndices, SpikeCountsInTheAnnuliThatReachIt) {
  // rhalf = 2, sigma 1: a residual a at offset (3, 5), r = sqrt(34) = 5.831,
  // has weight 0 in annulus 1 (out to 4), 6.5 - r = 0.669 in annulus 2 (out
  // to 6) and 1 beyond. AZ(k) = w_k a / (L sum of w_k over the annulus).
  constexpr float kLight = 20.0f;
  const double r = std::sqrt(34.0);
  for (float a : {8.0f, 5.0f}) {  // above 5 sqrt(2) = 7.07; between 3 sqrt(2) and 5 sqrt(2)
    TestBand band = walled_galaxy(61, 23.0, kLight);
    band.res[band.p(31 + 3, 31 + 5)] = a;
    long seed = started_seed();
    const c2d::ResidualIndices x = measure(band, 2.0f, seed);
    for (int k = 0; k < c2d::kAnnuli; ++k) {
      const double rout = 2.0 * (k + 2);
      double area = 0;
      for (long i = 1; i <= 61; ++i) {
        for (long j = 1; j <= 61; ++j) {
          if (band.mask[band.p(i, j)] == 1.0f) area += annulus_w(std::hypot(i - 31, j - 31), 2.0, rout);
        }
      }
      const double expected = annulus_w(r, 2.0, rout) * a / (kLight * area);
      EXPECT_NEAR(x.az[0][k], expected, 1e-6 + 1e-5 * expected) << a << " " << k;
      EXPECT_NEAR(x.az[1][k], expected, 1e-6 + 1e-5 * expected) << a << " " << k;
      EXPECT_NEAR(x.az[2][k], a > 7.1f ? expected : 0.0, 1e-6 + 1e-5 * expected) << a << " " << k;
    }
    EXPECT_EQ(x.az[0][0], 0.0f);
    EXPECT_GT(x.az[0][1], 0.0f);
  }
}

TEST(ResidualIndices, BackgroundAboveThresholdIsScaledToTheAnnulus) {
  // One sky pair whose residual exceeds its mirror's: the background term
  // (rawaza / bkgaza) bkgaz is subtracted from every annulus alike.
  constexpr float kLight = 20.0f;
  TestBand band = walled_galaxy(61, 23.0, kLight);
  band.res[band.p(2, 3)] = 10.0f;
  long seed = started_seed();
  const c2d::ResidualIndices x = measure(band, 2.0f, seed);
  double sky_pairs = 0;
  for (float m : band.mask) sky_pairs += m == 0.0f;
  for (int k = 0; k < c2d::kAnnuli; ++k) {
    double area = 0;
    for (long i = 1; i <= 61; ++i) {
      for (long j = 1; j <= 61; ++j) {
        if (band.mask[band.p(i, j)] == 1.0f) area += annulus_w(std::hypot(i - 31, j - 31), 2.0, 2.0 * (k + 2));
      }
    }
    const double expected = -(area / sky_pairs) * 10.0 / (kLight * area);
    for (int t = 0; t < c2d::kThresholds; ++t) EXPECT_NEAR(x.az[t][k], expected, 1e-5 * std::fabs(expected));
  }
}

TEST(ResidualIndices, OuterResidualOfGalaxyPixelsWhoseMirrorIsSky) {
  // rhalf = 2 on a 21 by 21 frame, centre (11, 11), galaxy (1) within 6.
  constexpr float kLight = 30.0f;
  TestBand band(21, 21);
  band.disc(11, 11, 6.0, 1.0f, kLight);
  band.mask[band.p(10, 11)] = 0.0f;  // (12, 11), r = 1, inside rhalf: weight 0
  band.res[band.p(12, 11)] = 7.0f;
  band.mask[band.p(9, 10)] = 0.0f;  // (13, 12), r = 2.236: weight 0.736
  band.res[band.p(13, 12)] = 2.0f;
  band.mask[band.p(19, 11)] = 1.0f;  // r = 8, mirror (3, 11) sky: weight 1
  band.in[band.p(19, 11)] += kLight;
  band.res[band.p(19, 11)] = 4.0f;
  band.res[band.p(11, 14)] = 50.0f;  // a galaxy pixel whose mirror is the galaxy's
  long seed = started_seed();
  const c2d::ResidualIndices x = measure(band, 2.0f, seed);
  double light = 0;
  for (long i = 1; i <= 21; ++i) {
    for (long j = 1; j <= 21; ++j) {
      if (band.mask[band.p(i, j)] != 1.0f) continue;
      const double r = std::hypot(i - 11, j - 11);
      light += (r <= 2 ? 0 : std::min(r - 2 + 0.5, 1.0)) * kLight;
    }
  }
  const double w = std::sqrt(5.0) - 2 + 0.5;
  EXPECT_NEAR(x.dz, (4.0 + w * 2.0) / light, 1e-6);

  // Galaxy value -2: excluded pixels are nobody's, so DZ has no pixel.
  band.galaxy = -2.0f;
  band.mask[band.p(1, 1)] = -2.0f;
  EXPECT_EQ(measure(band, 2.0f, seed).dz, kMissing);
}

TEST(ResidualIndices, RhalfZeroWeighsTheCentreByHalf) {
  // Only the centre has weight (0.5) in every aperture: each draws one
  // background pixel. RT of box 1 is (0.5 |2 res| - 0.5 |bkg sum|) / (0.5 L).
  TestBand band(11, 11);
  band.disc(6, 6, 2.0, 1.0f, 40.0f);
  band.res[band.p(6, 6)] = 4.0f;
  long seed = started_seed();
  const c2d::ResidualIndices x = measure(band, 0.0f, seed);
  for (int k = 0; k < c2d::kApertures; ++k) {
    EXPECT_FLOAT_EQ(x.rt[0][k], 4.0f / 40.0f);
    EXPECT_EQ(x.ra[0][k], 0.0f);
  }
}

TEST(ResidualIndices, ZeroLightIsMissingNotADivision) {
  // A galaxy at the sky level: every denominator is exactly 0.
  TestBand band(21, 21);
  band.disc(11, 11, 5.0, 1.0f, 0.0f);
  long seed = started_seed();
  const c2d::ResidualIndices x = measure(band, 2.0f, seed);
  for (int b = 0; b < c2d::kBoxSizes; ++b) {
    for (int k = 0; k < c2d::kApertures; ++k) EXPECT_EQ(x.rt[b][k], kMissing);
  }
  for (const auto& line : x.az) {
    for (float v : line) EXPECT_EQ(v, kMissing);
  }
  EXPECT_EQ(x.dz, kMissing);
}

}  // namespace
