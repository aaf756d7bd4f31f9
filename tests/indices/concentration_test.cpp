#include "indices/concentration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "engine/random.h"
#include "index_band.h"

namespace {

using c2d::kMissing;
using c2d::test::TestBand;

long started_seed() {
  long seed = -9;
  c2d::ran2(seed);
  return seed;
}

std::array<c2d::ConcentrationPass, c2d::kPasses> passes(TestBand& band, long& seed) {
  const c2d::IndexFrame f = c2d::mirror_band(band.view());
  const c2d::BackgroundDraw draw(f);
  return c2d::concentration_asymmetry(f, draw, seed);
}

TEST(Concentration, UniformDiskAgainstACountOfPixelsInTheScaledCircle) {
  // All target pixels bright and equally bright: mxx = myy = mean dx^2,
  // mxy = 0, so the ellipses are circles d^2 m <= s^2, and C_k is the count
  // inside d^2 m / s^2 <= 0.1 k over the count inside d^2 m / s^2 <= 1.
  for (double radius : {5.0, 9.5, 12.0}) {
    TestBand band(41, 41);
    band.disc(21, 21, radius, 1.0f, 10.0f);
    double sum = 0, n = 0;
    for (long i = 1; i <= 41; ++i) {
      for (long j = 1; j <= 41; ++j) {
        if (band.mask[band.p(i, j)] == 1.0f) sum += (i - 21) * (i - 21), ++n;
      }
    }
    const double m = sum / n;
    auto inside = [&](double limit) {
      long count = 0;
      for (long i = 1; i <= 41; ++i) {
        for (long j = 1; j <= 41; ++j) {
          const double d2 = (i - 21) * (i - 21) + (j - 21) * (j - 21);
          count += band.mask[band.p(i, j)] == 1.0f && d2 * m <= limit;
        }
      }
      return count;
    };
    long scale = 0;
    for (long s = 0; s <= 41; ++s) {
      if (inside(static_cast<double>(s * s)) < n) scale = s;
    }
    long seed = started_seed();
    const auto out = passes(band, seed);
    for (int k = 0; k < c2d::kPasses; ++k) {
      const double s2 = static_cast<double>(scale * scale);
      const double expected = static_cast<double>(inside(0.1 * (k + 1) * s2)) / static_cast<double>(inside(s2));
      EXPECT_NEAR(out[k].c, expected, 1e-6) << radius << " " << k;
    }
  }
}

// A point-symmetric galaxy about the centre (21, 21) of a 41 by 41 frame on a
// noisy sky: nothing of the galaxy differs from its mirror.
TestBand symmetric_galaxy() {
  TestBand band(41, 41);
  std::mt19937 gen(3);
  std::normal_distribution<float> noise(0.0f, 1.0f);
  for (float& v : band.in) v += noise(gen);
  band.disc(21, 21, 8.0, 1.0f, 0.0f);
  for (long i = 1; i <= 41; ++i) {
    for (long j = 1; j <= 41; ++j) {
      const long dx = i - 21, dy = j - 21;
      if (band.mask[band.p(i, j)] == 1.0f) band.in[band.p(i, j)] = 10.0f + 100.0f / (1 + dx * dx + 2 * dy * dy + dx * dy);
    }
  }
  return band;
}

TEST(Asymmetry, SymmetricGalaxyHasMinusTheBackgroundAsymmetry) {
  TestBand band = symmetric_galaxy();
  long seed = started_seed();
  const auto out = passes(band, seed);
  for (const c2d::ConcentrationPass& p : out) {
    EXPECT_GT(p.background, 0.0f);
    EXPECT_EQ(p.a, -p.background);
  }
  // The sky pixels are drawn anew in each pass.
  EXPECT_NE(out[0].background, out[1].background);
}

TEST(Asymmetry, ExcessOnOneBrightPixel) {
  // The pixel and its mirror each differ by X: A = 0.5 (2 X) / sum = X / sum,
  // with a flat sky, whose background asymmetry is 0.
  constexpr float kExcess = 37.0f;
  TestBand band = symmetric_galaxy();
  for (std::size_t p = 0; p < band.in.size(); ++p) {
    if (band.mask[p] == 0.0f) band.in[p] = 10.0f;
  }
  band.in[band.p(23, 20)] += kExcess;
  double light = 0;
  for (std::size_t p = 0; p < band.in.size(); ++p) {
    if (band.mask[p] == 1.0f && band.in[p] >= 11.5f) light += band.in[p] - 10.0f;
  }
  long seed = started_seed();
  for (const c2d::ConcentrationPass& p : passes(band, seed)) {
    EXPECT_EQ(p.background, 0.0f);
    EXPECT_NEAR(p.a, kExcess / light, 1e-6);
  }
}

TEST(ConcentrationAsymmetry, EdgeCasesOfTheMask) {
  struct Case {
    const char* name;
    float fill;    // the mask everywhere but an excluded corner
    float galaxy;  // pflag
    bool c_computed;
  };
  const Case cases[] = {
      {"none mask", -1.0f, 0.0f, false},  // no target pixel
      {"symmetrised, galaxy an object", -1.0f, 5.0f, false},
      {"symmetrised, galaxy -1", -1.0f, -1.0f, true},  // no sky pixel for the background
      {"galaxy value -2", 0.0f, -2.0f, false},          // an excluded pixel is nobody's
  };
  for (const Case& c : cases) {
    TestBand band(21, 21, 10.0f, c.fill);
    band.disc(11, 11, 4.0, c.fill, 50.0f);
    band.mask[band.p(1, 1)] = -2.0f;
    band.galaxy = c.galaxy;
    long seed = started_seed();
    const long before = seed;
    for (const c2d::ConcentrationPass& p : passes(band, seed)) {
      EXPECT_EQ(p.c != kMissing, c.c_computed) << c.name;
      EXPECT_EQ(p.a, kMissing) << c.name;
      EXPECT_EQ(p.background, kMissing) << c.name;
    }
    EXPECT_EQ(seed, before) << c.name;
  }
}

// A 101 by 101 frame whose only sky pair is (10, 20) and its mirror (92, 82);
// every other pixel counts with the galaxy (-1), and the galaxy is a uniform
// disc of radius 10 (317 bright pixels, 20 above the sky). The background
// step proposes pixels anywhere in the frame and takes one of the pair about
// every 5100 attempts: some 1.6 million attempts per pass, more than the
// 1000 x 317 + 10^6 attempts the draw once allowed in all.
TEST(Asymmetry, OneSkyPairIsFoundHoweverRarelyItIsProposed) {
  constexpr long kN = 101;
  TestBand band(kN, kN, 10.0f, -1.0f);
  band.disc(51, 51, 10.0, 1.0f, 20.0f);
  band.mask[band.p(10, 20)] = band.mask[band.p(92, 82)] = 0.0f;
  band.in[band.p(10, 20)] = 13.0f;  // each differs from its mirror by 3
  long n = 0;
  for (float m : band.mask) n += m == 1.0f;
  ASSERT_EQ(n, 317);

  // Hand-worked: whichever pixels of the pair are drawn, the summed
  // |pixel - mirror| is 3 n, so the background asymmetry is 0.5 (3 n) / (20 n)
  // in every pass; the disc is point-symmetric, so A is minus that.
  long seed = started_seed();
  const auto out = passes(band, seed);
  for (const c2d::ConcentrationPass& p : out) {
    EXPECT_EQ(p.background, 0.5f * (3.0f * n) / (20.0f * n));
    EXPECT_EQ(p.a, -p.background);
  }

  // A plain loop without a cap, from the same generator state (the seed
  // restarts the shuffle table), makes the same draws: two deviates per
  // attempt, column and row the nearest integers of u 101 (0 counting as 1),
  // until n pixels of the pair are taken, pass after pass.
  long ref = started_seed(), most = 0;
  auto coordinate = [&] {
    const long k = static_cast<long>(static_cast<double>(c2d::ran2(ref) * static_cast<float>(kN)) + 0.5);
    return k == 0 ? 1 : k;
  };
  for (int pass = 0; pass < c2d::kPasses; ++pass) {
    long attempts = 0;
    for (long taken = 0; taken < n; ++attempts) {
      const long x = coordinate(), y = coordinate();
      taken += (x == 10 && y == 20) || (x == 92 && y == 82);
    }
    most = std::max(most, attempts);
  }
  EXPECT_EQ(seed, ref);
  EXPECT_GT(most, 1000 * n + 1000000);
}

TEST(Concentration, OneCentralBrightPixelGivesOne) {
  // Moments 0, every size holds every target pixel, no size qualifies: the
  // scale is 0 and both ellipses hold every target pixel.
  TestBand band(21, 21);
  band.disc(11, 11, 3.0, 1.0f, 1.0f);  // faint: below 1.5 sigma
  band.in[band.p(11, 11)] += 20.0f;
  long seed = started_seed();
  for (const c2d::ConcentrationPass& p : passes(band, seed)) EXPECT_EQ(p.c, 1.0f);
}

TEST(EllipseScale, BisectionOfSortedFormsEqualsEveryPass) {
  std::mt19937 gen(17);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const float codes[] = {-2.0f, -1.0f, 0.0f, 1.0f, 1.0f, 1.0f, 7.0f};
  for (int trial = 0; trial < 40; ++trial) {
    const long nx = 8 + trial % 17, ny = 5 + (trial * 7) % 23;
    TestBand band(nx, ny);
    band.set(c2d::DX, 4.0f * unit(gen) - 2.0f);
    band.set(c2d::DY, 4.0f * unit(gen) - 2.0f);
    for (std::size_t p = 0; p < band.in.size(); ++p) {
      band.in[p] = 10.0f + 5.0f * unit(gen) * unit(gen);
      band.mask[p] = codes[gen() % std::size(codes)];
    }
    const c2d::IndexFrame f = c2d::mirror_band(band.view());
    c2d::Moments m = c2d::bright_moments(f);
    EXPECT_EQ(c2d::ellipse_scale(f, m), c2d::ellipse_scale_by_passes(f, m)) << trial;
    // Any form, hyperbolas and degenerate ones included.
    m = {8.0f * unit(gen) - 2.0f, 8.0f * unit(gen) - 2.0f, 4.0f * unit(gen) - 2.0f,
         static_cast<long>(gen() % (nx * ny))};
    EXPECT_EQ(c2d::ellipse_scale(f, m), c2d::ellipse_scale_by_passes(f, m)) << trial;
  }
}

}  // namespace
