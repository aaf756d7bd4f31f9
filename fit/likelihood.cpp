// LIKELC, LIKELM -- Gaussian log-likelihoods of both bands.
#include "fit/likelihood.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/errors.h"

namespace c2d {
namespace {

// The CCD noise model keeps two sky levels, so it serves at most two bands.
constexpr long kMaxBands = 2;
// Blocks of columns whose terms are computed side by side: a few per thread.
constexpr long kTermBlocks = 32;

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

// The term of band k at pixel (i, j), element p: false for a pixel the model
// leaves out. `variance` returns false for a good pixel it leaves out (sigma 0).
template <typename Variance>
bool term_at(std::span<const ScoredBand> bands, std::size_t k, long i, long j, std::size_t p, float cp,
             Variance& variance, float& term) {
  const ScoredBand& b = bands[k];
  if (!is_good_pixel(b.mask[p], b.galaxy)) return false;
  float var = 0.0f;
  if (!variance(k, p, var)) return false;
  if (!(var > 0.0f)) bad_variance(k, i, j, var, b.bkgsig);
  const float d = b.data[p] - b.model[p];
  term = pixel_term(cp, var, d);
  return true;
}

// The common walk: i outermost, j, band innermost, the sum carried as a real.
// With workers, the terms of blocks of columns are computed side by side into
// the buffer, then summed in the same order: the same sum. A bad variance is
// the first in that order either way (engine/parallel.h).
template <typename Variance>
float sum_terms(std::span<const ScoredBand> bands, long nx, long ny, Variance variance, Parallel* parallel,
                TermBuffer* buffer) {
  const float cp = log_norm_constant();
  const std::size_t nb = bands.size();
  auto pixel = [&](long i, long j) { return static_cast<std::size_t>((j - 1) * nx + (i - 1)); };
  float like = 0.0f;
  if (parallel == nullptr || buffer == nullptr) {
    for (long i = 1; i <= nx; ++i) {
      for (long j = 1; j <= ny; ++j) {
        for (std::size_t k = 0; k < nb; ++k) {
          float term;
          if (term_at(bands, k, i, j, pixel(i, j), cp, variance, term)) like = like + term;
        }
      }
    }
    return like;
  }
  const std::size_t slots = frame_pixels(nx, ny) * nb;
  buffer->terms.resize(slots);
  buffer->used.resize(slots);
  const long columns = (nx + kTermBlocks - 1) / kTermBlocks;
  parallel->for_each((nx + columns - 1) / columns, [&](long block) {
    const long last = std::min(nx, (block + 1) * columns);
    for (long i = block * columns + 1; i <= last; ++i) {
      for (long j = 1; j <= ny; ++j) {
        const std::size_t slot = (static_cast<std::size_t>(i - 1) * static_cast<std::size_t>(ny) +
                                  static_cast<std::size_t>(j - 1)) * nb;
        for (std::size_t k = 0; k < nb; ++k) {
          buffer->used[slot + k] = term_at(bands, k, i, j, pixel(i, j), cp, variance, buffer->terms[slot + k]);
        }
      }
    }
  });
  for (std::size_t s = 0; s < slots; ++s) {
    if (buffer->used[s]) like = like + buffer->terms[s];
  }
  return like;
}

}  // namespace

float log_norm_constant() {
  return static_cast<float>(-std::log(std::sqrt(static_cast<double>(6.2831855f))));
}

float likelihood_ccd(std::span<const ScoredBand> bands, long nx, long ny, float gain, float sky1,
                     float sky2, Parallel* parallel, TermBuffer* buffer) {
  if (static_cast<long>(bands.size()) > kMaxBands)
    throw DomainError("Likelihood: the CCD noise model serves at most two bands.");
  check_buffers(bands, nx, ny, false);
  const float sky[kMaxBands] = {sky1, sky2};
  return sum_terms(bands, nx, ny, [&](std::size_t k, std::size_t p, float& var) {
    const ScoredBand& b = bands[k];
    var = (b.model[p] - sky[k]) / gain + b.bkgsig * b.bkgsig;
    return true;
  }, parallel, buffer);
}

float likelihood_sigma(std::span<const ScoredBand> bands, long nx, long ny, Parallel* parallel,
                       TermBuffer* buffer) {
  check_buffers(bands, nx, ny, true);
  return sum_terms(bands, nx, ny, [&](std::size_t k, std::size_t p, float& var) {
    const float s = bands[k].sigma[p];
    if (s == 0.0f) return false;
    var = s * s;
    return true;
  }, parallel, buffer);
}

float likelihood(NoiseModel noise, std::span<const ScoredBand> bands, long nx, long ny, float gain,
                 const ParamTable& band1, const ParamTable& band2, Parallel* parallel, TermBuffer* buffer) {
  if (noise == NoiseModel::Sigma) return likelihood_sigma(bands, nx, ny, parallel, buffer);
  return likelihood_ccd(bands, nx, ny, gain, band1[at(DB, VALUE)], band2[at(DB, VALUE)], parallel, buffer);
}

}  // namespace c2d
