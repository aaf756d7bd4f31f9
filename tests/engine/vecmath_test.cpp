// The batch exp and log against the C library's (glibc's, within 0.52 ulp of
// the exact value): their error bound, the clamped ends, and no trap in any
// lane with the task's traps on.
#include "engine/vecmath.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

// |a - b| in units in the last place of b.
double ulps(double a, double b) {
  const double ulp = std::nextafter(std::fabs(b), std::numeric_limits<double>::infinity()) - std::fabs(b);
  return std::fabs(a - b) / ulp;
}

struct Range {
  const char* name;
  double lo, hi;
};

TEST(VecMath, ExpWithinOneUlpOfTheLibrary) {
  // The whole unclamped domain, the brightness exponents (ln I + d, -69 to
  // 89) and the powers' logarithms near 0.
  const Range ranges[] = {{"domain", -708.0, 709.0}, {"brightness", -70.0, 89.0}, {"near 0", -1e-3, 1e-3}};
  std::mt19937_64 rng(1);
  for (const Range& r : ranges) {
    std::uniform_real_distribution<double> u(r.lo, r.hi);
    double worst = 0.0;
    for (int k = 0; k < 2000000; ++k) {
      const double x = u(rng);
      worst = std::max(worst, ulps(c2d::vecmath::exp(x), std::exp(x)));
    }
    EXPECT_LE(worst, 1.0) << r.name;
  }
  EXPECT_EQ(c2d::vecmath::exp(0.0), 1.0);
  EXPECT_EQ(c2d::vecmath::exp(-1000.0), c2d::vecmath::exp(-708.0));
  EXPECT_EQ(c2d::vecmath::exp(1000.0), c2d::vecmath::exp(709.0));
}

TEST(VecMath, LogWithinOneUlpOfTheLibrary) {
  // Every binade of the normal doubles, and the neighbourhood of 1 where the
  // result is small.
  std::mt19937_64 rng(2);
  std::uniform_real_distribution<double> exponent(-1021.0, 1023.0), mantissa(1.0, 2.0), near1(-1e-4, 1e-4);
  double worst = 0.0;
  for (int k = 0; k < 2000000; ++k) {
    const double x = std::ldexp(mantissa(rng), static_cast<int>(exponent(rng)));
    worst = std::max(worst, ulps(c2d::vecmath::log(x), std::log(x)));
    const double y = 1.0 + near1(rng);
    if (y != 1.0) worst = std::max(worst, ulps(c2d::vecmath::log(y), std::log(y)));
  }
  EXPECT_LE(worst, 1.0);
  EXPECT_EQ(c2d::vecmath::log(1.0), 0.0);
  EXPECT_EQ(c2d::vecmath::log(std::numeric_limits<double>::min()), std::log(std::numeric_limits<double>::min()));
  EXPECT_EQ(c2d::vecmath::log(std::numeric_limits<double>::max()), std::log(std::numeric_limits<double>::max()));
}

TEST(VecMath, NoLaneTrapsOnItsClampedOrSelectedInputs) {
  // The kernels feed exp anything a lane holds (down to -inf), and select
  // between finite values; the task traps invalid, divide-by-zero and overflow.
  const double inputs[] = {-std::numeric_limits<double>::infinity(), -1e308, -800.0, -708.0, 0.0, 709.0, 1e308};
  std::feclearexcept(FE_ALL_EXCEPT);
  volatile double sink = 0.0;
  for (double x : inputs) sink = sink + c2d::vecmath::exp(x);
  sink = sink + c2d::vecmath::select(true, 1.0, 2.0) + c2d::vecmath::select(false, 1.0f, 2.0f);
  EXPECT_EQ(std::fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW), 0);
}

}  // namespace
