// REDCHG -- reduced chi-square of one band, sigma image.
#include <algorithm>

#include "fit/chisqred.h"
#include "fit/chisqred_walk.h"

namespace c2d {

float reduced_chisq_sigma(long nx, long ny, std::span<const float> res,
                          std::span<const float> mask, std::span<const float> sigma,
                          float galaxy) {
  const std::size_t size = std::min({res.size(), mask.size(), sigma.size()});
  return detail::mean_over_good_pixels(nx, ny, mask, galaxy, size, [&](std::size_t p, double& t) {
    const float s = sigma[p];
    if (s == 0.0f) return false;
    const double r = res[p];
    t = r * r / static_cast<double>(s * s);
    return true;
  });
}

}  // namespace c2d

// The model, gain, bkgsig and sky arguments keep the calling sequence of
// REDCH2; the sigma image alone sets the variance.
extern "C" float redchg_(long* nx, long* ny, float* res, float* msk, float* /*model*/,
                         float* sigma, float* pflag, float* /*gain*/, float* /*bkgsig*/,
                         float* /*sky*/) {
  const std::size_t n = c2d::frame_pixels(*nx, *ny);
  return c2d::reduced_chisq_sigma(*nx, *ny, {res, n}, {msk, n}, {sigma, n}, *pflag);
}
