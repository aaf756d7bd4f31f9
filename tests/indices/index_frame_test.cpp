#include "indices/index_frame.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/host.h"
#include "engine/random.h"
#include "index_band.h"
#include "tests/fit/seed_steps.h"

namespace {

using c2d::test::draws_between;
using c2d::test::TestBand;

TEST(IndexFrame, CentreAndMarksOfOddAndEvenFrames) {
  // The centre is the frame's middle moved by DX, rounded halves away from
  // zero; a column whose mirror falls outside the frame is excluded.
  struct Case {
    long nx;
    float dx;
    long xc;
    std::vector<long> excluded_columns;
  };
  const Case cases[] = {{100, 0.0f, 51, {1}}, {101, 0.0f, 51, {}}, {101, -0.6f, 50, {100, 101}}, {101, 0.5f, 52, {1, 2}}};
  for (const Case& c : cases) {
    TestBand band(c.nx, 5);
    band.set(c2d::DX, c.dx);
    const c2d::IndexFrame f = c2d::mirror_band(band.view());
    EXPECT_EQ(f.xc, c.xc) << c.nx << " " << c.dx;
    EXPECT_EQ(f.yc, 3);
    for (long i = 1; i <= c.nx; ++i) {
      const bool excluded = std::count(c.excluded_columns.begin(), c.excluded_columns.end(), i) > 0;
      for (long j = 1; j <= 5; ++j) {
        EXPECT_EQ(band.mask[band.p(i, j)], excluded ? -2.0f : 0.0f) << c.nx << " " << c.dx << " " << i;
        EXPECT_EQ(f.mask[f.at(i, j)], band.mask[band.p(i, j)]);
      }
    }
  }
}

TEST(IndexFrame, MirrorsCarryTheValuesAndMarksLeaveTheExclusionsSymmetric) {
  TestBand band(9, 7);
  for (std::size_t p = 0; p < band.in.size(); ++p) {
    band.in[p] = static_cast<float>(p);
    band.res[p] = -static_cast<float>(p);
    band.mask[p] = static_cast<float>(p % 4) - 2.0f;  // -2, -1, 0, 1 in turn
  }
  band.set(c2d::DY, 0.7f);  // centre (5, 5): rows 1 and 2 have no mirror
  const c2d::IndexFrame f = c2d::mirror_band(band.view());
  for (long i = 1; i <= 9; ++i) {
    for (long j = 1; j <= 7; ++j) {
      const long xp = 10 - i, yp = 10 - j;
      const float m = band.mask[band.p(i, j)];
      if (yp > 7) {
        EXPECT_EQ(m, -2.0f);
        EXPECT_EQ(f.rin[f.at(i, j)], -9999.0f);
        EXPECT_EQ(f.rmask[f.at(i, j)], -2.0f);
        continue;
      }
      EXPECT_EQ(f.rin[f.at(i, j)], static_cast<float>(band.p(xp, yp)));
      EXPECT_EQ(f.rres[f.at(i, j)], -static_cast<float>(band.p(xp, yp)));
      EXPECT_EQ(m == -2.0f, band.mask[band.p(xp, yp)] == -2.0f) << i << " " << j;
      const bool was_excluded = band.p(i, j) % 4 == 0 || band.p(xp, yp) % 4 == 0;
      EXPECT_EQ(m == -2.0f, was_excluded) << i << " " << j;
    }
  }
}

// An 11 by 11 frame of another object (5) with n background candidates (-1).
TestBand with_candidates(long n) {
  TestBand band(11, 11, 10.0f, 5.0f);
  c2d::test::mirror_pairs(band, n, -1.0f);
  return band;
}

long started_seed() {
  long seed = -11;
  c2d::ran2(seed);
  return seed;
}

TEST(BackgroundDraw, ListBelowFiftyCandidatesAndTheWholeFrameFromFifty) {
  for (long n : {1L, 49L, 50L, 51L}) {
    TestBand band = with_candidates(n);
    const c2d::IndexFrame f = c2d::mirror_band(band.view());
    const c2d::BackgroundDraw draw(f);
    EXPECT_EQ(draw.candidates(), n);
    EXPECT_TRUE(draw.ok());
    std::set<std::size_t> seen;
    long seed = started_seed();
    for (int attempt = 0; attempt < 2000; ++attempt) {
      const long before = seed;
      const std::size_t s = draw.propose(seed);
      EXPECT_EQ(draws_between(before, seed), n < 50 ? 3 : 2);
      seen.insert(s);
    }
    if (n < 50) {
      // Every entry of the list, and nothing else.
      EXPECT_EQ(static_cast<long>(seen.size()), n);
      for (std::size_t s : seen) EXPECT_TRUE(f.background_pair(s));
    } else {
      EXPECT_EQ(seen.size(), 121u);
    }
  }
}

TEST(BackgroundDraw, NoCandidateDrawsNothing) {
  TestBand band = with_candidates(0);
  const c2d::IndexFrame f = c2d::mirror_band(band.view());
  EXPECT_FALSE(c2d::BackgroundDraw(f).ok());
}

class RecordingHost final : public c2d::Host {
 public:
  RecordingHost() : previous_(c2d::set_host(this)) {}
  ~RecordingHost() override { c2d::set_host(previous_); }
  float real_param(std::string_view) override { return 0.0f; }
  void warn(std::string_view line) override { lines.emplace_back(line); }
  std::vector<std::string> lines;

 private:
  c2d::Host* previous_;
};

TEST(BackgroundDraw, GivesUpWhereNoPixelIsEverTaken) {
  RecordingHost host;
  TestBand band = with_candidates(60);
  const c2d::IndexFrame f = c2d::mirror_band(band.view());
  const c2d::BackgroundDraw draw(f);
  long seed = started_seed();
  const long before = seed;
  long attempts = 0;
  EXPECT_FALSE(draw.take(2, seed, [&](std::size_t) { return ++attempts, false; }));
  const long cap = 2 * c2d::BackgroundDraw::kAttemptsPerPixel + c2d::BackgroundDraw::kSpareAttempts;
  EXPECT_EQ(draw.cap(2), cap);
  EXPECT_EQ(attempts, cap);
  // Two deviates per attempt; the states repeat after 714025 steps.
  EXPECT_EQ(draws_between(before, seed, 714025), 2 * cap % 714025);
  ASSERT_EQ(host.lines.size(), 1u);
  EXPECT_EQ(host.lines[0], "Structural indices: no background pixel found in " + std::to_string(cap) +
                               " attempts in a row (0 of the 2 needed found); the index is set to -99.99.");

  // Below the cap every attempt counts: taken every third one, 3 pixels take 9.
  attempts = 0;
  EXPECT_TRUE(draw.take(3, seed, [&](std::size_t) { return ++attempts % 3 == 0; }));
  EXPECT_EQ(attempts, 9);
  EXPECT_EQ(host.lines.size(), 1u);
}

TEST(BackgroundDraw, CountsTheCapOverAttemptsInARow) {
  RecordingHost host;
  TestBand band = with_candidates(60);
  const c2d::IndexFrame f = c2d::mirror_band(band.view());
  const c2d::BackgroundDraw draw(f);
  const long cap = draw.cap(3);
  long seed = started_seed();
  // A pixel taken after every cap - 1 failures: three times the cap in all,
  // and no line.
  long attempts = 0;
  EXPECT_TRUE(draw.take(3, seed, [&](std::size_t) { return ++attempts % cap == 0; }));
  EXPECT_EQ(attempts, 3 * cap);
  EXPECT_TRUE(host.lines.empty());
  // Two taken, then none: the line says how many were found.
  attempts = 0;
  EXPECT_FALSE(draw.take(3, seed, [&](std::size_t) { return ++attempts <= 2; }));
  EXPECT_EQ(attempts, 2 + cap);
  ASSERT_EQ(host.lines.size(), 1u);
  EXPECT_NE(host.lines[0].find("in a row (2 of the 3 needed found)"), std::string::npos) << host.lines[0];
}

TEST(BackgroundDraw, CapCoversTheRarestPixelOfALargeFrame) {
  // At 1024 by 1024 a corner pixel is proposed once in 4 x 1024^2 attempts:
  // the cap is 100 attempts per pixel of the frame, not 1000 per pixel
  // needed plus 10^6.
  TestBand band(1024, 1024, 10.0f, -1.0f);
  const c2d::IndexFrame f = c2d::mirror_band(band.view());
  const c2d::BackgroundDraw draw(f);
  EXPECT_EQ(draw.cap(5), 100L * 1024 * 1024);
  EXPECT_EQ(draw.cap(200000), 1000L * 200000 + 1000000);
}

}  // namespace
