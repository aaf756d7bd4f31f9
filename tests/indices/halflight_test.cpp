#include "indices/halflight.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "index_band.h"

namespace {

using c2d::RadialModel;
using c2d::test::raises_fault;

// The growth curve of the same face-on model in double precision, by
// Simpson's rule on 2000 steps per unit radius, and its half-light radius
// by bisection: code that shares nothing with the profile under test.
double light_inside(const RadialModel& m, double r) {
  const double pi = std::acos(-1.0);
  const double n = m.nb, b = 1.9992 * n - 0.3271;
  const double bulge_light = 2 * pi * n * std::exp(b) * std::pow(b, -2 * n) * m.re * m.re * std::tgamma(2 * n);
  auto f = [&](double x) {
    const double sb = m.bt / bulge_light * std::exp(-b * (std::pow(x / m.re, 1 / n) - 1));
    const double sd = (1 - m.bt) / (2 * pi * m.rd * m.rd) * std::exp(-x / m.rd);
    return 2 * pi * x * (sb + sd);
  };
  const long steps = 2 * static_cast<long>(std::ceil(r * 1000));
  const double h = r / static_cast<double>(steps);
  double sum = f(0) + f(r);
  for (long k = 1; k < steps; ++k) sum += (k % 2 ? 4 : 2) * f(k * h);
  return sum * h / 3;
}

double half_light_oracle(const RadialModel& m) {
  double lo = 0, hi = 100;
  while (hi - lo > 1e-5) ((light_inside(m, 0.5 * (lo + hi)) < 0.5) ? lo : hi) = 0.5 * (lo + hi);
  return lo;
}

TEST(HalfLight, RadiusOfKnownProfiles) {
  struct Case {
    const char* name;
    RadialModel m;
    double expected;
  };
  const Case cases[] = {
      // 1 - (1 + x) e^-x = 1/2 at x = 1.678346990.
      {"exponential disk", {0.0f, 3.0f, 10.0f, 2.0f}, 16.78346990},
      // With b = 1.9992 NB - 0.3271 the de Vaucouleurs bulge holds half its light within 0.01 of RE.
      {"de Vaucouleurs bulge", {1.0f, 5.0f, 3.0f, 4.0f}, 5.0},
      {"half and half", {0.5f, 3.0f, 6.0f, 2.0f}, half_light_oracle({0.5f, 3.0f, 6.0f, 2.0f})},
      {"mostly disk, NB 1", {0.2f, 2.0f, 4.0f, 1.0f}, half_light_oracle({0.2f, 2.0f, 4.0f, 1.0f})},
  };
  for (const Case& c : cases) {
    std::optional<float> rhalf;
    EXPECT_FALSE(raises_fault([&] { rhalf = c2d::half_light_radius(c.m, 101); })) << c.name;
    ASSERT_TRUE(rhalf) << c.name;
    EXPECT_NEAR(*rhalf, c.expected, 0.01) << c.name;
  }
}

TEST(HalfLight, PointLikeModelsHaveRadiusZero) {
  const RadialModel zero[] = {
      {0.5f, 0.2f, 0.2f, 2.0f},  // both radii at most 0.2
      {0.5f, 0.1f, 0.0f, 2.0f},
      {0.0f, 5.0f, 0.2f, 2.0f},  // a disk only, at most 0.2, whatever RE
      {1.0f, 0.2f, 9.0f, 2.0f},  // a bulge only, at most 0.2, whatever RD
      {0.0f, -3.0f, 0.1f, 0.0f},  // caught before the profile is looked at
  };
  for (const RadialModel& m : zero) EXPECT_EQ(c2d::half_light_radius(m, 31), 0.0f) << m.bt << " " << m.re;
  const std::optional<float> just_over = c2d::half_light_radius({0.5f, 0.1f, 0.21f, 2.0f}, 31);
  ASSERT_TRUE(just_over);
  EXPECT_GT(*just_over, 0.0f);
}

TEST(HalfLight, RadiusZeroComponentHoldsItsShareOfTheLight) {
  // RE = 0: the bulge's light BT lies evenly inside radius 1, so the profile
  // still holds one unit and the half-light radius solves
  // 0.3 + 0.7 (1 - (1 + x) e^-x) = 0.5, x = r / RD: x = 1.0584024. Romberg
  // alone on [0, 25] would step over the disc and give 25.08.
  const RadialModel m{0.3f, 0.0f, 10.0f, 2.0f};
  const c2d::RadialProfile profile(m);
  ASSERT_TRUE(profile.valid());
  EXPECT_NEAR(c2d::integf(profile, 1.0f) + 0.5f, 0.3 + 0.7 * (1 - 1.1 * std::exp(-0.1)), 1e-5);
  EXPECT_NEAR(c2d::integf(profile, 400.0f), 0.5, 1e-4);
  const std::optional<float> rhalf = c2d::half_light_radius(m, 101);
  ASSERT_TRUE(rhalf);
  EXPECT_NEAR(*rhalf, 10.584024, 0.01);
}

TEST(HalfLight, RadiusThatCannotBeFoundIsAbsentWithoutAFault) {
  const RadialModel absent[] = {
      {0.0f, 3.0f, 20.0f, 2.0f},  // the disk holds less than half its light inside 31
      {0.5f, 2.0f, 3.0f, 0.1f},   // b = 1.9992 NB - 0.3271 below 0
      {0.5f, 2.0f, 3.0f, 0.0f},   // 2 NB = 0
      {-0.1f, 2.0f, 3.0f, 2.0f},  // BT outside [0, 1]
      {1.5f, 2.0f, 3.0f, 2.0f},
      {0.5f, -2.0f, 3.0f, 2.0f},  // negative radii
      {0.5f, 2.0f, -3.0f, 2.0f},
      {0.5f, 1e-30f, 3.0f, 2.0f},  // a bulge whose light is no real
  };
  for (const RadialModel& m : absent) {
    std::optional<float> rhalf = 1.0f;
    EXPECT_FALSE(raises_fault([&] { rhalf = c2d::half_light_radius(m, 31); })) << m.bt << " " << m.nb;
    EXPECT_FALSE(rhalf) << m.bt << " " << m.re << " " << m.rd << " " << m.nb;
  }
  // A component that is not drawn does not need valid parameters.
  EXPECT_TRUE(c2d::half_light_radius({0.0f, -2.0f, 3.0f, 0.0f}, 31));
  EXPECT_TRUE(c2d::half_light_radius({1.0f, 3.0f, -3.0f, 2.0f}, 31));
}

TEST(HalfLight, ExponentBeyondTheRealsIsCutWithoutOverflow) {
  // (x / RE)^(1/NB) = (1e4 / 1e-4)^5.88 = 1e47: an exponent of about -1e45,
  // whose rounding to a real overflows.
  const c2d::RadialProfile profile({0.5f, 1e-4f, 3.0f, 0.17f});
  ASSERT_TRUE(profile.valid());
  float v = 1.0f;
  EXPECT_FALSE(raises_fault([&] { v = c2d::radprf(profile, 1e4f); }));
  EXPECT_EQ(v, 0.0f);
}

}  // namespace
