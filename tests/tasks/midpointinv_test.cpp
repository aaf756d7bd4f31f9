#include "tasks/midpointinv.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

long calls = 0;

float inverse_square(float* x) {
  ++calls;
  return 1.0f / (*x * *x);
}

float inverse_cube(float* x) {
  ++calls;
  return 1.0f / (*x * *x * *x);
}

TEST(MidpointInverse, StagesOfAConstantIntegrandAndTheirCalls) {
  // funk(x) = 1/x^2 becomes the constant 1 in t = 1/x: every stage gives the
  // integral 1 - 1/bb exactly, up to rounding. Stage n calls funk 2*3^(n-2)
  // times, stage 1 once.
  float aa = 1.0f, bb = 4.0f, s = 0.0f;
  const long expected_calls[] = {1, 2, 6, 18, 54};
  for (long n = 1; n <= 5; ++n) {
    calls = 0;
    EXPECT_EQ(midpointinv_(inverse_square, &aa, &bb, &s, &n), 0);
    EXPECT_EQ(calls, expected_calls[n - 1]) << "stage " << n;
    EXPECT_NEAR(s, 0.75f, 1e-6f) << "stage " << n;
  }
}

TEST(MidpointInverse, ReachesOutToInfinity) {
  // The integral of x^-3 from 1 to infinity is 1/2; in t = 1/x the integrand
  // is t itself, which the midpoint rule integrates exactly.
  float aa = 1.0f, bb = 1.0e30f, s = 0.0f;
  for (long n = 1; n <= 6; ++n) {
    midpointinv_(inverse_cube, &aa, &bb, &s, &n);
    EXPECT_NEAR(s, 0.5f, 1e-6f) << "stage " << n;
  }
  // Negative limits of one sign work as well: the integral over [-4, -1].
  float na = -4.0f, nb = -1.0f;
  long one = 1;
  midpointinv_(inverse_square, &na, &nb, &s, &one);
  EXPECT_NEAR(s, 0.75f, 1e-6f);
}

}  // namespace
