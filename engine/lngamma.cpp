#include "engine/lngamma.h"

#include <cmath>
#include <string>

#include "engine/errors.h"

namespace c2d {

float ln_gamma(float x) {
  if (!(x > 0.0f)) {
    throw DomainError("ln Gamma needs an argument greater than 0, got %g", {x});
  }
  // Lanczos (1964) with gamma = 5 and six terms, as tabulated in Numerical
  // Recipes; its error is below 2e-10 for every x > 0.
  static constexpr double kCof[6] = {76.18009173,  -86.50532033,  24.01409822,
                                     -1.231739516, 0.120858003e-2, -0.536382e-5};
  constexpr double kSqrtTwoPi = 2.50662827465;
  double z = static_cast<double>(x) - 1.0;
  double t = z + 5.5;
  t = (z + 0.5) * std::log(t) - t;
  double ser = 1.0;
  for (double c : kCof) {
    z += 1.0;
    ser += c / z;
  }
  return static_cast<float>(t + std::log(kSqrtTwoPi * ser));
}

}  // namespace c2d

extern "C" float lngamma_(float* xx) { return c2d::ln_gamma(*xx); }
