// The posterior summary.
#include "fit/summary.h"

#include <cmath>
#include <string>

#include "engine/errors.h"
#include "engine/sort.h"

namespace c2d {
namespace {

// At n = 100, 0.005 n = 0.5 rounds away from zero to position 1, the first element; at n = 99 it
// would round to 0, outside the array.
constexpr long kMinSamples = 100;

// Nearest integer, halves away from zero.
long nearest(float x) { return std::lround(x); }

struct Quantiles {
  float median, lo, hi;
};

// Positions in ix count from 1, so el shifts them down by one; x must already be sorted ascending.
Quantiles quantiles(std::span<const float> x, const SummaryIndices& ix) {
  const auto el = [&](long k) { return x[static_cast<std::size_t>(k - 1)]; };
  const float median = ix.even ? (el(ix.median) + el(ix.median + 1)) * 0.5f : el(ix.median);
  return {median, el(ix.lo), el(ix.hi)};
}

// Only fields 1 to 3 are written, so fields 4 and 5 keep the zero of the freshly built table.
void put(ParamTable& t, int line, const Quantiles& q) {
  t[at(line, 1)] = q.median;
  t[at(line, 2)] = q.lo;
  t[at(line, 3)] = q.hi;
}

}  // namespace

SummaryIndices summary_indices(long n) {
  SummaryIndices ix;
  // n = 500 is even: median 250, averaged with element 251.
  ix.even = std::fmod(static_cast<float>(n), 2.0f) == 0.0f;
  ix.median = ix.even ? n / 2 : (n + 1) / 2;
  ix.lo = nearest(0.005f * static_cast<float>(n));
  ix.hi = nearest(0.995f * static_cast<float>(n));
  return ix;
}

PosteriorSummary summarise(const SampleArrays& samples, long n, const CorrelationMatrix& ncovsp,
                           LogSink& log) {
  if (n < kMinSamples)
    throw DomainError("Posterior summary: " + std::to_string(n) +
                      " samples; at least 100 are needed for the 0.5 % point.");
  for (const auto& s : samples)
    if (s.size() < static_cast<std::size_t>(n))
      throw DomainError("Posterior summary: a sample array holds fewer than nsamp reals.");
  const SummaryIndices ix = summary_indices(n);
  std::array<Quantiles, kSampleArrays> q{};
  for (std::size_t a = 0; a < samples.size(); ++a) {
    // Sorting is in place, so the caller's arrays come back reordered, each only over its first n
    // elements.
    const std::span<float> x = samples[a].first(static_cast<std::size_t>(n));
    sort_ascending(x);
    q[a] = quantiles(x, ix);
  }
  PosteriorSummary out;
  // Band 2 first takes band 1's quantiles on every line; arrays 12 to 14, band 2's own samples,
  // then overwrite its LTOT, BT and DB.
  for (int r = 1; r <= kLines; ++r) {
    put(out.band1, r, q[static_cast<std::size_t>(r - 1)]);
    put(out.band2, r, q[static_cast<std::size_t>(r - 1)]);
  }
  put(out.band2, LTOT, q[12]);
  put(out.band2, BT, q[13]);
  put(out.band2, DB, q[14]);

  // The "C" lines come first, then twelve band-1 "P" lines, then band 2's three.
  write_correlations(log, ncovsp);
  for (int r = 1; r <= kLines; ++r)
    write_summary_line(log, out.band1[at(r, 1)], out.band1[at(r, 2)], out.band1[at(r, 3)]);
  for (int r : {LTOT, BT, DB})
    write_summary_line(log, out.band2[at(r, 1)], out.band2[at(r, 2)], out.band2[at(r, 3)]);
  return out;
}

}  // namespace c2d
