#include "engine/lngamma.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/errors.h"

namespace {

struct Tabulated {
  float x;
  float ln_gamma;
};

// The series' own values, rounded to reals. The exact values for comparison:
// ln Γ(0.5) = ln √π = 0.5723649429; ln Γ(3) = ln 2 = 0.6931471806;
// ln Γ(10.5) = 13.9406252194 (Abramowitz & Stegun 6.1.8 with Γ(n + 1/2));
// ln Γ(1) = ln Γ(2) = 0, where the six-term series is off by about 1e-10.
constexpr Tabulated kTargets[] = {
    {0.5f, 0.57236493f},      {3.0f, 0.69314718f},      {10.5f, 13.940625f},
    {1.0f, -3.4136249e-11f}, {2.0f, -7.8188123e-11f},
};

TEST(LnGamma, GivesTheSeriesValuesExactly) {
  for (const Tabulated& t : kTargets) {
    EXPECT_EQ(c2d::ln_gamma(t.x), t.ln_gamma) << "x = " << t.x;
    float x = t.x;
    EXPECT_EQ(lngamma_(&x), t.ln_gamma) << "x = " << t.x;
  }
}

TEST(LnGamma, AgreesWithTheLibraryOverItsRange) {
  // The series' error (< 2e-10) is far below float rounding, so the result
  // is the library's ln Γ to a few ulp, from small arguments (the Sersic
  // index enters as 2n, down to about 0.1) to large ones (Poisson deviates).
  for (float x : {1e-3f, 0.1f, 0.2f, 0.7f, 1.5f, 2.5f, 4.0f, 7.25f, 20.0f, 171.6f, 1e4f, 1e6f}) {
    const double exact = std::lgamma(static_cast<double>(x));
    EXPECT_NEAR(c2d::ln_gamma(x), exact, 1e-6 * std::max(1.0, std::fabs(exact))) << "x = " << x;
  }
}

TEST(LnGamma, RefusesArgumentsOutsideItsDomain) {
  for (float x : {0.0f, -0.0f, -1.0f, -2.5f, std::nanf("")}) {
    EXPECT_THROW(c2d::ln_gamma(x), c2d::DomainError) << "x = " << x;
    EXPECT_THROW(lngamma_(&x), c2d::DomainError) << "x = " << x;
  }
}

}  // namespace
