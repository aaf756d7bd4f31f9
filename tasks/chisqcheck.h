// The reduced chi-square of gchisqred: a finished fit's residual against the
// noise of its own sky (CCD noise model) or its sigma image, over the pixels
// of mask value -1, of the galaxy's object number and of the sky (0).
// Internal linkage: the task's object module carries its own copy.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>

#include "engine/errors.h"
#include "model/galaxy.h"

namespace c2d::recheck {
namespace {

// The galaxy's object number: the galaxy-value rule with each mask value
// truncated toward zero to an integer before it is tested against -2 (so
// that -2.5 passes on to the next pixel as -2 does); -2 when all nine are.
inline long object_number(std::span<const float> mask, long nx, long ny) {
  return first_not_excluded(mask, nx, ny, [](float v) { return static_cast<long>(v); });
}

// Whether a pixel counts: mask value -1, else the object number as a real,
// else 0, compared exactly (3.5 is not object 3). An object number of -2
// means that none of the nine pixels is the galaxy's: then the -1 and 0
// pixels count, never the excluded ones.
inline bool counts(float m, long object) {
  return m == kWithGalaxy || (object != -2 && m == static_cast<float>(object)) || m == 0.0f;
}

struct ChiSquare {
  float value;
  long count;
};

// The mean of residual^2/variance over the counted pixels, summed as reals in
// scan order (column by column). `variance(p)` gives the variance of pixel
// p, or nothing for a pixel it leaves out. A variance that is not positive,
// or no pixel counted: DomainError, rather than a negative term or a
// division by zero.
template <class Variance>
ChiSquare reduced_chisq(std::span<const float> residual, std::span<const float> mask, long nx, long ny,
                        long object, Variance variance) {
  float chi2 = 0.0f;
  long n = 0;
  for (long x = 1; x <= nx; ++x) {
    for (long y = 1; y <= ny; ++y) {
      const auto p = static_cast<std::size_t>((y - 1) * nx + (x - 1));
      if (!counts(mask[p], object)) continue;
      const std::optional<float> var = variance(p);
      if (!var) continue;
      if (!(*var > 0.0f)) {
        const std::string pixel = "pixel (" + std::to_string(x) + "," + std::to_string(y) + ")";
        throw DomainError(pixel + " has the variance %g, not positive", {*var});
      }
      chi2 = chi2 + residual[p] * residual[p] / *var;
      ++n;
    }
  }
  if (n == 0) throw DomainError("no pixel counts in the chi-square");
  return {chi2 / static_cast<float>(n), n};
}

// CCD noise model: (model - sky)/gain + sigma^2, sigma the sky noise.
inline ChiSquare reduced_chisq_ccd(std::span<const float> residual, std::span<const float> mask,
                                   std::span<const float> model, long nx, long ny, long object,
                                   float gain, float sigma, float sky) {
  return reduced_chisq(residual, mask, nx, ny, object, [&](std::size_t p) -> std::optional<float> {
    return (model[p] - sky) / gain + sigma * sigma;
  });
}

// Sigma image: sigma^2; pixels of sigma 0 are left out.
inline ChiSquare reduced_chisq_sigma(std::span<const float> residual, std::span<const float> mask,
                                     std::span<const float> sigma, long nx, long ny, long object) {
  return reduced_chisq(residual, mask, nx, ny, object, [&](std::size_t p) -> std::optional<float> {
    if (sigma[p] == 0.0f) return std::nullopt;
    return sigma[p] * sigma[p];
  });
}

}  // namespace
}  // namespace c2d::recheck
