#include "fit/sampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "engine/errors.h"
#include "engine/random.h"
#include "recording_log.h"
#include "seed_steps.h"

namespace {

using c2d::at;
using c2d::ParamTable;
using c2d::test::LoggedLine;
using c2d::test::RecordingLog;

// The sampled line r (1..14) of the band tables.
float sampled_value(const ParamTable& t1, const ParamTable& t2, int r) {
  if (r <= c2d::kLines) return t1[at(r, c2d::VALUE)];
  return t2[at(r == 13 ? c2d::LTOT : c2d::BT, c2d::VALUE)];
}

// Targets render nothing: they score the tables directly, so the draws of
// the sampler are the only draws. Each records the seed when it scores.
class Target : public c2d::FitTarget {
 public:
  explicit Target(const long& seed) : seed_(seed) {}
  void render(int, const ParamTable&) override {}
  float likelihood(const ParamTable& t1, const ParamTable& t2) override {
    seeds.push_back(seed_);
    return score(t1, t2);
  }
  virtual float score(const ParamTable& t1, const ParamTable& t2) = 0;
  std::vector<long> seeds;

 private:
  const long& seed_;
};

// A 14-dimensional Gaussian: independent lines of mean mu and sigma sd, except
// RE and RD (lines 3 and 6), which have correlation kRho.
constexpr double kRho = 0.8;
struct GaussianTarget final : Target {
  using Target::Target;
  static constexpr double mu[14] = {400, 0.4, 3, 0.3, 40, 6, 50, 60, 0.2, -0.3, 100, 2.5, 250, 0.6};
  static constexpr double sd[14] = {20, 0.05, 0.4, 0.05, 5, 0.8, 6, 8, 0.1, 0.1, 0.5, 0.3, 15, 0.07};
  float score(const ParamTable& t1, const ParamTable& t2) override {
    double chi2 = 0.0;
    for (int r = 1; r <= 14; ++r) {
      if (r == c2d::RE || r == c2d::RD) continue;
      const double z = (sampled_value(t1, t2, r) - mu[r - 1]) / sd[r - 1];
      chi2 += z * z;
    }
    const double a = (sampled_value(t1, t2, c2d::RE) - mu[2]) / sd[2];
    const double b = (sampled_value(t1, t2, c2d::RD) - mu[5]) / sd[5];
    chi2 += (a * a - 2 * kRho * a * b + b * b) / (1 - kRho * kRho);
    return static_cast<float>(-0.5 * chi2);
  }
};

// The start the search would leave: value = centre, wide limits, steps of
// about three sigma.
void gaussian_start(ParamTable& t1, ParamTable& t2) {
  for (int r = 1; r <= 14; ++r) {
    ParamTable& t = r <= 12 ? t1 : t2;
    const int line = r <= 12 ? r : (r == 13 ? c2d::LTOT : c2d::BT);
    const float v = static_cast<float>(GaussianTarget::mu[r - 1] + 0.5 * GaussianTarget::sd[r - 1]);
    t[at(line, c2d::VALUE)] = v;
    t[at(line, c2d::CENTRE)] = v;
    t[at(line, c2d::LOW)] = -1.0e4f;
    t[at(line, c2d::HIGH)] = 1.0e4f;
    t[at(line, c2d::STEP)] = static_cast<float>(3.0 * GaussianTarget::sd[r - 1]);
  }
  for (int r : {c2d::RE, c2d::E, c2d::PHIB, c2d::RD, c2d::I, c2d::PHID, c2d::DX, c2d::DY, c2d::NB})
    for (int f = 1; f <= 5; ++f) t2[at(r, f)] = t1[at(r, f)];
  t2[at(c2d::DB, c2d::VALUE)] = 77.0f;
}

// A log that keeps only the letters of the records and their counters.
class LetterLog final : public c2d::LogSink {
 public:
  void line(std::string_view format, std::initializer_list<iraf::FormatArg> args) override {
    if (line_ % 3 == 0) letters.push_back(std::get<std::string_view>(*args.begin())[0]);
    ++line_;
    (void)format;
  }
  std::string letters;

 private:
  long line_ = 0;
};

template <typename Log>
struct Chain {
  explicit Chain(long n, long first_seed = -17)
      : nsamp(n), storage(static_cast<std::size_t>(c2d::kSampleArrays * n), -1.0f), seed(first_seed) {
    for (std::size_t a = 0; a < samples.size(); ++a)
      samples[a] = std::span<float>(storage).subspan(a * static_cast<std::size_t>(n),
                                                     static_cast<std::size_t>(n));
    c2d::ran2(seed);  // seeded: from here on every deviate is one step of the seed
  }
  c2d::SamplerResult run(c2d::FitTarget& target) {
    return c2d::run_sampler(t1, t2, 1, 1, nsamp, samples, target, log, warnings, seed);
  }
  std::span<const float> line(int r) const { return samples[static_cast<std::size_t>(r - 1)]; }

  long nsamp;
  std::vector<float> storage;
  c2d::SampleArrays samples;
  ParamTable t1{}, t2{};
  long seed;
  Log log;
  RecordingLog warnings;  // the standard error stream
};

double mean(std::span<const float> x) {
  double m = 0;
  for (float v : x) m += v;
  return m / static_cast<double>(x.size());
}

double covariance(std::span<const float> x, std::span<const float> y) {
  const double mx = mean(x), my = mean(y);
  double c = 0;
  for (std::size_t k = 0; k < x.size(); ++k) c += (x[k] - mx) * (y[k] - my);
  return c / static_cast<double>(x.size() - 1);
}

// Mean over chains and its Monte Carlo error from the spread between
// independent chains (the samples of one chain are strongly correlated).
struct Estimate {
  double value, error;
};
Estimate over_chains(const std::vector<double>& per_chain) {
  double m = 0, v = 0;
  for (double x : per_chain) m += x;
  m /= static_cast<double>(per_chain.size());
  for (double x : per_chain) v += (x - m) * (x - m);
  v /= static_cast<double>(per_chain.size() - 1);
  return {m, std::sqrt(v / static_cast<double>(per_chain.size()))};
}

TEST(Sampler, StoredSamplesOfAGaussianHaveItsMeansVariancesAndCorrelation) {
  constexpr int kChains = 8;
  constexpr long kSamples = 100000;
  constexpr double kSigmas = 5.0;  // allowed distance in Monte Carlo errors
  // Only accepted states are stored, so a state counts with its acceptance
  // probability; that widens the lines that mix fast (LTOT: variance ratio
  // 1.095 +- 0.008 over 8 chains of 400000), while the slowest lines (I,
  // PHID) still fall short by 0.1 to 0.15 at 100000 samples per chain.
  constexpr double kVarianceBias = 0.15;
  std::array<std::vector<double>, 14> means, variances;
  std::vector<double> correlations;
  for (int c = 0; c < kChains; ++c) {
    Chain<LetterLog> chain(kSamples, -101 - 37 * c);
    gaussian_start(chain.t1, chain.t2);
    GaussianTarget target(chain.seed);
    chain.run(target);
    for (int r = 1; r <= 14; ++r) {
      const double sd = GaussianTarget::sd[r - 1];
      means[static_cast<std::size_t>(r - 1)].push_back((mean(chain.line(r)) - GaussianTarget::mu[r - 1]) / sd);
      variances[static_cast<std::size_t>(r - 1)].push_back(covariance(chain.line(r), chain.line(r)) / (sd * sd));
    }
    const auto re = chain.line(c2d::RE), rd = chain.line(c2d::RD);
    correlations.push_back(covariance(re, rd) / std::sqrt(covariance(re, re) * covariance(rd, rd)));
  }
  for (int r = 1; r <= 14; ++r) {
    const Estimate m = over_chains(means[static_cast<std::size_t>(r - 1)]);
    const Estimate v = over_chains(variances[static_cast<std::size_t>(r - 1)]);
    EXPECT_LT(std::fabs(m.value), kSigmas * m.error + 1e-3) << "mean of line " << r << " in sigmas";
    EXPECT_LT(std::fabs(v.value - 1.0), kSigmas * v.error + kVarianceBias) << "variance ratio of line " << r;
    EXPECT_LT(m.error, 0.2) << "line " << r;  // the test must still be able to see a fault
    EXPECT_LT(v.error, 0.1) << "line " << r;
  }
  const Estimate rho = over_chains(correlations);
  EXPECT_LT(std::fabs(rho.value - kRho), kSigmas * rho.error + 1e-3);
  EXPECT_LT(rho.error, 0.1);
}

// Likelihood 0 everywhere: every trial ties with the current state.
struct FlatTarget final : Target {
  using Target::Target;
  float score(const ParamTable&, const ParamTable&) override { return 0.0f; }
};

// Likelihood rising by 1 at every call, for `rising` calls, then constant:
// while it rises every trial is better than the current state.
struct RisingTarget final : Target {
  RisingTarget(const long& seed, long rising) : Target(seed), rising_(rising) {}
  float score(const ParamTable&, const ParamTable&) override {
    calls_ = calls_ < rising_ ? calls_ + 1 : calls_;
    return static_cast<float>(calls_);
  }

 private:
  long rising_, calls_ = 0;
};

using RecordedChain = Chain<RecordingLog>;

// The start scores 0 and every trial 1000 below the state, which rejects it
// (only a uniform of exactly 0 would accept, and this seed draws none), except
// trial `better`, which scores 1 and is accepted.
struct StuckTarget final : Target {
  StuckTarget(const long& seed, long better) : Target(seed), better_(better) {}
  float score(const ParamTable&, const ParamTable&) override {
    const long trial = calls++;
    if (trial == 0) return 0.0f;
    return trial == better_ ? 1.0f : -1000.0f;
  }
  long calls = 0;

 private:
  long better_;
};

// Records of the chain: every third line is a record's first line.
std::vector<const LoggedLine*> records(const RecordingLog& log) {
  std::vector<const LoggedLine*> r;
  for (std::size_t k = 0; k < log.lines.size(); k += 3) r.push_back(&log.lines[k]);
  return r;
}

std::size_t count(const RecordingLog& log, const char* letter) {
  std::size_t n = 0;
  for (const LoggedLine* r : records(log)) n += r->text(0) == letter;
  return n;
}

TEST(Sampler, RecordsCountTrialsAndAcceptances) {
  RecordedChain chain(300);
  gaussian_start(chain.t1, chain.t2);
  GaussianTarget target(chain.seed);
  const c2d::SamplerResult result = chain.run(target);
  const auto recs = records(chain.log);
  ASSERT_EQ(chain.log.lines.size() % 3, 0u);
  ASSERT_EQ(recs.size(), static_cast<std::size_t>(result.trials) + 1);
  EXPECT_EQ(recs[0]->text(0), "I");
  EXPECT_EQ(recs[0]->integer(1), 0);
  EXPECT_EQ(recs[0]->integer(2), 1);
  EXPECT_EQ(chain.log.lines[2].format, "I %g %g %g\n");
  long accepted = 1;
  bool stored = false;
  for (std::size_t k = 1; k < recs.size(); ++k) {
    const std::string letter = recs[k]->text(0);
    EXPECT_EQ(recs[k]->integer(1), static_cast<long>(k));
    if (letter != "R") ++accepted;
    EXPECT_EQ(recs[k]->integer(2), accepted) << "record " << k;
    if (letter == "E") stored = true;
    if (stored) {
      EXPECT_NE(letter, "A") << "burn-in never comes back";
    }
  }
  EXPECT_EQ(accepted, result.accepted);
  EXPECT_EQ(count(chain.log, "E"), 300u);
  EXPECT_GE(count(chain.log, "A"), 100u);
  EXPECT_EQ(recs.back()->text(0), "E");
}

TEST(Sampler, BetterTrialsDrawFourteenUniformsOthersFifteen) {
  RecordedChain chain(200);
  gaussian_start(chain.t1, chain.t2);
  GaussianTarget target(chain.seed);
  chain.run(target);
  const auto recs = records(chain.log);
  ASSERT_EQ(target.seeds.size(), recs.size());
  float current = recs[0]->real(3);
  std::size_t better = 0, worse = 0;
  for (std::size_t k = 1; k + 1 < recs.size(); ++k) {
    const float like = recs[k]->real(3);
    const int decision = like > current ? 0 : 1;
    (decision == 0 ? better : worse)++;
    // From trial k's score to trial k+1's: its decision, then 14 proposals.
    EXPECT_EQ(c2d::test::draws_between(target.seeds[k], target.seeds[k + 1]), decision + 14)
        << "trial " << k;
    if (recs[k]->text(0) != "R") current = like;
  }
  EXPECT_EQ(c2d::test::draws_between(target.seeds[0], target.seeds[1]), 14);
  EXPECT_GT(better, 0u);
  EXPECT_GT(worse, 0u);
}

TEST(Sampler, TiesAreAlwaysAcceptedAndEndBurnInAtTheFirstTest) {
  RecordedChain chain(150);
  gaussian_start(chain.t1, chain.t2);
  FlatTarget target(chain.seed);
  const c2d::SamplerResult result = chain.run(target);
  EXPECT_EQ(result.trials, 250);
  EXPECT_EQ(count(chain.log, "R"), 0u);
  EXPECT_EQ(count(chain.log, "A"), 100u);
  EXPECT_EQ(count(chain.log, "E"), 150u);
  for (std::size_t k = 1; k + 1 < target.seeds.size(); ++k)
    EXPECT_EQ(c2d::test::draws_between(target.seeds[k], target.seeds[k + 1]), 15);
}

// The burn-in test alone. The ring stood at -1000 at the previous test; 99
// squared jumps of 1 since put the drift bound at 3 * sqrt(99 / 99) = 3.
// BT's proposal step is no input: a still BT does not end burn-in while the
// likelihood drifts (the chains below read it from the tables).
TEST(Sampler, BurnInTestEndsOnASettledLikelihoodOrAtItsCap) {
  struct Case {
    float now;  // every likelihood of the ring now
    long test;  // the test's number, from 1
    bool ends;
  };
  constexpr Case kCases[] = {
      {-900.0f, 1, false},     // drifting
      {-1100.0f, 1, false},    // drifting down
      {-1000.5f, 1, true},     // settled
      {-997.0f, 1, true},      // moved by exactly the bound
      {-996.5f, 1, false},     // moved by more
      {-996.5f, 49, false},    // still drifting below the cap
      {-900.0f, 50, true},     // the cap ends it, drifting or not
      {-1000.0f, 50, true},
      {-900.0f, 51, true},
  };
  c2d::BurninRing before;
  before.fill(-1000.0f);
  for (const Case& c : kCases) {
    c2d::BurninRing now;
    now.fill(c.now);
    const c2d::BurninDrift drift = c2d::burnin_drift(before, now, 99.0f);
    EXPECT_EQ(drift.bound, 3.0f);
    EXPECT_EQ(drift.drift, std::fabs(c.now + 1000.0f));
    EXPECT_EQ(c2d::burnin_ends(drift, c.test), c.ends) << "ring " << c.now << ", test " << c.test;
  }
}

// The first test's BT step: the step line of the 100th "A" record.
float bt_step_at_first_test(const c2d::test::RecordingLog& log) {
  const auto recs = records(log);
  std::size_t burnin = 0;
  for (std::size_t k = 1; k < recs.size(); ++k) {
    if (recs[k]->text(0) == "A" && ++burnin == 100) return (recs[k] + 1)->real(c2d::BT);
  }
  return NAN;
}

TEST(Sampler, OnlyASettledLikelihoodEndsBurnInAndTheCapEndsItWithALine) {
  {
    // BT starts with step 0: its first proposal steps are at most 1.7e-5
    // times the largest step, below 0.001, which ended burn-in at the first
    // test while the likelihood still rose. It rises at every trial, so no
    // test passes: the 50th, after 5000 burn-in acceptances, ends burn-in
    // and says so with the last drift (100) and bound (3 sqrt(100/99)).
    RecordedChain chain(120);
    gaussian_start(chain.t1, chain.t2);
    chain.t1[at(c2d::BT, c2d::STEP)] = 0.0f;
    RisingTarget target(chain.seed, 1000000);
    chain.run(target);
    EXPECT_LE(std::fabs(bt_step_at_first_test(chain.log)), 0.001f);
    EXPECT_EQ(count(chain.log, "A"), 100u * c2d::kBurninCap);
    EXPECT_EQ(count(chain.log, "E"), 120u);
    EXPECT_EQ(count(chain.log, "R"), 0u);
    for (std::size_t k = 1; k + 1 < target.seeds.size(); ++k)
      EXPECT_EQ(c2d::test::draws_between(target.seeds[k], target.seeds[k + 1]), 14);
    ASSERT_EQ(chain.warnings.lines.size(), 1u);
    const LoggedLine& line = chain.warnings.lines[0];
    EXPECT_EQ(line.format,
              "Sampler: burn-in ended at its cap of %d tests with the likelihood still drifting "
              "(%g against a bound of %g): the stored states may not have settled\n");
    EXPECT_EQ(line.integer(0), 50);
    EXPECT_EQ(line.real(1), 100.0f);
    EXPECT_NEAR(line.real(2), 3.0 * std::sqrt(100.0 / 99.0), 1e-5);
  }
  {
    // The likelihood stops rising at call 4850, within the 49th test's
    // window: the 49th test sees it move, the 50th (the cap) sees it settled
    // and ends burn-in without a line.
    RecordedChain chain(120);
    gaussian_start(chain.t1, chain.t2);
    RisingTarget target(chain.seed, 4850);
    chain.run(target);
    EXPECT_EQ(count(chain.log, "A"), 100u * c2d::kBurninCap);
    EXPECT_TRUE(chain.warnings.lines.empty());
  }
  {
    // BT fixed (low = high): only the likelihood test can end burn-in. The
    // likelihood rises for 250 calls and then stays: the tests at 100, 200
    // and 300 acceptances see it move, the one at 400 does not.
    RecordedChain chain(120);
    gaussian_start(chain.t1, chain.t2);
    chain.t1[at(c2d::BT, c2d::STEP)] = 0.0f;
    chain.t1[at(c2d::BT, c2d::LOW)] = chain.t1[at(c2d::BT, c2d::HIGH)] = chain.t1[at(c2d::BT, c2d::VALUE)];
    RisingTarget target(chain.seed, 250);
    chain.run(target);
    EXPECT_EQ(count(chain.log, "A"), 400u);
    EXPECT_TRUE(chain.warnings.lines.empty());
  }
}

TEST(Sampler, ClampedLineStaysAndItsStepFieldKeepsTheProposal) {
  RecordedChain chain(200);
  gaussian_start(chain.t1, chain.t2);
  const float fixed = chain.t1[at(c2d::E, c2d::VALUE)];
  chain.t1[at(c2d::E, c2d::LOW)] = chain.t1[at(c2d::E, c2d::HIGH)] = fixed;
  GaussianTarget target(chain.seed);
  const c2d::SamplerResult result = chain.run(target);
  for (float x : chain.line(c2d::E)) EXPECT_EQ(x, fixed);
  bool stepped = false;
  for (std::size_t k = 3; k < chain.log.lines.size(); k += 3) {
    EXPECT_EQ(chain.log.lines[k].real(3 + c2d::E), fixed);
    stepped = stepped || chain.log.lines[k + 1].real(c2d::E) != 0.0f;
  }
  EXPECT_TRUE(stepped);
  // It never moved, so its correlations are 0; the others have 1 on the diagonal.
  for (int i = 1; i <= 14; ++i) {
    EXPECT_EQ(result.ncovsp[static_cast<std::size_t>((c2d::E - 1) * 14 + i - 1)], 0.0f);
    EXPECT_EQ(result.ncovsp[static_cast<std::size_t>((i - 1) * 14 + c2d::E - 1)], 0.0f);
    if (i != c2d::E) {
      EXPECT_NEAR(result.ncovsp[static_cast<std::size_t>((i - 1) * 15)], 1.0f, 1e-5);
    }
  }
}

TEST(Sampler, StepZeroLineWaitsForTheFirstProposalUpdate) {
  RecordedChain chain(200);
  gaussian_start(chain.t1, chain.t2);
  chain.t1[at(c2d::RE, c2d::STEP)] = 0.0f;
  chain.t2[at(c2d::RE, c2d::STEP)] = 0.0f;
  const float start = chain.t1[at(c2d::RE, c2d::VALUE)];
  GaussianTarget target(chain.seed);
  chain.run(target);
  const auto recs = records(chain.log);
  std::size_t k = 1;
  for (long accepted = 1; accepted < 51; ++k) {
    EXPECT_EQ(recs[k]->real(3 + c2d::RE), start) << "trial " << k;
    accepted = recs[k]->integer(2);
  }
  bool moved = false;
  for (; k < recs.size(); ++k) moved = moved || recs[k]->real(3 + c2d::RE) != start;
  EXPECT_TRUE(moved);
}

TEST(Sampler, BandTwoSkyIsNeverSampled) {
  RecordedChain chain(200);
  gaussian_start(chain.t1, chain.t2);
  GaussianTarget target(chain.seed);
  chain.run(target);
  for (float x : chain.line(15)) EXPECT_EQ(x, 77.0f);
  for (float x : chain.line(c2d::DB)) EXPECT_NE(x, -1.0f);  // every element written
}

TEST(Sampler, NoLineMovingKeepsTheProposalInsteadOfDividingByZero) {
  RecordedChain chain(200);
  gaussian_start(chain.t1, chain.t2);
  for (ParamTable* t : {&chain.t1, &chain.t2})
    for (int r = 1; r <= c2d::kLines; ++r) (*t)[at(r, c2d::STEP)] = 0.0f;
  const ParamTable start1 = chain.t1;
  FlatTarget target(chain.seed);
  const c2d::SamplerResult result = chain.run(target);
  EXPECT_EQ(count(chain.log, "E"), 200u);
  for (int r = 1; r <= c2d::kLines; ++r)
    for (float x : chain.line(r)) ASSERT_EQ(x, start1[at(r, c2d::VALUE)]);
  for (float c : result.ncovsp) EXPECT_EQ(c, 0.0f);
}

TEST(Sampler, EndsAfterOneHundredThousandRejectionsInARow) {
  // Never accepted: the 100000th trial ends the chain. One acceptance at
  // trial 99999 starts the count again.
  for (const auto& [better, trials] : {std::pair{-1L, 100000L}, std::pair{99999L, 199999L}}) {
    Chain<LetterLog> chain(100);
    gaussian_start(chain.t1, chain.t2);
    StuckTarget target(chain.seed, better);
    try {
      chain.run(target);
      ADD_FAILURE() << "the chain was not ended";
    } catch (const c2d::DomainError& e) {
      EXPECT_NE(std::string(e.what()).find("100000 trials in a row rejected"), std::string::npos) << e.what();
    }
    EXPECT_EQ(target.calls, trials + 1) << "better " << better;
    EXPECT_EQ(chain.log.letters.size(), static_cast<std::size_t>(trials + 1));
    EXPECT_EQ(chain.log.letters.find_first_of("AE"), better < 0 ? std::string::npos : static_cast<std::size_t>(better));
  }
}

TEST(Sampler, NegativeLtotThatWouldMoveIsRefused) {
  RecordedChain chain(100);
  gaussian_start(chain.t1, chain.t2);
  chain.t2[at(c2d::LTOT, c2d::VALUE)] = -5.0f;
  FlatTarget target(chain.seed);
  EXPECT_THROW(chain.run(target), c2d::DomainError);
  chain.t2[at(c2d::LTOT, c2d::STEP)] = 0.0f;
  EXPECT_NO_THROW(chain.run(target));
}

}  // namespace
