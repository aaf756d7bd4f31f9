// LIKELC, LIKELM -- Gaussian log-likelihoods of both bands.
#include "fit/likelihood.h"

#include <cmath>
#include <string>

#include "engine/errors.h"

namespace c2d {
namespace {

// The CCD noise model keeps two sky levels, so it serves at most two bands.
constexpr long kMaxBands = 2;

void check_buffers(std::span<const ScoredBand> bands, long nx, long ny, bool need_sigma) {
  const std::size_t n = frame_pixels(nx, ny);
  for (std::size_t k = 0; k < bands.size(); ++k) {
    const ScoredBand& b = bands[k];
    if (need_sigma && b.sigma.empty())
      throw DomainError("Likelihood: band " + std::to_string(k + 1) +
                        " has no sigma image, but the fit uses sigma images.");
    if (b.data.size() < n || b.model.size() < n || b.mask.size() < n ||
        (need_sigma && b.sigma.size() < n))
      throw DomainError("Likelihood: a buffer of band " + std::to_string(k + 1) +
                        " is smaller than the frame.");
  }
}

[[noreturn]] void bad_variance(std::size_t band, long i, long j, float var, float bkgsig) {
  throw DomainError("Likelihood: the noise variance of band " + std::to_string(band + 1) +
                    " at pixel (" + std::to_string(i) + ", " + std::to_string(j) + ") is " +
                    std::to_string(var) + ", not positive: the model lies gain * bkgsig^2 or more "
                    "below the sky (bkgsig " + std::to_string(bkgsig) + ").");
}

// cp - ln sqrt(var) - d^2 / (2 var): the logarithm and the square root in
// double precision, the quotient in reals, the term rounded to a real.
float pixel_term(float cp, float var, float d) {
  const float quad = d * d / (2.0f * var);
  return static_cast<float>(static_cast<double>(cp) - std::log(std::sqrt(static_cast<double>(var))) -
                            static_cast<double>(quad));
}

// The common walk: i outermost, j, band innermost. `variance` returns false
// for a good pixel that the model leaves out (sigma 0).
template <typename Variance>
float sum_terms(std::span<const ScoredBand> bands, long nx, long ny, Variance variance) {
  const float cp = log_norm_constant();
  float like = 0.0f;
  for (long i = 1; i <= nx; ++i) {
    for (long j = 1; j <= ny; ++j) {
      const auto p = static_cast<std::size_t>((j - 1) * nx + (i - 1));
      for (std::size_t k = 0; k < bands.size(); ++k) {
        const ScoredBand& b = bands[k];
        if (!is_good_pixel(b.mask[p], b.galaxy)) continue;
        float var = 0.0f;
        if (!variance(k, p, var)) continue;
        if (!(var > 0.0f)) bad_variance(k, i, j, var, b.bkgsig);
        const float d = b.data[p] - b.model[p];
        like = like + pixel_term(cp, var, d);
      }
    }
  }
  return like;
}

}  // namespace

float log_norm_constant() {
  return static_cast<float>(-std::log(std::sqrt(static_cast<double>(6.2831855f))));
}

float likelihood_ccd(std::span<const ScoredBand> bands, long nx, long ny, float gain, float sky1,
                     float sky2) {
  if (static_cast<long>(bands.size()) > kMaxBands)
    throw DomainError("Likelihood: the CCD noise model serves at most two bands.");
  check_buffers(bands, nx, ny, false);
  const float sky[kMaxBands] = {sky1, sky2};
  return sum_terms(bands, nx, ny, [&](std::size_t k, std::size_t p, float& var) {
    const ScoredBand& b = bands[k];
    var = (b.model[p] - sky[k]) / gain + b.bkgsig * b.bkgsig;
    return true;
  });
}

float likelihood_sigma(std::span<const ScoredBand> bands, long nx, long ny) {
  check_buffers(bands, nx, ny, true);
  return sum_terms(bands, nx, ny, [&](std::size_t k, std::size_t p, float& var) {
    const float s = bands[k].sigma[p];
    if (s == 0.0f) return false;
    var = s * s;
    return true;
  });
}

float likelihood(NoiseModel noise, std::span<const ScoredBand> bands, long nx, long ny, float gain,
                 const ParamTable& band1, const ParamTable& band2) {
  if (noise == NoiseModel::Sigma) return likelihood_sigma(bands, nx, ny);
  return likelihood_ccd(bands, nx, ny, gain, band1[at(DB, VALUE)], band2[at(DB, VALUE)]);
}

}  // namespace c2d
