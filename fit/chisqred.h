// Reduced chi-square of one band: the mean of residual^2 / variance over the
// band's good pixels (fit/likelihood.h), with no correction for the number of
// fitted parameters. The sum is carried in double precision. Also built alone
// as the object modules chisqred and chisqred_sig.
//
// REDCH2 -- reduced chi-square of one band, CCD noise model.
// REDCHG -- reduced chi-square of one band, sigma image.
#pragma once

#include <span>

namespace c2d {

// Variance (model - sky)/gain + bkgsig^2. A variance of exactly 0 or a band
// without a good pixel: DomainError. A negative variance adds a negative term.
float reduced_chisq_ccd(long nx, long ny, std::span<const float> res, std::span<const float> mask,
                        std::span<const float> model, float galaxy, float gain, float bkgsig,
                        float sky);

// Variance sigma^2; pixels of sigma 0 are neither summed nor counted. No pixel
// left: DomainError.
float reduced_chisq_sigma(long nx, long ny, std::span<const float> res,
                          std::span<const float> mask, std::span<const float> sigma,
                          float galaxy);

}  // namespace c2d

extern "C" {
float redch2_(long* nx, long* ny, float* res, float* msk, float* model, float* pflag, float* gain,
              float* bkgsig, float* sky);
float redchg_(long* nx, long* ny, float* res, float* msk, float* model, float* sigma, float* pflag,
              float* gain, float* bkgsig, float* sky);
}
