// The adaptive Metropolis sampler of the 14 sampled lines (band 1's 12 lines,
// band 2's LTOT and BT).
//
// Per trial: a proposal (14 uniforms, fit/proposal.h); the copy back into
// the band tables; FitTarget::render_bands (band 1, then band 2, or both at once);
// FitTarget::likelihood; acceptance when the trial is better, otherwise when
// one more uniform r <= exp(d); the log record ("A" in burn-in, "E" after,
// "R" when rejected); the burn-in test after every 100 burn-in acceptances;
// a 0.8 shrink of the proposal after every 100 trials with at least 75
// rejections; and every 50 acceptances a new proposal, the perturbed
// Cholesky factor of 1.69 times the mean outer product of the accepted steps.
// After burn-in every accepted state is stored, until nsamp are.
#pragma once

#include <array>
#include <span>

#include "engine/paramtable.h"
#include "fit/fitlog.h"
#include "fit/search.h"

namespace c2d {

// The 15 sample arrays, each of at least nsamp reals, owned by the driver:
// band 1's LTOT, BT, RE, E, PHIB, RD, I, PHID, DX, DY, DB, NB, then band 2's
// LTOT, BT and DB. Element n holds the value fields of the n-th stored state.
inline constexpr int kSampleArrays = 15;
using SampleArrays = std::array<std::span<float>, kSampleArrays>;

struct SamplerResult {
  CorrelationMatrix ncovsp{};  // correlations at the last proposal update
  long trials = 0;             // nmet
  long accepted = 0;           // nacc, the start included
};

// The likelihoods of the last 10 burn-in acceptances, at a burn-in test.
inline constexpr int kBurninRing = 10;
using BurninRing = std::array<float, kBurninRing>;

// The figures of a burn-in test, made after every 100 burn-in acceptances:
// how far the mean of `now` has moved from the mean of `before` (the ring at
// the previous test), and the bound it must keep within, three times the RMS
// likelihood jump since then (`sumsq`, the sum of the squared jumps, over 99).
struct BurninDrift {
  float drift;  // |avend - avbeg|
  float bound;  // siglie
  bool settled() const { return drift <= bound; }
};
BurninDrift burnin_drift(const BurninRing& before, const BurninRing& now, float sumsq);

// Burn-in is capped at this many tests: no chain measured needed more than 19.
inline constexpr long kBurninCap = 50;

// Whether the test-th burn-in test (from 1) ends burn-in: when the likelihood
// has settled, or at the cap. BT's proposal step plays no part.
bool burnin_ends(const BurninDrift& test, long tests);

// Runs the sampler from the tables that run_search left (value = centre =
// best point, rescaled steps) until nsamp states are stored; nx, ny size the
// first LTOT proposal step. Logs the "I" record, then one record per trial;
// a burn-in ended by its cap says so in one line on `warnings` (the standard
// error stream), with the last drift and bound. On return the tables hold
// the last trial. A negative LTOT value whose step is not 0, and 100000
// trials in a row rejected: DomainError. nsamp < 1 stores nothing and
// returns after the "I" record.
SamplerResult run_sampler(ParamTable& band1, ParamTable& band2, long nx, long ny, long nsamp,
                          const SampleArrays& samples, FitTarget& target, LogSink& log,
                          LogSink& warnings, long& seed);

}  // namespace c2d
