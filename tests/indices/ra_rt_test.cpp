/*
 * Checks rart and write_index_lines. From one band view and a seeded generator state, rart derives
 * the half-light radius, RT and RA residual indices for boxes 1, 3 and 5, AZ and DZ, and four
 * concentration and asymmetry passes; write_index_lines logs these as fifteen lines. The tests pin
 * line order and formats, and which values go missing without a galaxy pixel, a background
 * candidate or a half-light radius. They also count the generator steps the background draws take.
 */
#include "indices/ra_rt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/random.h"
#include "index_band.h"
#include "tests/fit/recording_log.h"
#include "tests/fit/seed_steps.h"

namespace {

using c2d::kMissing;
using c2d::test::draws_between;
using c2d::test::raises_fault;
using c2d::test::RecordingLog;
using c2d::test::TestBand;

// A negative seed makes ran2 start its state; the non-negative seed left after that first deviate
// lets draws_between count later draws.
long started_seed() {
  long seed = -3;
  c2d::ran2(seed);
  return seed;
}

// An exponential disk (BT 0, RD 3, so rhalf = 5.03) of light 100 e^(-r/3)
// above a sky of 10 everywhere on a 41 by 41 frame; the galaxy's own mask
// value (1) within 12 pixels, sky (0) beyond.
TestBand disk_galaxy() {
  TestBand band(41, 41);
  // BT 0 leaves only the disk, so rhalf is 1.678347 x RD = 5.035; RE and NB still get valid values
  // although the bulge's share is 0.
  band.set(c2d::BT, 0.0f);
  band.set(c2d::RD, 3.0f);
  band.set(c2d::RE, 1.0f);
  band.set(c2d::NB, 2.0f);
  for (long i = 1; i <= 41; ++i) {
    for (long j = 1; j <= 41; ++j) {
      const double r = std::hypot(i - 21, j - 21);
      band.in[band.p(i, j)] = 10.0f + static_cast<float>(100.0 * std::exp(-r / 3.0));
      band.mask[band.p(i, j)] = r <= 12.0 ? 1.0f : 0.0f;
    }
  }
  return band;
}

// Keeps only the real arguments, skipping the integer box size or pass number some lines begin
// with.
std::vector<float> values_of(const c2d::test::LoggedLine& line) {
  std::vector<float> v;
  for (const auto& a : line.args) {
    if (std::holds_alternative<float>(a)) v.push_back(std::get<float>(a));
  }
  return v;
}

TEST(Rart, FifteenLinesInTheirOrderAndForms) {
  TestBand band = disk_galaxy();
  long seed = started_seed();
  RecordingLog log;
  c2d::write_index_lines(log, c2d::rart(band.view(), seed));
  const std::string rt = "%d %0.2f %0.2f %0.2f %0.2f %0.2f %0.2f %0.2f %0.2f %0.2f %0.2f\n";
  const std::string az = " %0.2f %0.2f %0.2f %0.2f %0.2f %0.2f %0.2f %0.2f %0.2f\n";
  // RHALF first, then RT and RA alternating for boxes 1, 3 and 5, then AZ2, AZ3, AZ5, DZ and one
  // C%dA line per pass.
  const std::vector<std::string> formats = {
      "RHALF %0.2f\n", "RT" + rt,  "RA" + rt,  "RT" + rt,   "RA" + rt,        "RT" + rt,
      "RA" + rt,       "AZ2" + az, "AZ3" + az, "AZ5" + az,  "DZ %0.2f\n",     "C%dA %g %g %g\n",
      "C%dA %g %g %g\n", "C%dA %g %g %g\n", "C%dA %g %g %g\n"};
  ASSERT_EQ(log.lines.size(), formats.size());
  for (std::size_t l = 0; l < formats.size(); ++l) EXPECT_EQ(log.lines[l].format, formats[l]) << l;
  // Box sizes and pass numbers are integers, every value a real.
  for (int b = 0; b < 3; ++b) {
    for (int t = 0; t < 2; ++t) {
      const auto& line = log.lines[1 + 2 * b + t];
      // Each RT and RA line carries its box size and then ten reals.
      EXPECT_EQ(line.integer(0), 2 * b + 1);
      EXPECT_EQ(values_of(line).size(), 10u);
    }
  }
  for (int l = 7; l < 10; ++l) EXPECT_EQ(values_of(log.lines[l]).size(), 9u);
  for (int k = 1; k <= 4; ++k) {
    EXPECT_EQ(log.lines[10 + k].integer(0), k);
    EXPECT_EQ(values_of(log.lines[10 + k]).size(), 3u);
  }
  EXPECT_NEAR(log.lines[0].real(0), 3.0 * 1.678347, 0.01);
}

TEST(Rart, ZeroResidualGivesZeroEverywhere) {
  TestBand band = disk_galaxy();
  long seed = started_seed();
  const c2d::IndexLines x = c2d::rart(band.view(), seed);
  // TestBand starts with a zero residual, so every residual index is exactly 0 while the passes
  // still measure the galaxy's light.
  for (const auto& box : x.residual.rt) {
    for (float v : box) EXPECT_EQ(v, 0.0f);
  }
  for (const auto& box : x.residual.ra) {
    for (float v : box) EXPECT_EQ(v, 0.0f);
  }
  for (const auto& t : x.residual.az) {
    for (float v : t) EXPECT_EQ(v, 0.0f);
  }
  EXPECT_EQ(x.residual.dz, 0.0f);
  for (const auto& p : x.passes) {
    EXPECT_GT(p.c, 0.0f);
    EXPECT_LT(p.c, 1.0f);
    EXPECT_NE(p.a, kMissing);
  }
}

TEST(Rart, NoneMaskHasNoOuterResidualButTheOthers) {
  // Galaxy value 0 and every pixel -1: no pixel carries the galaxy value.
  TestBand band = disk_galaxy();
  // With every pixel -1 and galaxy value 0, no pixel is the galaxy's, so DZ goes missing, yet RT,
  // RA and AZ must still be computed from the varied residual.
  std::fill(band.mask.begin(), band.mask.end(), -1.0f);
  band.galaxy = 0.0f;
  for (std::size_t p = 0; p < band.res.size(); ++p) band.res[p] = 0.01f * static_cast<float>(p % 13);
  long seed = started_seed();
  const c2d::IndexLines x = c2d::rart(band.view(), seed);
  EXPECT_EQ(x.residual.dz, kMissing);
  for (const auto& box : x.residual.rt) {
    for (float v : box) EXPECT_NE(v, kMissing);
  }
  for (const auto& box : x.residual.ra) {
    for (float v : box) EXPECT_NE(v, kMissing);
  }
  for (const auto& t : x.residual.az) {
    for (float v : t) EXPECT_NE(v, kMissing);
  }
}

TEST(Rart, WithoutBackgroundCandidatesOnlyRhalfIsComputed) {
  TestBand band = disk_galaxy();
  std::fill(band.mask.begin(), band.mask.end(), 1.0f);
  long seed = started_seed();
  const long before = seed;
  RecordingLog log;
  c2d::write_index_lines(log, c2d::rart(band.view(), seed));
  // Every pixel carries the galaxy value, leaving no background candidate: no deviate is drawn and
  // the seed is unchanged.
  EXPECT_EQ(seed, before);
  ASSERT_EQ(log.lines.size(), 15u);
  EXPECT_NEAR(log.lines[0].real(0), 5.03, 0.01);
  for (std::size_t l = 1; l < 15; ++l) {
    for (float v : values_of(log.lines[l])) EXPECT_EQ(v, kMissing) << l;
  }
  // Missing lines still carry their integer labels, box 5 and pass 4.
  EXPECT_EQ(log.lines[5].integer(0), 5);
  EXPECT_EQ(log.lines[14].integer(0), 4);
}

TEST(Rart, DrawsOfFortyNineCandidatesAllTaken) {
  // rhalf 0 (RD 0.1): each of the 30 apertures holds the centre with weight
  // 0.5 and takes one background pixel; each of the 4 passes takes one sky
  // pixel per bright target pixel (5). Every attempt proposes a list entry,
  // all 49 are sky pairs: 3 deviates each, 3 (30 + 4 * 5) in all.
  TestBand band(11, 11, 10.0f, 5.0f);
  // 49 sky pixels keep the draw below fifty candidates, where each proposal costs 3 deviates.
  c2d::test::mirror_pairs(band, 49, 0.0f);
  // Five pixels of the other object become bright target pixels, hence five sky pixels per pass.
  const long bright[][2] = {{4, 8}, {5, 8}, {6, 9}, {8, 4}, {9, 3}};
  for (const auto& xy : bright) {
    ASSERT_EQ(band.mask[band.p(xy[0], xy[1])], 5.0f);
    band.mask[band.p(xy[0], xy[1])] = 1.0f;
    band.in[band.p(xy[0], xy[1])] = 30.0f;
  }
  band.set(c2d::RD, 0.1f);
  band.set(c2d::RE, 0.1f);
  long seed = started_seed();
  const long before = seed;
  const c2d::IndexLines x = c2d::rart(band.view(), seed);
  EXPECT_EQ(x.rhalf, 0.0f);
  // 3 x (30 + 20) = 150 congruential steps, within the limit of 1000 given to draws_between.
  EXPECT_EQ(draws_between(before, seed, 1000), 3 * (30 + 4 * 5));
  for (const auto& p : x.passes) EXPECT_NE(p.a, kMissing);
}

TEST(Rart, RhalfNotFoundLeavesTheResidualIndicesMissing) {
  struct Case {
    const char* name;
    float bt, re, rd, nb;
  };
  // No half-light radius is found: a disk with RD 20 holds less than half its light inside 31
  // pixels, and NB 0.1 gives b = 1.9992 x 0.1 - 0.3271 = -0.127.
  const Case cases[] = {
      {"less than half the light inside nx", 0.0f, 1.0f, 20.0f, 2.0f},
      {"invalid profile (b below 0)", 0.5f, 2.0f, 3.0f, 0.1f},
  };
  for (const Case& c : cases) {
    TestBand band(31, 31);
    band.disc(16, 16, 6.0, 1.0f, 50.0f);
    band.set(c2d::BT, c.bt);
    band.set(c2d::RE, c.re);
    band.set(c2d::RD, c.rd);
    band.set(c2d::NB, c.nb);
    long seed = started_seed();
    RecordingLog log;
    EXPECT_FALSE(raises_fault([&] { c2d::write_index_lines(log, c2d::rart(band.view(), seed)); })) << c.name;
    ASSERT_EQ(log.lines.size(), 15u);
    // RHALF, RT, RA, AZ and DZ must all be missing without an arithmetic fault, while the four
    // pass lines keep real values.
    for (std::size_t l = 0; l < 11; ++l) {
      for (float v : values_of(log.lines[l])) EXPECT_EQ(v, kMissing) << c.name << " " << l;
    }
    for (std::size_t l = 11; l < 15; ++l) {
      for (float v : values_of(log.lines[l])) EXPECT_NE(v, kMissing) << c.name << " " << l;
    }
  }
}

}  // namespace
