// LIKELC, LIKELM -- the likelihoods with IRAF's calling sequence: per-band
// arrays of buffer pointers into IRAF's Mem common.
#include <vector>

#include "fit/likelihood.h"
#include "iraf/mem.h"

namespace {

// A band without that buffer ("none") passes the null index: an empty span.
std::span<const float> memr(long p, std::size_t n) { return iraf::mem_span<const float>(p, n); }

std::vector<c2d::ScoredBand> bands_of(const long* data, const long* model, const long* sigma,
                                      long nx, long ny, long nim, const long* msk,
                                      const float* pflag, const float* bkgsig) {
  const std::size_t n = c2d::frame_pixels(nx, ny);
  std::vector<c2d::ScoredBand> bands(static_cast<std::size_t>(nim < 0 ? 0 : nim));
  for (std::size_t k = 0; k < bands.size(); ++k) {
    bands[k].data = memr(data[k], n);
    bands[k].model = memr(model[k], n);
    bands[k].mask = memr(msk[k], n);
    if (sigma != nullptr) bands[k].sigma = memr(sigma[k], n);
    bands[k].galaxy = pflag[k];
    if (bkgsig != nullptr) bands[k].bkgsig = bkgsig[k];
  }
  return bands;
}

}  // namespace

// LIKELC -- log-likelihood of both bands, CCD noise model.
extern "C" long likelc_(long* data, long* model, long* nx, long* ny, long* nim, float* bkgsig,
                        float* gain, float* like, long* msk, float* pflag, float* sky1,
                        float* sky2) {
  const auto bands = bands_of(data, model, nullptr, *nx, *ny, *nim, msk, pflag, bkgsig);
  *like = c2d::likelihood_ccd(bands, *nx, *ny, *gain, *sky1, *sky2);
  return 0;
}

// LIKELM -- log-likelihood of both bands, sigma images.
extern "C" long likelm_(long* data, long* model, long* sigma, long* nx, long* ny, long* nim,
                        float* like, long* msk, float* pflag) {
  const auto bands = bands_of(data, model, sigma, *nx, *ny, *nim, msk, pflag, nullptr);
  *like = c2d::likelihood_sigma(bands, *nx, *ny);
  return 0;
}
