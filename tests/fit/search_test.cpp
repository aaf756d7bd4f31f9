/*
 * Tests the starting-point search: run_search renders random tables for both bands through a
 * scripted target on a 4 by 3 frame, scores them, and leaves the best tables, with narrowed steps,
 * for the sampler. Each evaluation renders both bands and then asks for one likelihood. The seed
 * the target records at each likelihood call, compared with draws_between, shows how many deviates
 * each evaluation takes. The tests check the three-line log records, the rescaling of LTOT to each
 * band's flux target over the galaxy region, and the choice among ties. They also cover fixed
 * lines and the refusals, and call icfpam_ on its own at the end.
 */
#include "fit/search.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/errors.h"
#include "engine/random.h"
#include "recording_log.h"
#include "seed_steps.h"

namespace {

using c2d::at;
using c2d::ParamTable;

// 4 by 3 frame. Galaxy region: -1 and the galaxy value 7 (a positive object
// number); sky 0, object 3 and -2 are outside it.
constexpr long kNx = 4, kNy = 3;
constexpr float kGalaxy = 7.0f;
// Galaxy-region pixels are 0, 1, 6, 7, 8 and 11, so w = p + 1 over them sums to 1+2+7+8+9+12 = 39.
const std::vector<float> kMask{-1, 7, 0, -2, 3, 0, -1, 7, 7, -2, 0, -1};

// Renders model = DB + LTOT * w(p), w(p) = p + 1, so the flux above the sky
// in the galaxy region is LTOT times the sum of w over it (1+2+7+8+9+12 = 39).
// The likelihood comes from a script, one value per evaluation.
class ScriptedTarget final : public c2d::FitTarget {
 public:
  // The seed is held by reference, so each likelihood call records the seed as the search has
  // advanced it up to that point.
  ScriptedTarget(std::vector<float> script, long& seed) : script_(std::move(script)), seed_(seed) {
    for (auto& m : model) m.assign(kNx * kNy, 0.0f);
  }
  // Keeps a copy of every table rendered per band, then rewrites that band's model in place.
  void render(int band, const ParamTable& t) override {
    rendered[static_cast<std::size_t>(band - 1)].push_back(t);
    auto& m = model[static_cast<std::size_t>(band - 1)];
    for (std::size_t p = 0; p < m.size(); ++p)
      m[p] = t[at(c2d::DB, c2d::VALUE)] + t[at(c2d::LTOT, c2d::VALUE)] * static_cast<float>(p + 1);
  }
  float likelihood(const ParamTable&, const ParamTable&) override {
    seeds.push_back(seed_);
    // The script repeats cyclically: a one-value script returns the same likelihood at every
    // evaluation.
    const float like = script_[calls_ % script_.size()];
    ++calls_;
    return like;
  }
  std::array<c2d::SearchBand, 2> bands() {
    return {c2d::SearchBand{model[0], kMask, kGalaxy}, c2d::SearchBand{model[1], kMask, kGalaxy}};
  }

  std::array<std::vector<float>, 2> model;
  std::array<std::vector<ParamTable>, 2> rendered;
  std::vector<long> seeds;

 private:
  std::vector<float> script_;
  std::size_t calls_ = 0;
  long& seed_;
};

// Sum of w over the galaxy region of kMask; LTOT scales by the flux target divided by LTOT times
// this.
constexpr float kGalaxyWeight = 39.0f;

// Every line gets value 1+r and centre 1.5+r, so value and centre differ and a copied centre is
// visible. LTOT starts at twice the flux target, so the start render (LTOT 1000 for target 500)
// differs from later ones.
ParamTable start_table(float flux_target, float sky) {
  ParamTable t{};
  for (int r = 1; r <= c2d::kLines; ++r) {
    t[at(r, c2d::VALUE)] = 1.0f + r;
    t[at(r, c2d::CENTRE)] = 1.5f + r;
    t[at(r, c2d::LOW)] = -100.0f;
    t[at(r, c2d::HIGH)] = 100.0f;
    t[at(r, c2d::STEP)] = 2.0f;
  }
  t[at(c2d::LTOT, c2d::VALUE)] = 2.0f * flux_target;
  t[at(c2d::LTOT, c2d::CENTRE)] = flux_target;
  t[at(c2d::LTOT, c2d::HIGH)] = 1.0e6f;
  t[at(c2d::DB, c2d::VALUE)] = sky;
  return t;
}

// The first ran2 call with a negative seed initialises the generator.
long seeded(long s) {
  c2d::ran2(s);  // from here on every deviate is one step of the seed
  return s;
}

// Band 1 has flux target 500 over sky 100; band 2 has 300 over 40.
struct SearchRun {
  ParamTable t1 = start_table(500.0f, 100.0f);
  ParamTable t2 = start_table(300.0f, 40.0f);
  long seed = seeded(-11);
  c2d::test::RecordingLog log;
};

TEST(Search, OneEvaluationScoresTheStartTablesAndStillDrawsTwentyFour) {
  SearchRun run;
  const ParamTable start1 = run.t1;
  const long seed0 = run.seed;
  ScriptedTarget target({-10.0f}, run.seed);
  c2d::run_search(run.t1, run.t2, 1, target.bands(), kNx, kNy, target, run.log, run.seed);
  // Twice the 12 deviates a single icfpam_ call takes, although only the start tables are
  // rendered.
  EXPECT_EQ(c2d::test::draws_between(seed0, run.seed), 24);
  ASSERT_EQ(target.rendered[0].size(), 1u);
  EXPECT_EQ(target.rendered[0][0], start1);
  // LTOT rescaled to the flux target: 500 / 39 (rendered 1000, flux 1000 * 39).
  const float ltot = 500.0f * (1000.0f / (1000.0f * kGalaxyWeight));
  EXPECT_EQ(run.t1[at(c2d::LTOT, c2d::VALUE)], ltot);
  EXPECT_EQ(run.t1[at(c2d::LTOT, c2d::HIGH)], 2.0f * ltot);
  for (int r = 1; r <= c2d::kLines; ++r) {
    // After the search, centre is set to the chosen value; with one evaluation the steps shrink by
    // 1^(1/12), so they stay 2.
    EXPECT_EQ(run.t1[at(r, c2d::CENTRE)], run.t1[at(r, c2d::VALUE)]) << "line " << r;
    EXPECT_EQ(run.t1[at(r, c2d::STEP)], 2.0f) << "line " << r;
    if (r != c2d::LTOT) {
      EXPECT_EQ(run.t1[at(r, c2d::VALUE)], start1[at(r, c2d::VALUE)]);
    }
  }
  ASSERT_EQ(run.log.lines.size(), 3u);
  EXPECT_EQ(run.log.lines[0].text(0), "F");
  EXPECT_EQ(run.log.lines[0].integer(1), 0);
  EXPECT_EQ(run.log.lines[0].integer(2), 0);
  // The record's fifth argument carries the rescaled LTOT, 500 / 39, about 12.82.
  EXPECT_EQ(run.log.lines[0].real(4), ltot);
  EXPECT_EQ(run.log.lines[2].format, "F %g %g %g\n");
}

TEST(Search, FluxIsNormalisedOverTheGalaxyRegionOnly) {
  SearchRun run;
  ScriptedTarget target({-10.0f}, run.seed);
  c2d::run_search(run.t1, run.t2, 1, target.bands(), kNx, kNy, target, run.log, run.seed);
  for (int k = 0; k < 2; ++k) {
    const float sky = k == 0 ? 100.0f : 40.0f, flux = k == 0 ? 500.0f : 300.0f;
    double in_region = 0.0;
    for (std::size_t p = 0; p < kMask.size(); ++p) {
      // For band 1, pixel 0 must be 500 * 1 / 39 above the sky of 100.
      const double above = target.model[k][p] - sky;
      // Every pixel, in the region or not, is scaled by the same factor.
      EXPECT_NEAR(above, flux * (p + 1) / kGalaxyWeight, 1e-4 * flux) << "band " << k + 1;
      // Only region pixels enter the sum, which must come back to the flux target.
      if (kMask[p] == -1.0f || kMask[p] == kGalaxy) in_region += above;
    }
    EXPECT_NEAR(in_region, flux, 1e-3);
  }
}

TEST(Search, EveryEvaluationDrawsTwentyFourAndIsLoggedInOrder) {
  SearchRun run;
  ScriptedTarget target({-10.0f, -12.0f, -11.0f, -9.5f, -30.0f}, run.seed);
  c2d::run_search(run.t1, run.t2, 5, target.bands(), kNx, kNy, target, run.log, run.seed);
  ASSERT_EQ(target.seeds.size(), 5u);
  for (std::size_t e = 1; e < 5; ++e)
    EXPECT_EQ(c2d::test::draws_between(target.seeds[e - 1], target.seeds[e]), 24);
  ASSERT_EQ(run.log.lines.size(), 15u);
  for (long e = 0; e < 5; ++e) {
    EXPECT_EQ(run.log.lines[static_cast<std::size_t>(3 * e)].integer(1), e);
    EXPECT_EQ(run.log.lines[static_cast<std::size_t>(3 * e)].integer(2), 0);
  }
  // Evaluation 3 (likelihood -9.5) is the best: the sampler starts there.
  const ParamTable& best = target.rendered[0][3];
  for (int r = c2d::BT; r <= c2d::kLines; ++r)
    EXPECT_EQ(run.t1[at(r, c2d::VALUE)], best[at(r, c2d::VALUE)]) << "line " << r;
  EXPECT_EQ(run.t1[at(c2d::LTOT, c2d::VALUE)], run.log.lines[9].real(4));
  // Five evaluations divide each step by 5^(1/12): 2 / 1.1435, about 1.749.
  const float q = static_cast<float>(2.0f / std::pow(5.0, 1.0 / 12.0));
  EXPECT_EQ(run.t1[at(c2d::RE, c2d::STEP)], q);
}

TEST(Search, TieKeepsTheEarlierSetAndVeryLowLikelihoodsStillCount) {
  SearchRun run;
  // Evaluations 1 and 2 tie at -2e10; only a strictly higher likelihood replaces the best, so
  // evaluation 1 is kept. Such values are finite and so are accepted.
  ScriptedTarget target({-3.0e10f, -2.0e10f, -2.0e10f}, run.seed);
  c2d::run_search(run.t1, run.t2, 3, target.bands(), kNx, kNy, target, run.log, run.seed);
  EXPECT_EQ(run.t1[at(c2d::RE, c2d::VALUE)], target.rendered[0][1][at(c2d::RE, c2d::VALUE)]);
  EXPECT_NE(run.t1[at(c2d::RE, c2d::VALUE)], target.rendered[0][2][at(c2d::RE, c2d::VALUE)]);
  EXPECT_EQ(run.t2[at(c2d::BT, c2d::VALUE)], target.rendered[1][1][at(c2d::BT, c2d::VALUE)]);
}

TEST(Search, LtotIsAlwaysRenderedAtTheFluxTargetAfterTheStart) {
  SearchRun run;
  ScriptedTarget target({-1.0f}, run.seed);
  c2d::run_search(run.t1, run.t2, 4, target.bands(), kNx, kNy, target, run.log, run.seed);
  // Only the start render uses the table's own LTOT (2 * 500); later evaluations render at the
  // flux target itself.
  EXPECT_EQ(target.rendered[0][0][at(c2d::LTOT, c2d::VALUE)], 1000.0f);
  for (std::size_t e = 1; e < 4; ++e) {
    EXPECT_EQ(target.rendered[0][e][at(c2d::LTOT, c2d::VALUE)], 500.0f);
    EXPECT_EQ(target.rendered[1][e][at(c2d::LTOT, c2d::VALUE)], 300.0f);
  }
}

// RD has step 0: the start render uses its value 3, and later ones its centre 9 clamped to the
// high limit 8, in both bands.
TEST(Search, StepZeroLineUsesItsValueFirstThenItsClampedCentre) {
  SearchRun run;
  run.t1[at(c2d::RD, c2d::STEP)] = 0.0f;
  run.t1[at(c2d::RD, c2d::VALUE)] = 3.0f;
  run.t1[at(c2d::RD, c2d::CENTRE)] = 9.0f;
  run.t1[at(c2d::RD, c2d::HIGH)] = 8.0f;
  run.t2 = run.t1;
  ScriptedTarget target({-1.0f}, run.seed);
  c2d::run_search(run.t1, run.t2, 3, target.bands(), kNx, kNy, target, run.log, run.seed);
  EXPECT_EQ(target.rendered[0][0][at(c2d::RD, c2d::VALUE)], 3.0f);
  for (std::size_t e = 1; e < 3; ++e)
    for (int k = 0; k < 2; ++k)
      EXPECT_EQ(target.rendered[k][e][at(c2d::RD, c2d::VALUE)], 8.0f);
}

TEST(Search, SharedLinesOfBandTwoFollowBandOne) {
  SearchRun run;
  ScriptedTarget target({-1.0f}, run.seed);
  c2d::run_search(run.t1, run.t2, 3, target.bands(), kNx, kNy, target, run.log, run.seed);
  for (std::size_t e = 1; e < 3; ++e)
    for (int r : {c2d::RE, c2d::E, c2d::PHIB, c2d::RD, c2d::I, c2d::PHID, c2d::DX, c2d::DY, c2d::NB})
      EXPECT_EQ(target.rendered[1][e][at(r, c2d::VALUE)], target.rendered[0][e][at(r, c2d::VALUE)]);
  // BT is drawn per band, so its values differ between the bands.
  EXPECT_NE(target.rendered[1][1][at(c2d::BT, c2d::VALUE)],
            target.rendered[0][1][at(c2d::BT, c2d::VALUE)]);
}

// With PHIB drawn (step 2), PHID copies it in every later render; with PHIB fixed (step 0), the
// two keep different values. The start tables differ by construction.
TEST(Search, PhidFollowsPhibOnlyWhenBothAreDrawn) {
  for (float phib_step : {2.0f, 0.0f}) {
    SearchRun run;
    run.t1[at(c2d::PHIB, c2d::STEP)] = phib_step;
    run.t2 = run.t1;
    ScriptedTarget target({-1.0f}, run.seed);
    c2d::run_search(run.t1, run.t2, 4, target.bands(), kNx, kNy, target, run.log, run.seed);
    EXPECT_NE(target.rendered[0][0][at(c2d::PHID, c2d::VALUE)],
              target.rendered[0][0][at(c2d::PHIB, c2d::VALUE)]);
    for (std::size_t e = 1; e < 4; ++e)
      for (int k = 0; k < 2; ++k) {
        const ParamTable& t = target.rendered[k][e];
        if (phib_step != 0.0f)
          EXPECT_EQ(t[at(c2d::PHID, c2d::VALUE)], t[at(c2d::PHIB, c2d::VALUE)]);
        else
          EXPECT_NE(t[at(c2d::PHID, c2d::VALUE)], t[at(c2d::PHIB, c2d::VALUE)]);
      }
  }
}

TEST(Search, ManyEvaluationsNarrowTheSteps) {
  SearchRun run;
  ScriptedTarget target({-1.0f}, run.seed);
  c2d::run_search(run.t1, run.t2, 4096, target.bands(), kNx, kNy, target, run.log, run.seed);
  // 4096 evaluations divide step 2 by 4096^(1/12) = 2.
  EXPECT_EQ(run.t1[at(c2d::E, c2d::STEP)], 1.0f);  // 4096^(1/12) = 2
  EXPECT_EQ(run.t2[at(c2d::BT, c2d::STEP)], 1.0f);
}

TEST(Search, RefusesAnEmptyGalaxyRegionAndLikelihoodsThatAreNeverFinite) {
  {
    SearchRun run;
    ScriptedTarget target({-1.0f}, run.seed);
    // A mask of all zeros is sky only, leaving band 2 with no galaxy pixels to normalise over.
    const std::vector<float> sky_only(kMask.size(), 0.0f);
    auto bands = target.bands();
    bands[1].mask = sky_only;
    EXPECT_THROW(c2d::run_search(run.t1, run.t2, 2, bands, kNx, kNy, target, run.log, run.seed),
                 c2d::DomainError);
  }
  {
    SearchRun run;
    // NaN at every evaluation leaves no finite likelihood to choose.
    ScriptedTarget target({std::numeric_limits<float>::quiet_NaN()}, run.seed);
    EXPECT_THROW(c2d::run_search(run.t1, run.t2, 2, target.bands(), kNx, kNy, target, run.log,
                                 run.seed),
                 c2d::DomainError);
  }
}

TEST(Search, IcfpamDrawsEveryLineAndClamps) {
  ParamTable t = start_table(500.0f, 100.0f);
  t[at(c2d::RE, c2d::STEP)] = 0.0f;
  // E's centre is 1.5 + E = 6.5, and step 2 draws within centre +- 1, so the low limit 50 clamps
  // the draw up.
  t[at(c2d::E, c2d::LOW)] = 50.0f;  // above the draw range of 6.5 +- 1
  t[at(c2d::I, c2d::HIGH)] = -50.0f;
  long seed = seeded(-2);
  const long seed0 = seed;
  ParamTable drawn = t;
  // Draws into a copy; 12 deviates even though RE (step 0) takes its centre.
  EXPECT_EQ(icfpam_(drawn.data(), &seed), 0);
  EXPECT_EQ(c2d::test::draws_between(seed0, seed), 12);
  EXPECT_EQ(drawn[at(c2d::RE, c2d::VALUE)], t[at(c2d::RE, c2d::CENTRE)]);
  EXPECT_EQ(drawn[at(c2d::E, c2d::VALUE)], 50.0f);
  EXPECT_EQ(drawn[at(c2d::I, c2d::VALUE)], -50.0f);
  for (int r : {c2d::BT, c2d::PHIB, c2d::NB}) {
    EXPECT_GE(drawn[at(r, c2d::VALUE)], t[at(r, c2d::CENTRE)] - 1.0f);
    EXPECT_LT(drawn[at(r, c2d::VALUE)], t[at(r, c2d::CENTRE)] + 1.0f);
  }
  // Only the values change: centre, limits and step of every line stay as given.
  for (int r = 1; r <= c2d::kLines; ++r)
    for (int f = c2d::CENTRE; f <= c2d::STEP; ++f) EXPECT_EQ(drawn[at(r, f)], t[at(r, f)]);
}

}  // namespace
