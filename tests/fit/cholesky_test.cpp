#include "fit/cholesky.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/errors.h"

namespace {

// A = L L^T with L = [[2, 0, 0], [1, 3, 0], [-1, 0.5, 1.5]] (exact in reals):
// A = [[4, 2, -2], [2, 10, 0.5], [-2, 0.5, 3.5]], column-major. The entries
// above the diagonal hold 99 and must come back untouched.
TEST(Cholesky, FactorOfAWellConditionedMatrixIsTheOrdinaryOne) {
  std::vector<float> a{4, 2, -2, 99, 10, 0.5f, 99, 99, 3.5f};
  const float addmax = c2d::perturbed_cholesky(3, 3, a, 10.0f, 1.0e-10f);
  EXPECT_EQ(addmax, 0.0f);
  const std::vector<float> want{2, 1, -1, 99, 3, 0.5f, 99, 99, 1.5f};
  for (std::size_t k = 0; k < a.size(); ++k) EXPECT_FLOAT_EQ(a[k], want[k]) << "element " << k;
}

TEST(Cholesky, LeadingDimensionLargerThanTheOrder) {
  // Order 2 in a 3-row array: the third row is never touched.
  std::vector<float> a{9, 3, -7, 99, 5, -7};
  c2d::perturbed_cholesky(3, 2, a, 9.0f, 1.0e-10f);
  const std::vector<float> want{3, 1, -7, 99, 2, -7};
  for (std::size_t k = 0; k < a.size(); ++k) EXPECT_FLOAT_EQ(a[k], want[k]) << "element " << k;
}

TEST(Cholesky, SingularMatrixGetsItsSmallPivotRaised) {
  // [[1, 1], [1, 1]] has rank 1: the second pivot is 0, below
  // amnlsq = (sqrt(1 * 1e-10))^2, so it becomes sqrt(amnlsq) = 1e-5.
  std::vector<float> a{1, 1, 0, 1};
  const float addmax = c2d::perturbed_cholesky(2, 2, a, 1.0f, 1.0e-10f);
  EXPECT_FLOAT_EQ(a[0], 1.0f);
  EXPECT_FLOAT_EQ(a[1], 1.0f);
  EXPECT_NEAR(a[3], 1.0e-5f, 1e-11);
  EXPECT_NEAR(addmax, 1.0e-10f, 1e-15);
}

TEST(Cholesky, SmallPivotTakesTheLargestOffDiagonalOfItsColumn) {
  // Column 1: pivot 0 < amnlsq, largest |A(i, 1)| below it is 4, so
  // L(1, 1) = 2, addmax = 4 and the column is divided by 2.
  std::vector<float> a{0, 4, -2, 99, 20, 1, 99, 99, 9};
  const float addmax = c2d::perturbed_cholesky(3, 3, a, 20.0f, 1.0e-10f);
  EXPECT_FLOAT_EQ(a[0], 2.0f);
  EXPECT_FLOAT_EQ(a[1], 2.0f);
  EXPECT_FLOAT_EQ(a[2], -1.0f);
  EXPECT_FLOAT_EQ(addmax, 4.0f);
  // Column 2: 20 - 2^2 = 16, L(2, 2) = 4, L(3, 2) = (1 - (-1)(2)) / 4.
  EXPECT_FLOAT_EQ(a[4], 4.0f);
  EXPECT_FLOAT_EQ(a[5], 0.75f);
  EXPECT_FLOAT_EQ(a[8], static_cast<float>(std::sqrt(9.0 - 1.0 - 0.5625)));
}

TEST(Cholesky, ZeroMatrixWithZeroTolerancePivotIsRefused) {
  std::vector<float> a(4, 0.0f);
  EXPECT_THROW(c2d::perturbed_cholesky(2, 2, a, 0.0f, 1.0e-10f), c2d::DomainError);
}

TEST(Cholesky, IrafDoorFactorsInPlace) {
  float a[] = {4, 2, 99, 10};
  long nr = 2, n = 2;
  float diagmx = 10.0f, tol = 1.0e-10f, addmax = -1.0f;
  EXPECT_EQ(choldc_(&nr, &n, a, &diagmx, &tol, &addmax), 0);
  EXPECT_EQ(addmax, 0.0f);
  EXPECT_FLOAT_EQ(a[0], 2.0f);
  EXPECT_FLOAT_EQ(a[1], 1.0f);
  EXPECT_EQ(a[2], 99.0f);
  EXPECT_FLOAT_EQ(a[3], 3.0f);
}

}  // namespace
