// Likelihoods of both bands and the pixel rules that every score of a fit
// shares. Buffers are nx by ny reals, pixel (i, j) at element (j-1)*nx + i-1,
// with i along x; every loop here visits i = 1..nx outermost and j = 1..ny
// inside it, because the sums are carried as reals and their order is part of
// the result.
//
// LIKELC -- log-likelihood of both bands, CCD noise model.
// LIKELM -- log-likelihood of both bands, sigma images.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/parallel.h"
#include "engine/paramtable.h"
#include "model/galaxy.h"

namespace c2d {

// A pixel that the likelihoods and reduced chi-squares use: mask -1, else the
// band's galaxy value, else 0, compared exactly. An excluded pixel stays
// excluded even when a band's galaxy search found only -2 (galaxy value -2).
inline bool is_good_pixel(float mask, float galaxy) {
  if (mask == kExcluded) return false;
  return mask == kWithGalaxy || mask == galaxy || mask == 0.0f;  // 0: sky
}

// A pixel of the band's galaxy region (the flux normalisation of the search):
// the galaxy value, else -1. Sky pixels are not in it; excluded ones never.
inline bool in_galaxy_region(float mask, float galaxy) {
  if (mask == kExcluded) return false;
  return mask == galaxy || mask == kWithGalaxy;
}

// Pixels of an nx by ny frame; a negative size counts as 0.
inline std::size_t frame_pixels(long nx, long ny) {
  if (nx <= 0 || ny <= 0) return 0;
  return static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny);
}

// One band as a likelihood reads it. `sigma` is empty when the band has no
// sigma image; every other span holds at least nx*ny reals.
struct ScoredBand {
  std::span<const float> data;   // the fitted data (symmetrised or as read)
  std::span<const float> model;  // the band's model with its sky level
  std::span<const float> mask;
  std::span<const float> sigma;
  float galaxy = 0.0f;  // pflag
  float bkgsig = 0.0f;        // background noise sigma, counts
};

// -ln sqrt(2 pi) from 2 pi rounded to a real: -0.91893852.
float log_norm_constant();

// Where the likelihoods below put each pixel's variance, residual and term
// before summing the terms in order: one per fit, sized at the first call.
struct TermBuffer {
  std::vector<float> var, d, terms;
  std::vector<std::uint8_t> used;
};

// Gaussian log-likelihood of at most two bands with the variance
// (model - sky)/gain + bkgsig^2; sky1 and sky2 are the DB values of the band
// tables being scored. A good pixel whose variance is not positive has no
// finite term: DomainError. Given a buffer, the terms are computed on the
// vector units, side by side given workers, and then summed in order: the
// same sum, bit for bit.
float likelihood_ccd(std::span<const ScoredBand> bands, long nx, long ny, float gain, float sky1,
                     float sky2, Parallel* parallel = nullptr, TermBuffer* buffer = nullptr);

// The same with the variance sigma^2 of each band's sigma image; a good pixel
// of sigma 0 is left out. A band without a sigma image: DomainError.
float likelihood_sigma(std::span<const ScoredBand> bands, long nx, long ny, Parallel* parallel = nullptr,
                       TermBuffer* buffer = nullptr);

// The noise model of a fit: sigma images when any band has one, else CCD.
enum class NoiseModel { Ccd, Sigma };

// The likelihood of both bands as the search and the sampler score it: the
// chosen model, with the CCD model's sky levels from the DB value fields of
// the two band tables being scored.
float likelihood(NoiseModel noise, std::span<const ScoredBand> bands, long nx, long ny, float gain,
                 const ParamTable& band1, const ParamTable& band2, Parallel* parallel = nullptr,
                 TermBuffer* buffer = nullptr);

}  // namespace c2d

// IRAF-convention doors (fit/likelihood_iraf.cpp). data, model, sigma and msk
// are the driver's per-band arrays of buffer pointers (indices into IRAF's
// Mem common), nim entries each; bkgsig and pflag are per-band arrays of
// reals; like is out.
extern "C" {
long likelc_(long* data, long* model, long* nx, long* ny, long* nim, float* bkgsig, float* gain,
             float* like, long* msk, float* pflag, float* sky1, float* sky2);
long likelm_(long* data, long* model, long* sigma, long* nx, long* ny, long* nim, float* like,
             long* msk, float* pflag);
}
