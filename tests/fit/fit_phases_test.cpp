// The three phases of a fit in the driver's order (search, sampler, summary)
// on a toy target, logged as the driver logs them.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/random.h"
#include "fit/sampler.h"
#include "fit/search.h"
#include "fit/summary.h"
#include "recording_log.h"

namespace {

using c2d::at;
using c2d::ParamTable;

constexpr long kNx = 3, kNy = 3;
// Every code is 0 or -1, so the search and the sampler see all nine pixels.
const std::vector<float> kMask{0, -1, 0, -1, -1, -1, 0, -1, 0};

// Model = DB + LTOT / 9 per pixel; the likelihood is a Gaussian in every
// value field around the start values.
class ToyTarget final : public c2d::FitTarget {
 public:
  // Keeps the start table so the likelihood is centred on the start values, and sizes both bands'
  // models to the frame.
  explicit ToyTarget(const ParamTable& centre) : centre_(centre) {
    for (auto& m : model) m.assign(kNx * kNy, 0.0f);
  }
  // Bands are numbered from 1. Every pixel of a band gets the same value.
  void render(int band, const ParamTable& t) override {
    for (float& p : model[static_cast<std::size_t>(band - 1)])
      p = t[at(c2d::DB, c2d::VALUE)] + t[at(c2d::LTOT, c2d::VALUE)] / 9.0f;
  }
  float likelihood(const ParamTable& t1, const ParamTable& t2) override {
    double chi2 = 0.0;
    for (int r = 2; r <= c2d::kLines; ++r) {
      const double z = (t1[at(r, c2d::VALUE)] - centre_[at(r, c2d::VALUE)]) / 0.5;
      chi2 += z * z;
    }
    const double z2 = (t2[at(c2d::BT, c2d::VALUE)] - 0.3) / 0.1;
    return static_cast<float>(-0.5 * (chi2 + z2 * z2));
  }
  // Both bands share one mask and the value 5, and the views point at this object's models, which
  // render rewrites.
  std::array<c2d::SearchBand, 2> bands() {
    return {c2d::SearchBand{model[0], kMask, 5.0f}, c2d::SearchBand{model[1], kMask, 5.0f}};
  }
  std::array<std::vector<float>, 2> model;

 private:
  ParamTable centre_;
};

// Giving each line the value and centre r makes every line's expected median a different number,
// and the limits of -50 to 50 leave room on both sides.
ParamTable file_table() {
  ParamTable t{};
  for (int r = 1; r <= c2d::kLines; ++r) {
    t[at(r, c2d::VALUE)] = t[at(r, c2d::CENTRE)] = static_cast<float>(r);
    t[at(r, c2d::LOW)] = -50.0f;
    t[at(r, c2d::HIGH)] = 50.0f;
    t[at(r, c2d::STEP)] = 1.0f;
  }
  t[at(c2d::LTOT, c2d::HIGH)] = 1.0e4f;
  // Matches the centre that likelihood uses for band 2's BT.
  t[at(c2d::BT, c2d::VALUE)] = t[at(c2d::BT, c2d::CENTRE)] = 0.3f;
  return t;
}

struct Fit {
  c2d::test::RecordingLog log;
  c2d::test::RecordingLog warnings;
  c2d::SamplerResult sampler;
  c2d::PosteriorSummary summary;
};

// The order matters: two background lines first, then the search, which moves t1 and t2, then the
// sampler, which starts from them. The summary last reads the samples the sampler filled and its
// ncovsp.
Fit run_fit(long seed, long nfiltr, long nsamp) {
  Fit fit;
  ParamTable t1 = file_table(), t2 = t1;
  ToyTarget target(t1);
  c2d::write_background_lines(fit.log, t1[at(c2d::DB, c2d::VALUE)], 2.0f, t2[at(c2d::DB, c2d::VALUE)], 2.0f);
  c2d::run_search(t1, t2, nfiltr, target.bands(), kNx, kNy, target, fit.log, seed);
  // One block is cut into kSampleArrays spans of nsamp each, so each span is one row of the block.
  std::vector<float> storage(static_cast<std::size_t>(c2d::kSampleArrays * nsamp));
  c2d::SampleArrays samples;
  for (std::size_t a = 0; a < samples.size(); ++a)
    samples[a] = std::span<float>(storage).subspan(a * static_cast<std::size_t>(nsamp),
                                                   static_cast<std::size_t>(nsamp));
  fit.sampler = c2d::run_sampler(t1, t2, kNx, kNy, nsamp, samples, target, fit.log, fit.warnings, seed);
  fit.summary = c2d::summarise(samples, nsamp, fit.sampler.ncovsp, fit.log);
  return fit;
}

TEST(FitPhases, LogHoldsTheLinesOfEveryPhaseInOrder) {
  const long nfiltr = 7, nsamp = 300;
  const Fit fit = run_fit(-23, nfiltr, nsamp);
  const auto& lines = fit.log.lines;
  const std::size_t trials = static_cast<std::size_t>(fit.sampler.trials);
  ASSERT_EQ(lines.size(), 2 + 3 * (nfiltr + 1 + trials) + 14 + 15);
  // k walks over the first of each three lines, which holds the tag.
  std::size_t k = 2;
  for (long e = 0; e < nfiltr; ++e, k += 3) EXPECT_EQ(lines[k].text(0), "F");
  EXPECT_EQ(lines[k].text(0), "I");
  std::size_t stored = 0, burnin = 0;
  // Trials tagged E are the stored samples and must number exactly nsamp; those tagged A are
  // burn-in.
  for (k += 3; k < 2 + 3 * (nfiltr + 1 + trials); k += 3) {
    stored += lines[k].text(0) == "E";
    burnin += lines[k].text(0) == "A";
  }
  EXPECT_EQ(stored, static_cast<std::size_t>(nsamp));
  EXPECT_GE(burnin, 100u);
  for (std::size_t c = 0; c < 14; ++c) EXPECT_EQ(lines[k + c].format.substr(0, 2), "C ");
  for (std::size_t p = 0; p < 15; ++p) EXPECT_EQ(lines[k + 14 + p].format, "P %g %g %g\n");
  // The diagonal of the correlations is 1 for every line that moves.
  for (std::size_t i = 0; i < 14; ++i)
    EXPECT_NEAR(fit.sampler.ncovsp[i * 15], 1.0f, 1e-5) << "line " << i + 1;
}

TEST(FitPhases, SameSeedGivesTheSameLogAndAnotherSeedAnotherOne) {
  // a and b share a seed and must match line by line, while c uses another seed.
  const Fit a = run_fit(-31, 5, 200), b = run_fit(-31, 5, 200), c = run_fit(-32, 5, 200);
  ASSERT_EQ(a.log.lines.size(), b.log.lines.size());
  for (std::size_t k = 0; k < a.log.lines.size(); ++k) {
    EXPECT_EQ(a.log.lines[k].format, b.log.lines[k].format);
    EXPECT_EQ(a.log.lines[k].args, b.log.lines[k].args) << "line " << k;
  }
  EXPECT_NE(a.log.lines[5].args, c.log.lines[5].args);
}

TEST(FitPhases, MediansLieNearTheToyTargetsCentre) {
  // The 0.5 tolerance equals the likelihood's width for each line. The second field of each
  // summary line must lie below the median and the third above it.
  const Fit fit = run_fit(-41, 20, 2000);
  for (int r = c2d::RE; r <= c2d::kLines; ++r) {
    EXPECT_NEAR(fit.summary.band1[at(r, 1)], static_cast<float>(r), 0.5f) << "line " << r;
    EXPECT_LT(fit.summary.band1[at(r, 2)], fit.summary.band1[at(r, 1)]);
    EXPECT_GT(fit.summary.band1[at(r, 3)], fit.summary.band1[at(r, 1)]);
  }
  EXPECT_NEAR(fit.summary.band2[at(c2d::BT, 1)], 0.3f, 0.1f);
}

}  // namespace
