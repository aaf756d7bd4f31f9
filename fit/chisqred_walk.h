// The pixel walk shared by both reduced chi-squares: i = 1..nx outermost,
// j = 1..ny inside it, good pixels only (fit/likelihood.h).
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "engine/errors.h"
#include "fit/likelihood.h"

namespace c2d::detail {

// `term(p, t)` sets the pixel's residual^2/variance and returns false for a
// pixel that the noise model leaves out; the mean over the rest is returned.
template <typename Term>
float mean_over_good_pixels(long nx, long ny, std::span<const float> mask, float galaxy,
                            std::size_t min_size, Term term) {
  if (min_size < frame_pixels(nx, ny))
    throw DomainError("Reduced chi-square: a buffer is smaller than the frame.");
  double sum = 0.0;
  long n = 0;
  for (long i = 1; i <= nx; ++i) {
    for (long j = 1; j <= ny; ++j) {
      const auto p = static_cast<std::size_t>((j - 1) * nx + (i - 1));
      if (!is_good_pixel(mask[p], galaxy)) continue;
      double t = 0.0;
      if (!term(p, t)) continue;
      sum = sum + t;
      n = n + 1;
    }
  }
  if (n == 0) throw DomainError("Reduced chi-square: the band has no good pixel to measure.");
  return static_cast<float>(sum / static_cast<double>(n));
}

}  // namespace c2d::detail
