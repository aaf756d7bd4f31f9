#include "tasks/chisqcheck.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using namespace c2d::recheck;

// A 3 by 3 mask (centre (2,2)) of `fill` with the listed pixels set.
struct Set {
  long x, y;
  float value;
};
std::vector<float> mask3(float fill, std::initializer_list<Set> set) {
  std::vector<float> m(9, fill);
  for (const Set& s : set) m[static_cast<std::size_t>((s.y - 1) * 3 + s.x - 1)] = s.value;
  return m;
}

TEST(ObjectNumber, TruncatedValuesOfTheCentreAndItsNeighbours) {
  struct Case {
    const char* what;
    std::vector<float> mask;
    long expected;
  };
  const Case cases[] = {
      {"centre 3.5", mask3(0.0f, {{2, 2, 3.5f}}), 3},
      {"centre -1.7", mask3(0.0f, {{2, 2, -1.7f}}), -1},
      {"centre flagged, left neighbour 7", mask3(-2.0f, {{1, 2, 7.0f}, {3, 2, 5.0f}}), 7},
      {"-2.5 passes on like -2", mask3(-2.0f, {{2, 2, -2.5f}, {3, 2, 4.0f}}), 4},
      {"last neighbour (1,1)", mask3(-2.0f, {{1, 1, 9.0f}}), 9},
      {"all nine -2", mask3(-2.0f, {}), -2},
  };
  for (const Case& c : cases) EXPECT_EQ(object_number(c.mask, 3, 3), c.expected) << c.what;
}

TEST(RecheckChiSquare, CountsMinusOneTheObjectAndSkyExactly) {
  // One pixel per mask value, residual 1 and variance 1 each: the count says
  // which pixels were summed.
  const std::vector<float> mask = {-1.0f, 3.0f, 3.5f, 0.0f, -2.0f, 4.0f};
  const std::vector<float> residual(6, 1.0f), sigma(6, 1.0f);
  EXPECT_EQ(reduced_chisq_sigma(residual, mask, sigma, 6, 1, 3).count, 3);   // -1, 3, 0
  EXPECT_EQ(reduced_chisq_sigma(residual, mask, sigma, 6, 1, 4).count, 3);   // -1, 0, 4
  // Object -2: none of the nine pixels is the galaxy's; -2 pixels never count.
  EXPECT_EQ(reduced_chisq_sigma(residual, mask, sigma, 6, 1, -2).count, 2);  // -1, 0
}

TEST(RecheckChiSquare, CcdModelAndSigmaImageAgainstDoubleSums) {
  const long nx = 7, ny = 5;
  std::mt19937 gen(5);
  std::normal_distribution<float> noise(0.0f, 2.0f);
  std::vector<float> residual(nx * ny), model(nx * ny), sigma(nx * ny), mask(nx * ny, 0.0f);
  for (std::size_t p = 0; p < residual.size(); ++p) {
    residual[p] = noise(gen);
    model[p] = 10.0f + static_cast<float>(p);
    sigma[p] = 1.0f + 0.1f * static_cast<float>(p % 5);
  }
  sigma[3] = 0.0f;  // left out
  mask[8] = -2.0f;  // excluded
  const float gain = 2.0f, bkg = 1.5f, sky = 10.0f;
  double ccd = 0.0, sig = 0.0;
  long n_ccd = 0, n_sig = 0;
  for (std::size_t p = 0; p < residual.size(); ++p) {
    if (p == 8) continue;
    const double r2 = static_cast<double>(residual[p]) * residual[p];
    ccd += r2 / ((model[p] - sky) / gain + static_cast<double>(bkg) * bkg);
    ++n_ccd;
    if (p == 3) continue;
    sig += r2 / (static_cast<double>(sigma[p]) * sigma[p]);
    ++n_sig;
  }
  const ChiSquare c = reduced_chisq_ccd(residual, mask, model, nx, ny, -1, gain, bkg, sky);
  EXPECT_EQ(c.count, n_ccd);
  EXPECT_NEAR(c.value, ccd / n_ccd, 1e-5 * ccd / n_ccd);
  const ChiSquare s = reduced_chisq_sigma(residual, mask, sigma, nx, ny, -1);
  EXPECT_EQ(s.count, n_sig);
  EXPECT_NEAR(s.value, sig / n_sig, 1e-5 * sig / n_sig);
}

TEST(RecheckChiSquare, RefusesNoPixelAndAVarianceThatIsNotPositive) {
  const std::vector<float> residual(4, 1.0f), excluded(4, -2.0f), sky(4, 0.0f);
  // Model below the sky by more than sigma^2 * gain at pixel (3, 1).
  const std::vector<float> model = {5.0f, 5.0f, 3.0f, 5.0f};
  try {
    reduced_chisq_ccd(residual, sky, model, 4, 1, 0, 1.0f, 1.0f, 5.0f);
    FAIL() << "no error";
  } catch (const c2d::DomainError& e) {
    // The variance is handed over as a real, for the task to print as it prints its numbers.
    EXPECT_EQ(e.format(), "pixel (3,1) has the variance %g, not positive");
    EXPECT_EQ(e.reals(), std::vector<float>{-1.0f});
  }
  // A sigma whose square is 0 in single precision.
  const std::vector<float> tiny(4, 1e-30f);
  EXPECT_THROW(reduced_chisq_sigma(residual, sky, tiny, 4, 1, 0), c2d::DomainError);
  EXPECT_THROW(reduced_chisq_sigma(residual, excluded, tiny, 4, 1, -2), c2d::DomainError);
  EXPECT_THROW(reduced_chisq_ccd(residual, excluded, model, 4, 1, -2, 1.0f, 1.0f, 0.0f), c2d::DomainError);
}

}  // namespace
