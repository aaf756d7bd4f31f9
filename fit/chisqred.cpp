// REDCH2 -- reduced chi-square of one band, CCD noise model.
#include "fit/chisqred.h"

#include <algorithm>

#include "fit/chisqred_walk.h"

namespace c2d {

float reduced_chisq_ccd(long nx, long ny, std::span<const float> res, std::span<const float> mask,
                        std::span<const float> model, float galaxy, float gain, float bkgsig,
                        float sky) {
  // The smallest of the three buffers: the walk throws DomainError when it is below nx*ny, so
  // every p indexed below lies inside all three.
  const std::size_t size = std::min({res.size(), mask.size(), model.size()});
  return detail::mean_over_good_pixels(nx, ny, mask, galaxy, size, [&](std::size_t p, double& t) {
    // For example, model 110, sky 100, gain 2 and bkgsig 3 give (110-100)/2 + 9 = 14.
    const float var = (model[p] - sky) / gain + bkgsig * bkgsig;
    if (var == 0.0f)
      throw DomainError("Reduced chi-square: the noise variance is 0 at a good pixel "
                        "(the model lies gain * bkgsig^2 below the sky).");
    const double r = res[p];
    // A residual of 7 over that variance of 14 gives a term of 3.5, carried in double.
    t = r * r / static_cast<double>(var);
    return true;
  });
}

}  // namespace c2d

extern "C" float redch2_(long* nx, long* ny, float* res, float* msk, float* model, float* pflag,
                         float* gain, float* bkgsig, float* sky) {
  // A non-positive nx or ny gives 0 and empty spans; the walk then finds no good pixel and throws
  // DomainError.
  const std::size_t n = c2d::frame_pixels(*nx, *ny);
  return c2d::reduced_chisq_ccd(*nx, *ny, {res, n}, {msk, n}, {model, n}, *pflag, *gain, *bkgsig,
                                *sky);
}
