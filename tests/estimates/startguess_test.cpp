#include "estimates/startguess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using c2d::at;
using c2d::ParamTable;

struct Frame {
  long nx, ny;
  std::vector<float> image, mask;
  float galaxy = 0.0f;
  Frame(long w, long h, float sky, float code)
      : nx(w), ny(h), image(static_cast<std::size_t>(w * h), sky), mask(static_cast<std::size_t>(w * h), code) {}
  float& px(long x, long y) { return image[static_cast<std::size_t>((y - 1) * nx + x - 1)]; }
  float& m(long x, long y) { return mask[static_cast<std::size_t>((y - 1) * nx + x - 1)]; }
  c2d::BandImage band() { return {image, mask, nx, ny, galaxy}; }
};

// Every line free (step 1) with limits -1 .. 1 around value 0.
ParamTable free_table() {
  ParamTable t{};
  for (int r = 1; r <= c2d::kLines; ++r) {
    t[at(r, c2d::LOW)] = -1.0f;
    t[at(r, c2d::HIGH)] = 1.0f;
    t[at(r, c2d::STEP)] = 1.0f;
  }
  return t;
}

std::array<float, 5> line(const ParamTable& t, int r) {
  return {t[at(r, 1)], t[at(r, 2)], t[at(r, 3)], t[at(r, 4)], t[at(r, 5)]};
}

// Elliptical Gaussian whose major axis points `angle` degrees from +y towards +x.
void add_gaussian(Frame& f, double cx, double cy, double angle, double amplitude) {
  const double a = angle * M_PI / 180.0, major = 6.0, minor = 2.5;
  for (long x = 1; x <= f.nx; ++x) {
    for (long y = 1; y <= f.ny; ++y) {
      const double dx = x - cx, dy = y - cy;
      const double u = dx * std::sin(a) + dy * std::cos(a), v = dx * std::cos(a) - dy * std::sin(a);
      f.px(x, y) += static_cast<float>(amplitude * std::exp(-0.5 * (u * u / (major * major) + v * v / (minor * minor))));
    }
  }
}

double angle_distance(double a, double b) {
  const double d = std::fmod(std::fabs(a - b), 180.0);
  return std::min(d, 180.0 - d);
}

TEST(InitialEstimates, FluxLineAtTheFaintLimit) {
  struct Case {
    float flux;
    long n;
    std::array<float, 5> ltot;
  };
  const Case cases[] = {
      {749.0f, 40, {375, 375, 1, 1500, 750}},
      {750.0f, 40, {750, 750, 1, 1500, 1600}},
      {750.0f, 30, {750, 750, 1, 1500, 1500}},
      {2000.0f, 50, {2000, 2000, 1, 4000, 2500}},
  };
  for (const Case& c : cases) {
    Frame f(c.n, c.n, 0.0f, -1.0f);
    f.px(10, 12) = c.flux;
    ParamTable t = free_table();
    float bkgsig = 3.0f;
    c2d::initial_estimates(f.band(), t, bkgsig, false);
    EXPECT_EQ(line(t, c2d::LTOT), c.ltot) << c.flux << " on " << c.n;
    EXPECT_EQ(bkgsig, 3.0f);
  }
}

TEST(InitialEstimates, CentreOffsetsForOddAndEvenSizes) {
  for (const auto& [nx, ny, dx, dy] : {std::array<long, 4>{100, 101, -20, -11}, {101, 100, -21, -10}}) {
    Frame f(nx, ny, 0.0f, -1.0f);
    f.px(30, 40) = 900.0f;
    ParamTable t = free_table();
    float bkgsig = 0.0f;
    c2d::initial_estimates(f.band(), t, bkgsig, false);
    const auto fx = static_cast<float>(dx), fy = static_cast<float>(dy);
    EXPECT_EQ(line(t, c2d::DX), (std::array<float, 5>{fx, fx, fx - 1, fx + 1, 1}));
    EXPECT_EQ(line(t, c2d::DY), (std::array<float, 5>{fy, fy, fy - 1, fy + 1, 1}));
    // A single pixel has no extent: F > 0 still writes the radii (0) and angle (0).
    EXPECT_EQ(line(t, c2d::RE), (std::array<float, 5>{0, 0, 0, 0, 0}));
  }
}

TEST(InitialEstimates, FixedLinesKeepAllFields) {
  Frame f(41, 41, 0.0f, -1.0f);
  add_gaussian(f, 19.0, 23.0, 30.0, 100.0);
  ParamTable t = free_table();
  for (int r : {c2d::LTOT, c2d::RE, c2d::PHIB, c2d::DX, c2d::DY}) {
    t[at(r, c2d::VALUE)] = 4.0f;
    t[at(r, c2d::STEP)] = 0.0f;
  }
  const ParamTable before = t;
  float bkgsig = 0.0f;
  c2d::initial_estimates(f.band(), t, bkgsig, false);
  for (int r : {c2d::LTOT, c2d::RE, c2d::PHIB, c2d::DX, c2d::DY, c2d::BT, c2d::E, c2d::I, c2d::NB}) {
    EXPECT_EQ(line(t, r), line(before, r)) << r;
  }
  EXPECT_NE(line(t, c2d::RD), line(before, c2d::RD));
  EXPECT_EQ(t[at(c2d::PHID, c2d::STEP)], 60.0f);
}

TEST(InitialEstimates, AngleOfEllipticalGaussians) {
  // Off-grid centres: the cross moment is never exactly 0.
  for (const double angle : {0.0, 30.0, 90.0, 135.0}) {
    Frame f(61, 61, 0.0f, -1.0f);
    add_gaussian(f, 31.3, 30.6, angle, 50.0);
    ParamTable t = free_table();
    float bkgsig = 0.0f;
    c2d::initial_estimates(f.band(), t, bkgsig, false);
    const float phib = t[at(c2d::PHIB, c2d::VALUE)];
    EXPECT_GE(phib, 0.0f);
    EXPECT_LT(phib, 180.0f);
    EXPECT_LT(angle_distance(phib, angle), 0.5) << angle << " gave " << phib;
    EXPECT_EQ(t[at(c2d::PHID, c2d::VALUE)], phib);
    EXPECT_EQ(t[at(c2d::PHIB, c2d::STEP)], 60.0f);
  }
}

TEST(InitialEstimates, AngleWithoutCrossMoment) {
  // A plus sign elongated along y: ixy = 0 and ixx < iyy gives 90; a square
  // plus sign: ixx = iyy gives 0.
  for (const auto& [arm, expected] : {std::pair{4L, 90.0f}, std::pair{2L, 0.0f}}) {
    Frame f(21, 21, 0.0f, -1.0f);
    for (long k = -2; k <= 2; ++k) f.px(11 + k, 11) = 10.0f;
    for (long k = -arm; k <= arm; ++k) f.px(11, 11 + k) = 10.0f;
    ParamTable t = free_table();
    float bkgsig = 0.0f;
    c2d::initial_estimates(f.band(), t, bkgsig, false);
    EXPECT_EQ(t[at(c2d::PHIB, c2d::VALUE)], expected);
  }
}

TEST(InitialEstimates, RadiusIsTwiceTheMeanRadius) {
  // Four equal pixels at distance 3 from their centroid: ir1 = 6.
  Frame f(21, 21, 0.0f, -1.0f);
  f.px(8, 11) = f.px(14, 11) = f.px(11, 8) = f.px(11, 14) = 5.0f;
  ParamTable t = free_table();
  float bkgsig = 0.0f;
  c2d::initial_estimates(f.band(), t, bkgsig, false);
  EXPECT_EQ(line(t, c2d::RE), (std::array<float, 5>{3, 3, 0, 6, 6}));
  EXPECT_EQ(line(t, c2d::RD), (std::array<float, 5>{3, 3, 0, 6, 6}));
}

TEST(InitialEstimates, NonPositiveFluxKeepsRadiiAndAngles) {
  Frame f(21, 21, 10.0f, -1.0f);  // everything at the sky of the table
  f.px(5, 5) = 4.0f;
  f.px(15, 15) = 12.0f;
  ParamTable t = free_table();
  t[at(c2d::DB, c2d::VALUE)] = 10.0f;
  const ParamTable before = t;
  float bkgsig = 0.0f;
  c2d::initial_estimates(f.band(), t, bkgsig, false);
  for (int r : {c2d::RE, c2d::RD, c2d::PHIB, c2d::PHID}) EXPECT_EQ(line(t, r), line(before, r)) << r;
  EXPECT_EQ(line(t, c2d::LTOT), (std::array<float, 5>{375, 375, 1, 1500, 750}));
}

TEST(InitialEstimates, SkyEstimateRewritesTheSkyLineAndMask) {
  Frame f(101, 101, 100.0f, 0.0f);
  std::mt19937 gen(17);
  std::normal_distribution<float> noise(0.0f, 5.0f);
  for (float& v : f.image) v += noise(gen);
  add_gaussian(f, 56.0, 47.0, 30.0, 400.0);
  f.galaxy = 3.0f;
  for (long x = 41; x <= 71; ++x) {
    for (long y = 32; y <= 62; ++y) f.m(x, y) = 3.0f;
  }
  f.px(90, 10) = 1.0e5f;  // a hot sky pixel
  ParamTable t = free_table();
  t[at(c2d::DB, c2d::LOW)] = -20.0f;
  t[at(c2d::DB, c2d::HIGH)] = 20.0f;
  t[at(c2d::DB, c2d::STEP)] = 0.0f;  // the sky estimate writes the sky line all the same
  float bkgsig = 0.0f;
  c2d::initial_estimates(f.band(), t, bkgsig, true);
  const float sky = t[at(c2d::DB, c2d::VALUE)];
  EXPECT_NEAR(sky, 100.0f, 0.2f);
  EXPECT_NEAR(bkgsig, 5.0f, 0.15f);
  EXPECT_EQ(line(t, c2d::DB), (std::array<float, 5>{sky, sky, sky - 20, sky + 20, 0}));
  EXPECT_EQ(f.m(90, 10), -2.0f);
  EXPECT_NEAR(t[at(c2d::DX, c2d::VALUE)], 5.0f, 0.1f);
  EXPECT_NEAR(t[at(c2d::DY, c2d::VALUE)], -4.0f, 0.1f);
  EXPECT_LT(angle_distance(t[at(c2d::PHIB, c2d::VALUE)], 30.0), 2.0);
  const double flux = 400.0 * 2 * M_PI * 6.0 * 2.5;
  EXPECT_NEAR(t[at(c2d::LTOT, c2d::VALUE)], flux, 0.02 * flux);
}

TEST(InitialEstimates, WithoutSkyEstimateThresholdsComeFromThisBandsSky) {
  // A bright core of 9 pixels and a faint wing to the right. With sky pixels
  // of sigma 1 the 10-sigma pass sees only the core; without sky pixels every
  // galaxy pixel counts and the wing pulls the centroid.
  for (const bool with_sky : {true, false}) {
    Frame f(41, 41, 0.0f, -1.0f);
    f.galaxy = 5.0f;  // the sky pixels are not the galaxy's
    if (with_sky) {
      for (long x = 1; x <= 41; ++x) {
        for (long y = 1; y <= 5; ++y) {
          f.m(x, y) = 0.0f;
          f.px(x, y) = ((x + y) % 2 == 0) ? 1.0f : -1.0f;
        }
      }
    }
    for (long x = 20; x <= 22; ++x) {
      for (long y = 20; y <= 22; ++y) f.px(x, y) = 100.0f;
    }
    for (long x = 25; x <= 35; ++x) f.px(x, 21) = 5.0f;
    ParamTable t = free_table();
    float bkgsig = 0.0f;
    c2d::initial_estimates(f.band(), t, bkgsig, false);
    const float dx = t[at(c2d::DX, c2d::VALUE)];  // centre column 21
    if (with_sky) {
      EXPECT_EQ(dx, 0.0f);
    } else {
      EXPECT_NEAR(dx, (55.0f * 9.0f) / 955.0f, 1e-4f);  // the wing's 55 at offset 9 on average
    }
  }
}

TEST(InitialEstimates, FaintCentroidUsesEveryGalaxyPixelWithNegativeWeights) {
  // Sky pixels of sigma 1; fewer than 8 galaxy pixels reach 3 sigma, so the
  // centroid takes every galaxy pixel, including those below the sky.
  Frame f(31, 31, 0.0f, -1.0f);
  f.galaxy = 5.0f;
  for (long x = 1; x <= 31; ++x) {
    f.m(x, 1) = 0.0f;
    f.px(x, 1) = (x % 2 == 0) ? 1.0f : -1.0f;
  }
  f.px(10, 16) = 20.0f;  // above 3 sigma
  f.px(20, 16) = 2.0f;   // below
  f.px(16, 25) = -4.0f;  // below the sky
  ParamTable t = free_table();
  float bkgsig = 0.0f;
  c2d::initial_estimates(f.band(), t, bkgsig, false);
  const float sum = 20.0f + 2.0f - 4.0f;
  EXPECT_NEAR(t[at(c2d::DX, c2d::VALUE)], (10 * 20.0f + 20 * 2.0f - 16 * 4.0f) / sum - 16.0f, 1e-4f);
  EXPECT_NEAR(t[at(c2d::DY, c2d::VALUE)], (16 * 20.0f + 16 * 2.0f - 25 * 4.0f) / sum - 16.0f, 1e-4f);
}

}  // namespace
