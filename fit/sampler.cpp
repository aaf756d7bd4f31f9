// The adaptive Metropolis sampler.
#include "fit/sampler.h"

#include <cmath>
#include <cstddef>
#include <string>

#include "engine/errors.h"
#include "engine/random.h"
#include "fit/cholesky.h"
#include "fit/proposal.h"

namespace c2d {
namespace {

constexpr long kUpdateEvery = 50;       // acceptances per proposal update
constexpr long kRateWindow = 100;       // trials per rate check
constexpr float kRejectFraction = 0.75f;  // rejections per window that shrink the proposal
constexpr float kShrink = 0.8f;
constexpr float kScale = 1.69f;         // 1.3^2 times the mean outer product of the steps
constexpr float kStepWeight = 0.02f;    // 1/50
constexpr float kPivotTolerance = 1.0e-10f;
constexpr long kBurninTestEvery = 100;  // burn-in acceptances per test
constexpr float kExpBound = 69.07f;     // exp(+-69.07) stays inside the reals
// A healthy chain accepts within a few hundred trials: every 100 trials with
// 75 rejections shrink the proposal by 0.8, so after 10^5 rejections in a row
// its steps are 0.8^1000 = 1e-97 of the first. A chain rejected that long
// cannot move (a start the draws can never return to, a mask that leaves the
// likelihood nothing to compare) and would run until killed.
constexpr long kMaxRejectedRun = 100000;

std::size_t idx(int i, int j) { return static_cast<std::size_t>((j - 1) * kSampledLines + (i - 1)); }

class Sampler {
 public:
  Sampler(ParamTable& band1, ParamTable& band2, const SampleArrays& samples, FitTarget& target,
          LogSink& log, LogSink& warnings, long& seed)
      : t1_(band1), t2_(band2), samples_(samples), target_(target), log_(log), warnings_(warnings), seed_(seed) {}

  void start(long nx, long ny);
  void run(long nsamp);
  SamplerResult result() const { return {ncovsp_, nmet_, nacc_}; }

 private:
  float render_and_score();
  void trial();
  void accept(float like);
  void burnin_test();
  void rate_control();
  void update_proposal();

  ParamTable& t1_;
  ParamTable& t2_;
  const SampleArrays& samples_;
  FitTarget& target_;
  LogSink& log_;
  LogSink& warnings_;
  long& seed_;

  SampledVector v_{};
  ProposalMatrix l_{};
  std::array<std::array<float, kSampledLines>, kUpdateEvery> steps_{};  // accepted-step buffer
  CorrelationMatrix ncovsp_{};
  float like_ = 0.0f;  // like(1), the current state; blcur is the same value
  long nmet_ = 0, nacc_ = 0, neqacc_ = 0, ncheck_ = 0, ntried_ = 0, nrej_ = 0, nmon_ = 0;
  long rejected_run_ = 0;  // trials rejected since the last acceptance
  long tests_ = 0;         // burn-in tests made
  bool burnin_ = true;
  int monent_ = 0;
  float sumsq_ = 0.0f;
  BurninRing blend_{}, blbeg_{};
};

float Sampler::render_and_score() {
  target_.render_bands(t1_, t2_);
  return target_.likelihood(t1_, t2_);
}

// The first proposal step of sampled line r, from its band table.
float initial_step(int r, const float* line, long nx, long ny) {
  const float value = line[VALUE - 1];
  const float step = line[STEP - 1];
  if (r == LTOT || r == kLines + 1) {
    if (value < 0.0f)
      throw DomainError("Sampler: the LTOT value of band " + std::to_string(r == LTOT ? 1 : 2) +
                        " is negative (" + std::to_string(value) + ") after the search.");
    const float by_area = 0.05f * static_cast<float>(nx * ny);
    const float by_counts = static_cast<float>(std::sqrt(static_cast<double>(value)));
    return by_area > by_counts ? by_area : by_counts;
  }
  if (r == DX || r == DY || r == DB) return 0.029f;
  return static_cast<float>(static_cast<double>(step * 0.1f) / std::sqrt(3.0));
}

void Sampler::start(long nx, long ny) {
  like_ = render_and_score();
  nacc_ = 1;
  blbeg_.fill(like_);
  write_record(log_, Record::Start, nmet_, nacc_, like_, t1_, t2_);
  v_ = sampled_vector(t1_, t2_);
  l_.fill(0.0f);
  for (int r = 1; r <= kSampledLines; ++r) {
    const float* line = &v_[at(r, VALUE)];
    if (line[STEP - 1] != 0.0f) l_[idx(r, r)] = initial_step(r, line, nx, ny);
  }
}

void Sampler::run(long nsamp) {
  while (neqacc_ < nsamp) {
    trial();
    if (burnin_ && nmon_ == kBurninTestEvery) burnin_test();
    if (ntried_ == kRateWindow) rate_control();
    if (ncheck_ == kUpdateEvery) update_proposal();
  }
}

void Sampler::trial() {
  propose(v_, seed_, l_);
  copy_back(v_, t1_, t2_);
  const float like = render_and_score();
  ++nmet_;
  ++ntried_;
  const float d = like - like_;
  float pratio;
  if (d < -kExpBound)
    pratio = 0.0f;
  else if (d > kExpBound)
    pratio = 1.0f;
  else
    pratio = static_cast<float>(std::exp(static_cast<double>(d)));
  // A better trial is taken without a draw; any other costs one uniform.
  const bool accepted = like > like_ || ran2(seed_) <= pratio;
  if (accepted) {
    accept(like);
    rejected_run_ = 0;
  } else {
    write_record(log_, Record::Rejected, nmet_, nacc_, like, t1_, t2_);
    ++nrej_;
    if (++rejected_run_ == kMaxRejectedRun) {
      throw DomainError("Sampler: " + std::to_string(kMaxRejectedRun) + " trials in a row rejected after " +
                        std::to_string(nmet_) + " trials: the chain cannot move from its state (a start value "
                        "outside its limits, or a mask that leaves nothing to fit?)");
    }
  }
}

void Sampler::accept(float like) {
  if (burnin_) {
    const float jump = like - like_;
    sumsq_ = sumsq_ + jump * jump;
    ++nmon_;
    blend_[static_cast<std::size_t>(monent_)] = like;
    monent_ = (monent_ + 1) % kBurninRing;
  }
  ++ncheck_;
  ++nacc_;
  for (int r = 1; r <= kSampledLines; ++r) {
    steps_[static_cast<std::size_t>(ncheck_ - 1)][static_cast<std::size_t>(r - 1)] =
        v_[at(r, VALUE)] - v_[at(r, CENTRE)];
    v_[at(r, CENTRE)] = v_[at(r, VALUE)];
  }
  if (burnin_) {
    write_record(log_, Record::Burnin, nmet_, nacc_, like, t1_, t2_);
  } else {
    const auto n = static_cast<std::size_t>(neqacc_);
    for (int r = 1; r <= kLines; ++r) samples_[static_cast<std::size_t>(r - 1)][n] = t1_[at(r, VALUE)];
    samples_[12][n] = t2_[at(LTOT, VALUE)];
    samples_[13][n] = t2_[at(BT, VALUE)];
    samples_[14][n] = t2_[at(DB, VALUE)];
    ++neqacc_;
    write_record(log_, Record::Stored, nmet_, nacc_, like, t1_, t2_);
  }
  like_ = like;
}

void Sampler::burnin_test() {
  const BurninDrift test = burnin_drift(blbeg_, blend_, sumsq_);
  if (burnin_ends(test, ++tests_)) {
    burnin_ = false;
    if (!test.settled()) {
      warnings_.line("Sampler: burn-in ended at its cap of %d tests with the likelihood still drifting "
                    "(%g against a bound of %g): the stored states may not have settled\n",
                    {kBurninCap, test.drift, test.bound});
    }
  }
  nmon_ = 0;
  blbeg_ = blend_;
  sumsq_ = 0.0f;
}

void Sampler::rate_control() {
  if (static_cast<float>(nrej_) / 100.0f >= kRejectFraction)
    for (float& e : l_) e = e * kShrink;
  ntried_ = 0;
  nrej_ = 0;
}

void Sampler::update_proposal() {
  std::array<float, kSampledLines> rms{};
  for (int i = 0; i < kSampledLines; ++i) {
    float s = 0.0f;
    for (const auto& b : steps_) s = s + b[static_cast<std::size_t>(i)] * b[static_cast<std::size_t>(i)];
    rms[static_cast<std::size_t>(i)] =
        static_cast<float>(std::sqrt(static_cast<double>(kStepWeight * s)));
  }
  ProposalMatrix cov{};
  for (int i = 1; i <= kSampledLines; ++i)
    for (int j = 1; j <= kSampledLines; ++j) {
      float s = 0.0f;
      for (const auto& b : steps_)
        s = s + b[static_cast<std::size_t>(j - 1)] * b[static_cast<std::size_t>(i - 1)] * kStepWeight;
      cov[idx(i, j)] = s;
      const float ri = rms[static_cast<std::size_t>(i - 1)];
      const float rj = rms[static_cast<std::size_t>(j - 1)];
      ncovsp_[idx(i, j)] = (ri == 0.0f || rj == 0.0f) ? 0.0f : s / (ri * rj);
    }
  float diagmx = -9.0e30f;
  for (int i = 1; i <= kSampledLines; ++i)
    if (kScale * cov[idx(i, i)] > diagmx) diagmx = kScale * cov[idx(i, i)];
  // No line moved in the last 50 acceptances: nothing to factor, so the chain
  // keeps the proposal it has rather than dividing 0 by 0.
  if (diagmx > 0.0f) {
    for (std::size_t e = 0; e < l_.size(); ++e) l_[e] = kScale * cov[e];
    perturbed_cholesky(kSampledLines, kSampledLines, l_, diagmx, kPivotTolerance);
    for (int j = 2; j <= kSampledLines; ++j)
      for (int i = 1; i < j; ++i) l_[idx(i, j)] = 0.0f;
  }
  ncheck_ = 0;
  ntried_ = 0;
  nrej_ = 0;
}

}  // namespace

// Only the likelihood decides. A still BT (a proposal step of at most
// 0.001) says little of whether the chain has settled: on 64 held-out fits it
// would have ended 35 burn-ins while the likelihood drifted by 1 to 23 times
// its bound (the bundled example at the first test, drifting by 20,000
// against 2,000), where the likelihood alone ended every one of the 64 after
// 2 to 14 tests.
BurninDrift burnin_drift(const BurninRing& before, const BurninRing& now, float sumsq) {
  const float siglie = static_cast<float>(3.0 * std::sqrt(static_cast<double>(sumsq / 99.0f)));
  float sbeg = 0.0f, send = 0.0f;
  for (int i = 0; i < kBurninRing; ++i) {
    sbeg = sbeg + before[static_cast<std::size_t>(i)];
    send = send + now[static_cast<std::size_t>(i)];
  }
  const float avbeg = sbeg / 10.0f;
  const float avend = send / 10.0f;
  return {std::fabs(avend - avbeg), siglie};
}

bool burnin_ends(const BurninDrift& test, long tests) { return test.settled() || tests >= kBurninCap; }

SamplerResult run_sampler(ParamTable& band1, ParamTable& band2, long nx, long ny, long nsamp,
                          const SampleArrays& samples, FitTarget& target, LogSink& log,
                          LogSink& warnings, long& seed) {
  for (const auto& s : samples)
    if (nsamp > 0 && s.size() < static_cast<std::size_t>(nsamp))
      throw DomainError("Sampler: a sample array holds fewer than nsamp reals.");
  Sampler sampler(band1, band2, samples, target, log, warnings, seed);
  sampler.start(nx, ny);
  sampler.run(nsamp);
  return sampler.result();
}

}  // namespace c2d
