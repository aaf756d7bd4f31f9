/*
 * Checks made before the fit over the pixels the likelihoods will read. Both checks walk the frame
 * through for_each_fitted_pixel, which takes a pixel only when is_good_pixel accepts its mask
 * value and the outer mesh reaches it. check_good_pixels counts those pixels against
 * kSampledLines, and check_sigma_squares counts the sigmas whose square falls outside the float
 * range. Either check refuses with a task error.
 */
#include "tasks/c2daxfit2d/framecheck.h"

#include <limits>
#include <string>

#include "engine/paramtable.h"
#include "engine/resample.h"
#include "fit/likelihood.h"
#include "iraf/error.h"

namespace c2d {
namespace {

[[noreturn]] void refuse(const std::string& message) { throw iraf::Error(iraf::kTaskError, message); }

// f(p) for every pixel p that the likelihoods read: mask -1, 0 or the galaxy's
// value, and reached by the outer mesh of size n (not the last column and row
// of an even frame).
template <class F>
void for_each_fitted_pixel(std::span<const float> mask, float galaxy, long nx, long ny, long n, F f) {
  // Works out once which frame pixels the outer mesh of size n reaches.
  const FrameCover cover = outer_cover(nx, ny, n);
  for (long j = 1; j <= ny; ++j) {
    for (long i = 1; i <= nx; ++i) {
      const auto p = static_cast<std::size_t>((j - 1) * nx + (i - 1));
      if (is_good_pixel(mask[p], galaxy) && cover.reaches(i, j)) f(p);
    }
  }
}

}  // namespace

void check_good_pixels(int band, std::span<const float> mask, std::span<const float> sigma, float galaxy,
                       long nx, long ny, long n) {
  long good = 0;
  // With an empty sigma span every fitted pixel counts; otherwise a pixel whose sigma is 0 does
  // not count.
  for_each_fitted_pixel(mask, galaxy, nx, ny, n, [&](std::size_t p) { good += sigma.empty() || sigma[p] != 0.0f; });
  if (good < kSampledLines) {
    refuse("band " + std::to_string(band) + " has " + std::to_string(good) +
           " good pixels: the fit of " + std::to_string(kSampledLines) + " parameters needs at least as many");
  }
}

void check_sigma_squares(std::string_view name, std::span<const float> sigma, std::span<const float> mask,
                         float galaxy, long nx, long ny, long n) {
  // The square is taken in double, so it can pass float's range without overflowing: a sigma of
  // 1e20 squares to 1e40, above 3.4e38, and counts as bad.
  constexpr double kLargest = std::numeric_limits<float>::max();
  constexpr double kSmallest = std::numeric_limits<float>::min();
  long bad = 0;
  for_each_fitted_pixel(mask, galaxy, nx, ny, n, [&](std::size_t p) {
    const double square = static_cast<double>(sigma[p]) * static_cast<double>(sigma[p]);
    // A zero square is allowed; because the range test is negated, a NaN square is also counted as
    // bad.
    bad += square != 0.0 && !(square >= kSmallest && square <= kLargest);
  });
  if (bad > 0) {
    refuse("sigma image " + std::string(name) + " has " + std::to_string(bad) +
           " fitted pixels whose square, the variance, is beyond the reals (sigma above 1.8e19 or below "
           "1.1e-19 in size): give such pixels sigma 0, or mask them, to leave them out of the fit");
  }
}

}  // namespace c2d
