#include "estimates/skyestimate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using namespace c2d::sky;

struct Frame {
  long nx, ny;
  std::vector<float> image, mask;
  Frame(long w, long h, float sky, float code)
      : nx(w), ny(h), image(static_cast<std::size_t>(w * h), sky), mask(static_cast<std::size_t>(w * h), code) {}
  float& px(long x, long y) { return image[static_cast<std::size_t>((y - 1) * nx + x - 1)]; }
  float& m(long x, long y) { return mask[static_cast<std::size_t>((y - 1) * nx + x - 1)]; }
};

// Sky noise from a generator of its own, not the package's.
void add_noise(Frame& f, float sigma, unsigned seed) {
  std::mt19937 gen(seed);
  std::normal_distribution<float> noise(0.0f, sigma);
  for (float& v : f.image) v += noise(gen);
}

// The definition, pixel by pixel: mask 0, and the 11 by 11 box inside the
// image holds nothing but 0 and -2.
std::vector<Pixel> naive_candidates(Frame& f) {
  std::vector<Pixel> out;
  for (long x = 1; x <= f.nx; ++x) {
    for (long y = 1; y <= f.ny; ++y) {
      if (f.m(x, y) != 0.0f) continue;
      bool clean = true;
      for (long i = x - 5; i <= x + 5; ++i) {
        for (long j = y - 5; j <= y + 5; ++j) {
          if (i < 1 || i > f.nx || j < 1 || j > f.ny) continue;
          if (f.m(i, j) != 0.0f && f.m(i, j) != -2.0f) clean = false;
        }
      }
      if (clean) out.push_back({f.px(x, y), static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)});
    }
  }
  return out;
}

TEST(SkyEstimate, PureNoiseGivesSkyAndSigmaWithinTheirErrors) {
  Frame f(101, 101, 100.0f, 0.0f);
  add_noise(f, 5.0f, 3);
  const Estimate e = estimate(f.image, f.mask, f.nx, f.ny);
  ASSERT_TRUE(e.stats);
  EXPECT_EQ(e.candidates.size(), 101u * 101u);
  const double n = static_cast<double>(e.kept.size());
  EXPECT_NEAR(e.stats->mean, 100.0, 4 * 5.0 / std::sqrt(n));
  EXPECT_NEAR(e.stats->sigma, 5.0, 4 * 5.0 / std::sqrt(2 * n));
}

// 2^22 values of level 3000: single-precision sums of them lose the noise
// (sigma came out wrong by far more than its error).
TEST(SkyEstimate, LargeBrightSkyKeepsItsSigma) {
  Frame f(2048, 2048, 3000.0f, 0.0f);
  add_noise(f, 10.0f, 5);
  const Estimate e = estimate(f.image, f.mask, f.nx, f.ny);
  ASSERT_TRUE(e.stats);
  const double n = static_cast<double>(e.kept.size());
  EXPECT_NEAR(e.stats->mean, 3000.0, 4 * 10.0 / std::sqrt(n));
  EXPECT_NEAR(e.stats->sigma, 10.0, 4 * 10.0 / std::sqrt(2 * n));
}

TEST(SkyEstimate, CandidatesMatchTheBoxDefinitionInScanOrder) {
  // Random codes, sparse spoilers: boxes cut by the edges, the corners, and
  // -2 pixels that do not spoil.
  Frame f(2048, 2048, 100.0f, 0.0f);
  std::mt19937 gen(5);
  std::uniform_int_distribution<int> pick(0, 199);
  for (long x = 1; x <= f.nx; ++x) {
    for (long y = 1; y <= f.ny; ++y) {
      const int r = pick(gen);
      f.m(x, y) = r == 0 ? -1.0f : r == 1 ? 7.0f : r < 30 ? -2.0f : 0.0f;
      f.px(x, y) = static_cast<float>(x * 1000 + y);
    }
  }
  const std::vector<Pixel> want = naive_candidates(f);
  const std::vector<Pixel> got = candidates(f.image, f.mask, f.nx, f.ny);
  ASSERT_GT(want.size(), 20u);
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t k = 0; k < got.size(); ++k) {
    EXPECT_EQ(got[k].x, want[k].x);
    EXPECT_EQ(got[k].y, want[k].y);
    EXPECT_EQ(got[k].value, want[k].value);
  }
}

TEST(SkyEstimate, IsolationBoxReachesFiveColumnsAndRows) {
  Frame f(20, 20, 0.0f, 0.0f);
  f.m(7, 7) = 3.0f;  // an object pixel
  const auto got = candidates(f.image, f.mask, f.nx, f.ny);
  auto has = [&](long x, long y) {
    for (const Pixel& p : got) {
      if (p.x == x && p.y == y) return true;
    }
    return false;
  };
  EXPECT_FALSE(has(2, 2));   // the object is 5 columns and rows away
  EXPECT_TRUE(has(1, 1));    // 6 away: the corner's clipped box is clean
  EXPECT_TRUE(has(13, 7));
  EXPECT_FALSE(has(12, 12));
  EXPECT_EQ(got.size(), 400u - 11u * 11u);
}

TEST(SkyEstimate, GateNeedsMoreThanFiftyCandidates) {
  for (const std::size_t count : {50u, 51u}) {
    Frame f(30, 30, 10.0f, -2.0f);  // -2 pixels are never candidates and spoil nothing
    for (std::size_t k = 0; k < count; ++k) {
      f.m(static_cast<long>(k % 30) + 1, static_cast<long>(k / 30) + 1) = 0.0f;
      f.px(static_cast<long>(k % 30) + 1, static_cast<long>(k / 30) + 1) = static_cast<float>(k % 3);
    }
    const Estimate e = estimate(f.image, f.mask, f.nx, f.ny);
    EXPECT_EQ(e.candidates.size(), count);
    EXPECT_EQ(e.stats.has_value(), count == 51u) << count;
  }
}

TEST(SkyEstimate, StatisticsUseTheSampleDeviation) {
  const std::vector<Pixel> px = {{1.0f, 1, 1}, {2.0f, 1, 2}, {3.0f, 1, 3}, {6.0f, 1, 4}};
  const Stats s = stats(px);
  EXPECT_FLOAT_EQ(s.mean, 3.0f);
  EXPECT_FLOAT_EQ(s.sigma, std::sqrt(14.0f / 3.0f));
}

TEST(SkyEstimate, ClipBoundsAreInclusiveFlagBoundsExclusive) {
  const Stats bounds{0.0f, 1.0f};
  const std::vector<Pixel> px = {{-10.0f, 1, 1}, {10.0f, 2, 1}, {10.5f, 3, 1}, {-11.0f, 4, 1}, {3.0f, 5, 1}};
  std::vector<Pixel> rejected;
  const auto kept = clip(px, bounds, rejected);
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0].value, -10.0f);
  EXPECT_EQ(kept[1].value, 10.0f);
  ASSERT_EQ(rejected.size(), 2u);
  EXPECT_EQ(rejected[0].x, 3);

  Frame f(5, 1, 0.0f, 0.0f);
  f.image = {-10.0f, 10.0f, 9.5f, -9.5f, 20.0f};
  f.m(5, 1) = 4.0f;  // not sky: never flagged
  flag_outliers(f.image, f.mask, f.nx, f.ny, bounds);
  EXPECT_EQ(f.mask, (std::vector<float>{-2.0f, -2.0f, 0.0f, 0.0f, 4.0f}));
}

TEST(SkyEstimate, OutliersAreRejectedAndMarked) {
  Frame f(30, 30, 50.0f, 0.0f);
  add_noise(f, 1.0f, 8);
  f.px(4, 9) = 5000.0f;  // a cosmic ray on the sky
  const Estimate e = estimate(f.image, f.mask, f.nx, f.ny);
  ASSERT_TRUE(e.stats);
  ASSERT_EQ(e.rejected.size(), 1u);
  EXPECT_EQ(e.rejected[0].x, 4);
  EXPECT_EQ(e.rejected[0].y, 9);
  EXPECT_NEAR(e.stats->mean, 50.0f, 0.2f);
  mark_rejected(e, f.mask, f.nx);
  EXPECT_EQ(f.m(4, 9), -2.0f);
  EXPECT_EQ(std::count(f.mask.begin(), f.mask.end(), -2.0f), 1);
}

TEST(SkyEstimate, FlatSkyNeverGivesANan) {
  // In single precision the sum of squares of a flat list can come out
  // below zero; the sigma is then 0, not the root of a negative number.
  for (const float v : {100.37f, 100.74f, 0.0f, 7.0f}) {
    Frame f(11, 11, v, 0.0f);
    std::vector<Pixel> all = candidates(f.image, f.mask, f.nx, f.ny);
    const Stats s = stats(all);
    EXPECT_FALSE(std::isnan(s.sigma)) << v;
    const Estimate e = estimate(f.image, f.mask, f.nx, f.ny);
    // A mean rounded off the flat value with sigma 0 keeps no pixel: no
    // estimate then, rather than a division by zero.
    if (e.stats) {
      EXPECT_EQ(e.stats->mean, v);
      EXPECT_EQ(e.stats->sigma, 0.0f);
    } else {
      EXPECT_NE(s.mean, v);
    }
  }
}

}  // namespace
