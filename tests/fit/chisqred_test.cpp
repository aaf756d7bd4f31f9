/*
 * Checks the two reduced chi-square functions and their IRAF entry points on one small frame. Mask
 * codes -1, 0 and the galaxy value count as good pixels, and any other code is skipped. The first
 * function takes each pixel's variance from the model as (model - sky)/gain + bkg^2; the second
 * divides each residual by its own sigma squared. Each averages residual^2/variance over the
 * pixels it counts, and throws DomainError when it counts none or meets a variance of zero.
 */
#include "fit/chisqred.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/errors.h"

namespace {

// 3 by 2 frame: -1, galaxy value 5, sky 0 count; -2 and object 9 do not
// (they carry residuals of 100 to show it).
constexpr long kNx = 3, kNy = 2;
// With galaxy value 5, pixels 0, 1, 2 and 5 are good, and pixels 3 and 4 are left out.
const std::vector<float> kMask{-1, 5, 0, -2, 9, 5};
const std::vector<float> kRes{1.0f, -2.0f, 0.5f, 100.0f, 100.0f, 3.0f};
const std::vector<float> kModel{12.0f, 14.0f, 11.0f, 10.0f, 10.0f, 18.0f};
// Pixel 2's sigma of 0 drops it from the sigma form only; the model form still counts it.
const std::vector<float> kSigma{1.0f, 2.0f, 0.0f, 1.0f, 1.0f, 0.5f};

TEST(ReducedChiSquare, CcdModelIsTheMeanOverGoodPixels) {
  // Variance (model - 10)/2 + 1.5^2 at the good pixels 0, 1, 2, 5.
  const double v[] = {3.25, 4.25, 2.75, 6.25};
  // Residuals squared (1, 4, 0.25, 9) over the variances 3.25, 4.25, 2.75 and 6.25, divided by the
  // four good pixels.
  const double want = (1.0 / v[0] + 4.0 / v[1] + 0.25 / v[2] + 9.0 / v[3]) / 4.0;
  EXPECT_FLOAT_EQ(c2d::reduced_chisq_ccd(kNx, kNy, kRes, kMask, kModel, 5.0f, 2.0f, 1.5f, 10.0f),
                  static_cast<float>(want));
}

TEST(ReducedChiSquare, SigmaZeroIsNeitherSummedNorCounted) {
  // Pixel 2 drops out, so the sum is divided by 3 rather than 4.
  const double want = (1.0 / 1.0 + 4.0 / 4.0 + 9.0 / 0.25) / 3.0;
  EXPECT_FLOAT_EQ(c2d::reduced_chisq_sigma(kNx, kNy, kRes, kMask, kSigma, 5.0f),
                  static_cast<float>(want));
}

TEST(ReducedChiSquare, ZeroResidualGivesZero) {
  const std::vector<float> zero(kRes.size(), 0.0f);
  // Both forms give an exact 0 when every residual is 0.
  EXPECT_EQ(c2d::reduced_chisq_ccd(kNx, kNy, zero, kMask, kModel, 5.0f, 2.0f, 1.5f, 10.0f), 0.0f);
  EXPECT_EQ(c2d::reduced_chisq_sigma(kNx, kNy, zero, kMask, kSigma, 5.0f), 0.0f);
}

// A zero variance throws, but a negative one is summed as it is.
TEST(ReducedChiSquare, NegativeVarianceAddsANegativeTermButZeroIsRefused) {
  const std::vector<float> mask{-1.0f}, res{2.0f};
  // var = (6 - 10)/1 + 2^2 = 0, then (5 - 10)/1 + 4 = -1.
  EXPECT_THROW(c2d::reduced_chisq_ccd(1, 1, res, mask, std::vector<float>{6.0f}, 0.0f, 1.0f, 2.0f,
                                      10.0f),
               c2d::DomainError);
  // var = -1 here, so one pixel gives 2^2 / -1 = -4.
  EXPECT_EQ(c2d::reduced_chisq_ccd(1, 1, res, mask, std::vector<float>{5.0f}, 0.0f, 1.0f, 2.0f,
                                   10.0f),
            -4.0f);
}

TEST(ReducedChiSquare, NoGoodPixelIsRefused) {
  // Every code here is -2 or 9, so the model form finds no good pixel.
  const std::vector<float> excluded{-2, 9, -2, -2, 9, -2};
  EXPECT_THROW(c2d::reduced_chisq_ccd(kNx, kNy, kRes, excluded, kModel, 5.0f, 2.0f, 1.5f, 10.0f),
               c2d::DomainError);
  const std::vector<float> no_sigma(kSigma.size(), 0.0f);
  // Every sigma is 0, so the sigma form counts no pixel either.
  EXPECT_THROW(c2d::reduced_chisq_sigma(kNx, kNy, kRes, kMask, no_sigma, 5.0f), c2d::DomainError);
}

// The entry points take every argument by pointer. redchg_ also receives model, gain, bkg and sky,
// yet its result must match the sigma form exactly.
TEST(ReducedChiSquare, IrafDoorsGiveTheSameValues) {
  std::vector<float> res = kRes, mask = kMask, model = kModel, sigma = kSigma;
  long nx = kNx, ny = kNy;
  float pflag = 5.0f, gain = 2.0f, bkg = 1.5f, sky = 10.0f;
  EXPECT_EQ(redch2_(&nx, &ny, res.data(), mask.data(), model.data(), &pflag, &gain, &bkg, &sky),
            c2d::reduced_chisq_ccd(kNx, kNy, kRes, kMask, kModel, 5.0f, 2.0f, 1.5f, 10.0f));
  EXPECT_EQ(redchg_(&nx, &ny, res.data(), mask.data(), model.data(), sigma.data(), &pflag, &gain,
                    &bkg, &sky),
            c2d::reduced_chisq_sigma(kNx, kNy, kRes, kMask, kSigma, 5.0f));
}

}  // namespace
