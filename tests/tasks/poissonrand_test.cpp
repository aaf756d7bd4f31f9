#include "tasks/poissonrand.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

#include "engine/random.h"

namespace {

float draw(float mean, long& seed) { return poissonrand_(&mean, &seed); }

std::vector<float> draws(float mean, long seed, int n) {
  std::vector<float> out(static_cast<std::size_t>(n));
  for (float& k : out) k = draw(mean, seed);
  return out;
}

struct Moments {
  double mean, variance;
};

Moments moments(const std::vector<float>& v) {
  double s = 0.0, s2 = 0.0;
  for (float k : v) s += k;
  const double mean = s / static_cast<double>(v.size());
  for (float k : v) s2 += (k - mean) * (k - mean);
  return {mean, s2 / static_cast<double>(v.size() - 1)};
}

// Poisson: mean and variance lambda; the sample variance's variance is
// (mu4 - lambda^2)/n with mu4 = lambda(1 + 3 lambda).
void expect_poisson_moments(const std::vector<float>& v, double lambda, const char* what) {
  const double n = static_cast<double>(v.size());
  const Moments m = moments(v);
  EXPECT_NEAR(m.mean, lambda, 4.0 * std::sqrt(lambda / n)) << what << " " << lambda;
  EXPECT_NEAR(m.variance, lambda, 4.0 * std::sqrt((lambda + 2.0 * lambda * lambda) / n)) << what << " " << lambda;
}

TEST(PoissonDeviate, MeanAndVarianceOfEachMethod) {
  constexpr int kDraws = 200000;
  for (const float mean : {0.5f, 3.0f, 11.99f, 12.0f, 30.0f, 1000.0f}) {
    const std::vector<float> v = draws(mean, -17, kDraws);
    for (float k : v) ASSERT_EQ(k, std::floor(k)) << "not a count";
    expect_poisson_moments(v, mean, "consecutive");
  }
}

TEST(PoissonDeviate, MeansBeyondTheIntegersGiveCountsNearThem) {
  // The candidate is truncated as a real: an integer of 32 bits, or even of
  // 64, would not hold it. (Single precision widens the spread there far
  // beyond sqrt(mean): only the scale is checked.)
  for (const float mean : {3.0e9f, 1.0e12f, 1.0e20f}) {
    for (float k : draws(mean, -5, 200)) {
      ASSERT_EQ(k, std::floor(k));
      EXPECT_NEAR(k, mean, 1e-2 * mean) << mean;
    }
  }
}

TEST(PoissonDeviate, ChiSquareAgainstTheExactProbabilities) {
  constexpr int kDraws = 200000;
  for (const float mean : {3.0f, 12.0f, 30.0f}) {
    std::map<long, double> observed;
    for (float k : draws(mean, -29, kDraws)) observed[static_cast<long>(k)] += 1.0;
    // Cells k = 0, 1, ... while the expected count is at least 5, the rest
    // of the upper tail in one last cell (the lower tail of 30 likewise).
    const double lambda = mean;
    double chi2 = 0.0, tail_expected = kDraws, tail_observed = kDraws;
    long cells = 0;
    double below_expected = 0.0, below_observed = 0.0;
    for (long k = 0;; ++k) {
      const double p = std::exp(k * std::log(lambda) - lambda - std::lgamma(k + 1.0));
      const double expected = kDraws * p, seen = observed[k];
      if (expected < 5.0 && k > lambda) break;
      tail_expected -= expected;
      tail_observed -= seen;
      if (expected < 5.0) {
        below_expected += expected;
        below_observed += seen;
        continue;
      }
      chi2 += (seen - expected) * (seen - expected) / expected;
      ++cells;
    }
    for (const auto& [e, o] : {std::pair{below_expected, below_observed}, std::pair{tail_expected, tail_observed}}) {
      if (e <= 0.0) continue;
      chi2 += (o - e) * (o - e) / e;
      ++cells;
    }
    const double dof = static_cast<double>(cells - 1);
    // About the 0.9999 point of the chi-square distribution.
    EXPECT_LT(chi2, dof + 5.0 * std::sqrt(2.0 * dof)) << mean << ": " << cells << " cells";
  }
}

TEST(PoissonDeviate, AlternatingMeansKeepTheirOwnDistributions) {
  // Every call changes the mean, and the method with it: a value of the
  // previous mean kept by mistake would show at once.
  long seed = -3;
  std::vector<float> low, high;
  for (int i = 0; i < 40000; ++i) {
    low.push_back(draw(3.0f, seed));
    high.push_back(draw(30.0f, seed));
  }
  expect_poisson_moments(low, 3.0, "alternating");
  expect_poisson_moments(high, 30.0, "alternating");
}

TEST(PoissonDeviate, BelowTwelveAResultKConsumesKPlusOneUniforms) {
  for (const float mean : {0.0f, 0.5f, 3.0f, 11.99f}) {
    long seed = -41;
    long uniforms = 0;
    for (int i = 0; i < 1000; ++i) uniforms += static_cast<long>(draw(mean, seed)) + 1;
    if (mean == 0.0f) {
      EXPECT_EQ(uniforms, 1000);
    }
    // A parallel stream from the same seed, uniform by uniform: the seed
    // variable advances once per uniform, with a period of 714025.
    long parallel = -41;
    for (long u = 0; u < uniforms; ++u) c2d::ran2(parallel);
    EXPECT_EQ(seed, parallel) << mean;
  }
}

}  // namespace
