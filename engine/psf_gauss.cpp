#include <cmath>
#include <cstdlib>
#include <string>

#include "engine/errors.h"
#include "engine/host.h"
#include "engine/psf.h"

namespace c2d {
namespace {

// sigma = FWHM / (2 sqrt(2 ln 2)) = 0.42465 FWHM.
constexpr float kSigmaPerFwhm = 0.42465f;
// 2 pi rounded to a real, the normalisation of the profile.
constexpr float kTwoPi = 6.2831855f;
// 2 pi 1e-10: the cut lies where the profile falls to 1e-10.
constexpr float kTwoPiCutLevel = 6.283185e-10f;
// The 7 by 7 pixels within this offset of the centre are 3 by 3 sub-sample means.
constexpr long kSubsampledHalfWidth = 3;
// Sub-sample step, 1/3 rounded to a real.
constexpr float kSubStep = 0.33333334f;

float subsampled_pixel(long dx, long dy, const GaussianProfile& g) {
  const double area = static_cast<double>(kSubStep) * static_cast<double>(kSubStep);
  float sum = 0.0f;
  for (int k = 0; k < 3; ++k) {
    const float px = static_cast<float>(dx) - 0.5f + static_cast<float>(k) * kSubStep + kSubStep / 2.0f;
    for (int l = 0; l < 3; ++l) {
      const float py = static_cast<float>(dy) - 0.5f + static_cast<float>(l) * kSubStep + kSubStep / 2.0f;
      const float r2 = px * px + py * py;
      if (r2 <= g.r2cut) sum = static_cast<float>(sum + static_cast<double>(g(r2)) * area);
    }
  }
  return sum;
}

}  // namespace

float GaussianProfile::operator()(float r2) const {
  return static_cast<float>(std::exp(static_cast<double>(-r2 / (2.0f * s2))) / static_cast<double>(kTwoPi * s2));
}

GaussianProfile gaussian_profile(float fwhm) {
  const float sigma = kSigmaPerFwhm * fwhm;
  const float s2 = sigma * sigma;
  const float level = s2 * kTwoPiCutLevel;
  if (!(s2 > 0.0f) || !std::isfinite(s2) || !(level > 0.0f))
    throw DomainError("Gaussian PSF of FWHM %g fine pixels cannot be formed", {fwhm});
  const float r2cut = static_cast<float>(static_cast<double>(-2.0f * s2) * std::log(static_cast<double>(level)));
  return {s2, r2cut};
}

void sample_gaussian(std::span<float> core, long m, const GaussianProfile& profile) {
  for (long j = 1; j <= m; ++j) {
    const long dy = j - m / 2;
    for (long i = 1; i <= m; ++i) {
      const long dx = i - m / 2;
      float& pixel = core[static_cast<std::size_t>((j - 1) * m + (i - 1))];
      if (std::labs(dx) <= kSubsampledHalfWidth && std::labs(dy) <= kSubsampledHalfWidth) {
        pixel = subsampled_pixel(dx, dy, profile);
      } else {
        const float r2 = static_cast<float>(dx * dx + dy * dy);
        pixel = r2 <= profile.r2cut ? profile(r2) : 0.0f;
      }
    }
  }
}

void gaussian_psf(const PsfMeshes& psf, long osamp) {
  const float seeing = host().real_param("seeing");
  const float imscale = host().real_param("imscale");
  if (imscale == 0.0f || !std::isfinite(imscale) || !std::isfinite(seeing))
    throw DomainError("Gaussian PSF: seeing %g and imscale %g give no FWHM in pixels", {seeing, imscale});
  const float fwhm = seeing / imscale * static_cast<float>(osamp);
  sample_gaussian(psf.core, psf.m, gaussian_profile(fwhm));
  finish_psf(psf, osamp);
}

}  // namespace c2d

// GAUSSF -- Gaussian PSF of the seeing on the outer and core meshes, transformed.
long gaussf_(float* outer, float* outer_nyquist, long* n, float* core, float* core_nyquist, long* m,
             long* osamp) {
  c2d::gaussian_psf(c2d::psf_meshes(outer, outer_nyquist, *n, core, core_nyquist, *m), *osamp);
  return 0;
}
