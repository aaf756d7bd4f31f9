// LIKELC, LIKELM -- Gaussian log-likelihoods of both bands.
#include "fit/likelihood.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/errors.h"
#include "engine/vecmath.h"

namespace c2d {
namespace {

// The CCD noise model keeps two sky levels, so it serves at most two bands.
constexpr long kMaxBands = 2;
// Blocks of columns whose terms are computed side by side: a few per thread.
constexpr long kTermBlocks = 32;
// Terms per call of the vector units.
constexpr std::size_t kTermChunk = 1024;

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
  throw DomainError("Likelihood: the noise variance of band " + std::to_string(band + 1) + " at pixel (" +
                        std::to_string(i) + ", " + std::to_string(j) +
                        ") is %g, not positive: the model lies gain * bkgsig^2 or more below the sky (bkgsig %g).",
                    {var, bkgsig});
}

// cp - ln sqrt(var) - d^2 / (2 var): the logarithm and the square root in
// double precision, the quotient in reals, the term rounded to a real.
float pixel_term(float cp, float var, float d) {
  const float quad = d * d / (2.0f * var);
  return static_cast<float>(static_cast<double>(cp) - std::log(std::sqrt(static_cast<double>(var))) -
                            static_cast<double>(quad));
}

// pixel_term of n pixels on the vector units, each lane flagged where the
// library's logarithm could give another real: this logarithm and the
// library's differ by 2.1 ulp at most (engine/vecmath.h), which moves the
// term by less than 2^-51 (|cp| + |ln sqrt var| + quad); the margin is 32
// times that.
C2D_VECTOR_CLONES void term_lanes(float cp, const float* var, const float* d, float* term, std::uint8_t* unsure,
                                  std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const float quad = d[i] * d[i] / (2.0f * var[i]);
    const double l = vecmath::log(std::sqrt(static_cast<double>(var[i])));
    const double t = static_cast<double>(cp) - l - static_cast<double>(quad);
    const double margin = 0x1p-46 * (std::fabs(static_cast<double>(cp)) + std::fabs(l) + static_cast<double>(quad));
    unsure[i] = static_cast<float>(t - margin) != static_cast<float>(t + margin);
    term[i] = static_cast<float>(t);
  }
}

// The variance and residual of band k at pixel (i, j), element p: false for
// a pixel the model leaves out. `variance` returns false for a good pixel it
// leaves out (sigma 0).
template <typename Variance>
bool pixel_at(std::span<const ScoredBand> bands, std::size_t k, long i, long j, std::size_t p, Variance& variance,
              float& var, float& d) {
  const ScoredBand& b = bands[k];
  if (!is_good_pixel(b.mask[p], b.galaxy)) return false;
  if (!variance(k, p, var)) return false;
  if (!(var > 0.0f)) bad_variance(k, i, j, var, b.bkgsig);
  d = b.data[p] - b.model[p];
  return true;
}

// The terms of slots first..first+n-1 of the buffer, from their variances
// and residuals.
void terms_of(float cp, TermBuffer& b, std::size_t first, std::size_t n) {
  std::uint8_t unsure[kTermChunk];
  for (std::size_t s = first; s < first + n; s += kTermChunk) {
    const std::size_t m = std::min(kTermChunk, first + n - s);
    if (!vecmath::vector_units()) {
      for (std::size_t k = 0; k < m; ++k) b.terms[s + k] = pixel_term(cp, b.var[s + k], b.d[s + k]);
      continue;
    }
    term_lanes(cp, &b.var[s], &b.d[s], &b.terms[s], unsure, m);
    for (std::size_t k = 0; k < m; ++k) {
      if (unsure[k]) b.terms[s + k] = pixel_term(cp, b.var[s + k], b.d[s + k]);
    }
  }
}

// The common walk: i outermost, j, band innermost, the sum carried as a real.
// With a buffer, the variances and residuals of blocks of columns are taken
// (side by side, given workers), their terms computed on the vector units,
// then summed in the same order: the same sum. A bad variance is the first in
// that order either way (engine/parallel.h).
template <typename Variance>
float sum_terms(std::span<const ScoredBand> bands, long nx, long ny, Variance variance, Parallel* parallel,
                TermBuffer* buffer) {
  const float cp = log_norm_constant();
  const std::size_t nb = bands.size();
  auto pixel = [&](long i, long j) { return static_cast<std::size_t>((j - 1) * nx + (i - 1)); };
  float like = 0.0f;
  if (buffer == nullptr) {
    for (long i = 1; i <= nx; ++i) {
      for (long j = 1; j <= ny; ++j) {
        for (std::size_t k = 0; k < nb; ++k) {
          float var, d;
          if (pixel_at(bands, k, i, j, pixel(i, j), variance, var, d)) like = like + pixel_term(cp, var, d);
        }
      }
    }
    return like;
  }
  TermBuffer& b = *buffer;
  const std::size_t slots = frame_pixels(nx, ny) * nb;
  for (auto* v : {&b.var, &b.d, &b.terms}) v->resize(slots);
  b.used.resize(slots);
  const long columns = (nx + kTermBlocks - 1) / kTermBlocks;
  for_each(parallel, (nx + columns - 1) / columns, [&](long block) {
    const long first = block * columns + 1, last = std::min(nx, (block + 1) * columns);
    const std::size_t slot0 = static_cast<std::size_t>(first - 1) * static_cast<std::size_t>(ny) * nb;
    std::size_t slot = slot0;
    for (long i = first; i <= last; ++i) {
      for (long j = 1; j <= ny; ++j) {
        for (std::size_t k = 0; k < nb; ++k, ++slot) {
          b.used[slot] = pixel_at(bands, k, i, j, pixel(i, j), variance, b.var[slot], b.d[slot]);
          // A slot left out still passes through the vector units: harmlessly.
          if (!b.used[slot]) {
            b.var[slot] = 1.0f;
            b.d[slot] = 0.0f;
          }
        }
      }
    }
    terms_of(cp, b, slot0, slot - slot0);
  });
  for (std::size_t s = 0; s < slots; ++s) {
    if (b.used[s]) like = like + b.terms[s];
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
