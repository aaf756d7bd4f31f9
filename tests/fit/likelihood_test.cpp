/*
 * Checks the two likelihood sums against direct double-precision sums over the pixels whose mask
 * is -1, the galaxy value or 0, using a small frame per band. The CCD model's variance is the
 * model's excess over the sky divided by the gain, plus the band's background sigma squared; the
 * sigma model reads a sigma image instead. Further tests cover float rounding, refusals of a
 * non-positive variance or a missing sigma image, the IRAF doors that read buffers through
 * pointers into mem_, the dispatcher that takes skies from DB, and bit-identical blocked and
 * threaded sums.
 */
#include "fit/likelihood.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/errors.h"
#include "engine/workers.h"

// IRAF's Mem common, as the linked task provides it, for the doors.
extern "C" {
// The door test lays buffers out so that a pointer p names the real memr[p - 1]; its eight buffers
// of 100 reals from pointer 3 end well inside this block.
alignas(8192) char mem_[1 << 16];
}

namespace {

using c2d::ScoredBand;

// A 4 by 3 frame (nx != ny, so a transposed index reads other pixels) with
// every mask code: -1, the galaxy value 7, sky 0 count; -2 and object 3 do
// not. Excluded pixels carry a residual of 1000 so that counting one shows.
constexpr long kNx = 4, kNy = 3;
constexpr float kGalaxy = 7.0f;

struct Frame {
  std::vector<float> data, model, mask, sigma;
};

// The model at pixel p is sky + 10 + 3 p + shift, so with sky 100 pixel 2 models 116. Good pixels
// get a residual of 0.5 (p mod 5) - 1, between -1 and 1, and sigma is 1 + 0.25 p.
Frame make_frame(float sky, float shift) {
  Frame f;
  const float codes[kNx * kNy] = {-1, 7, 0, -2, 3, 0, -1, 7, 7, -2, 0, -1};
  for (long p = 0; p < kNx * kNy; ++p) {
    const float m = sky + 10.0f + 3.0f * static_cast<float>(p) + shift;
    const bool excluded = codes[p] == -2.0f || codes[p] == 3.0f;
    f.model.push_back(m);
    f.data.push_back(m + (excluded ? 1000.0f : 0.5f * static_cast<float>(p % 5) - 1.0f));
    f.mask.push_back(codes[p]);
    f.sigma.push_back(1.0f + 0.25f * static_cast<float>(p));
  }
  return f;
}

ScoredBand view(const Frame& f, float bkgsig) {
  return {f.data, f.model, f.mask, f.sigma, kGalaxy, bkgsig};
}

// Uses the fixed galaxy value 7, not the band's own, so the direct sums apply the mask rule on
// their own terms.
bool good(float m) { return m == -1.0f || m == kGalaxy || m == 0.0f; }

// Direct double-precision sum of the Gaussian log density over good pixels.
double direct_ccd(const std::vector<const Frame*>& frames, const std::vector<float>& sky,
                  const std::vector<float>& bkg, float gain) {
  double sum = 0.0;
  for (std::size_t k = 0; k < frames.size(); ++k)
    for (std::size_t p = 0; p < frames[k]->data.size(); ++p) {
      if (!good(frames[k]->mask[p])) continue;
      // The variance is the model's excess over the sky divided by the gain, plus the background
      // sigma squared.
      const double var = (frames[k]->model[p] - sky[k]) / gain + bkg[k] * bkg[k];
      const double d = frames[k]->data[p] - frames[k]->model[p];
      sum += -0.5 * std::log(2 * M_PI * var) - d * d / (2 * var);
    }
  return sum;
}

TEST(Likelihood, ConstantIsMinusLogRootTwoPi) {
  EXPECT_EQ(c2d::log_norm_constant(), -0.91893852f);
}

TEST(Likelihood, CcdModelMatchesDirectSumOverGoodPixelsOfBothBands) {
  const Frame f1 = make_frame(100.0f, 0.0f), f2 = make_frame(50.0f, 7.0f);
  const ScoredBand bands[] = {view(f1, 2.0f), view(f2, 3.5f)};
  const float like = c2d::likelihood_ccd(bands, kNx, kNy, 2.5f, 100.0f, 50.0f);
  const double want = direct_ccd({&f1, &f2}, {100.0f, 50.0f}, {2.0f, 3.5f}, 2.5f);
  // The tolerance is relative because the float sum and the double sum drift apart through
  // rounding alone.
  EXPECT_NEAR(like, want, 1e-5 * std::fabs(want));
}

TEST(Likelihood, OnePixelTermIsRoundedAsAReal) {
  const std::vector<float> data{12.0f}, model{10.5f}, mask{-1.0f};
  const ScoredBand band{data, model, mask, {}, 0.0f, 1.5f};
  // Here var = 7.5 / 2 + 2.25 = 6 and the residual is 1.5, so the squared term is 2.25 / 12 =
  // 0.1875 and the whole term about -2.002. EXPECT_EQ demands this exact mix of a single-precision
  // variance and a double-precision term.
  const float var = (10.5f - 3.0f) / 2.0f + 1.5f * 1.5f;
  const float want = static_cast<float>(-0.91893852f - std::log(std::sqrt(double{var})) -
                                        double{1.5f * 1.5f / (2.0f * var)});
  EXPECT_EQ(c2d::likelihood_ccd({&band, 1}, 1, 1, 2.0f, 3.0f, 0.0f), want);
}

TEST(Likelihood, DataEqualToModelGivesTheNormalisationTermsOnly) {
  Frame f = make_frame(20.0f, 0.0f);
  f.data = f.model;
  const ScoredBand band = view(f, 1.0f);
  double want = 0.0;
  for (std::size_t p = 0; p < f.model.size(); ++p)
    if (good(f.mask[p])) want += -0.91893852 - 0.5 * std::log((f.model[p] - 20.0) / 4.0 + 1.0);
  EXPECT_NEAR(c2d::likelihood_ccd({&band, 1}, kNx, kNy, 4.0f, 20.0f, 0.0f), want, 1e-5);
}

TEST(Likelihood, OneBandNeverReadsTheSecondSky) {
  const Frame f = make_frame(100.0f, 0.0f);
  const ScoredBand band = view(f, 2.0f);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // A NaN second sky would make the sum NaN if it were read at all.
  const float like = c2d::likelihood_ccd({&band, 1}, kNx, kNy, 2.5f, 100.0f, nan);
  EXPECT_NEAR(like, direct_ccd({&f}, {100.0f}, {2.0f}, 2.5f), 1e-4);
}

TEST(Likelihood, MaskExcludingEverythingGivesZero) {
  Frame f = make_frame(100.0f, 0.0f);
  f.mask.assign(f.mask.size(), -2.0f);
  const ScoredBand bands[] = {view(f, 2.0f), view(f, 2.0f)};
  EXPECT_EQ(c2d::likelihood_ccd(bands, kNx, kNy, 2.5f, 100.0f, 100.0f), 0.0f);
  EXPECT_EQ(c2d::likelihood_sigma(bands, kNx, kNy), 0.0f);
}

TEST(Likelihood, ExcludedPixelsStayExcludedWhenTheGalaxyValueIsMinusTwo) {
  const Frame f = make_frame(100.0f, 0.0f);
  ScoredBand band = view(f, 2.0f);
  const float with7 = c2d::likelihood_ccd({&band, 1}, kNx, kNy, 2.5f, 100.0f, 0.0f);
  band.galaxy = -2.0f;
  // The pixels of value 7 drop out; the -2 pixels (residual 1000) stay out.
  const float without7 = c2d::likelihood_ccd({&band, 1}, kNx, kNy, 2.5f, 100.0f, 0.0f);
  // Dropping the 7 pixels removes negative terms, so the sum rises. Staying above -100 shows that
  // no excluded pixel came in: pixel 3 alone, with var 19 / 2.5 + 4 = 11.6, would add about
  // -43000.
  EXPECT_GT(without7, with7);
  EXPECT_GT(without7, -100.0f);
}

TEST(Likelihood, NonPositiveVarianceAtAGoodPixelIsRefused) {
  Frame f = make_frame(100.0f, 0.0f);
  f.model[2] = 90.0f;  // sky pixel, 10 below the sky with gain 1 and bkgsig 2: var -6
  const ScoredBand band = view(f, 2.0f);
  EXPECT_THROW(c2d::likelihood_ccd({&band, 1}, kNx, kNy, 1.0f, 100.0f, 0.0f), c2d::DomainError);
  f.mask[2] = -2.0f;
  const ScoredBand masked = view(f, 2.0f);
  // Only good pixels are checked, so the same bad variance under mask -2 passes.
  EXPECT_NO_THROW(c2d::likelihood_ccd({&masked, 1}, kNx, kNy, 1.0f, 100.0f, 0.0f));
  // With shift -10, pixel 0 models exactly 100, the sky, and bkgsig 0 makes its variance exactly
  // 0, which is refused just like a negative one.
  const Frame at_sky = make_frame(100.0f, -10.0f);  // model = sky at pixel 1, a -1 pixel
  const ScoredBand no_noise = view(at_sky, 0.0f);
  EXPECT_THROW(c2d::likelihood_ccd({&no_noise, 1}, kNx, kNy, 1.0f, 100.0f, 0.0f),
               c2d::DomainError);
}

TEST(Likelihood, SigmaModelSkipsZeroSigmaAndMatchesDirectSum) {
  Frame f1 = make_frame(100.0f, 0.0f), f2 = make_frame(30.0f, 1.0f);
  // A zero sigma at a good pixel is skipped rather than divided by, and the direct sum below skips
  // it too.
  f2.sigma[0] = 0.0f;
  const ScoredBand bands[] = {view(f1, 0.0f), view(f2, 0.0f)};
  double want = 0.0;
  for (const Frame* f : {&f1, &f2})
    for (std::size_t p = 0; p < f->data.size(); ++p) {
      if (!good(f->mask[p]) || f->sigma[p] == 0.0f) continue;
      const double s = f->sigma[p], d = f->data[p] - f->model[p];
      want += -0.5 * std::log(2 * M_PI) - std::log(s) - d * d / (2 * s * s);
    }
  EXPECT_NEAR(c2d::likelihood_sigma(bands, kNx, kNy), want, 1e-5 * std::fabs(want));
}

TEST(Likelihood, SigmaModelRefusesABandWithoutSigmaImage) {
  const Frame f = make_frame(100.0f, 0.0f);
  ScoredBand bands[] = {view(f, 0.0f), view(f, 0.0f)};
  // An empty sigma on one band is refused even though the other band has a sigma image.
  bands[1].sigma = {};
  EXPECT_THROW(c2d::likelihood_sigma(bands, kNx, kNy), c2d::DomainError);
}

TEST(Likelihood, IrafDoorsReadTheBuffersThroughMemPointers) {
  Frame f1 = make_frame(100.0f, 0.0f), f2 = make_frame(50.0f, 7.0f);
  const ScoredBand bands[] = {view(f1, 2.0f), view(f2, 3.5f)};
  // Lay the eight buffers out in Mem, 100 reals apart, from pointer 3 on.
  float* memr = reinterpret_cast<float*>(mem_);
  long next = 3;
  auto place = [&](const std::vector<float>& v) {
    // Pointer p addresses memr[p - 1]; the buffers get pointers 3, 103, ..., 703 in the order
    // data, model, mask, sigma, two bands each.
    std::copy(v.begin(), v.end(), memr + next - 1);
    const long p = next;
    next += 100;
    return p;
  };
  long data[] = {place(f1.data), place(f2.data)};
  long model[] = {place(f1.model), place(f2.model)};
  long mask[] = {place(f1.mask), place(f2.mask)};
  long sigma[] = {place(f1.sigma), place(f2.sigma)};
  // pflag gives each band's galaxy mask value, the role kGalaxy plays in ScoredBand.
  float bkg[] = {2.0f, 3.5f}, pflag[] = {kGalaxy, kGalaxy};
  long nx = kNx, ny = kNy, nim = 2;
  float gain = 2.5f, sky1 = 100.0f, sky2 = 50.0f, like = 0.0f;
  EXPECT_EQ(likelc_(data, model, &nx, &ny, &nim, bkg, &gain, &like, mask, pflag, &sky1, &sky2), 0);
  EXPECT_EQ(like, c2d::likelihood_ccd(bands, kNx, kNy, 2.5f, 100.0f, 50.0f));
  EXPECT_EQ(likelm_(data, model, sigma, &nx, &ny, &nim, &like, mask, pflag), 0);
  EXPECT_EQ(like, c2d::likelihood_sigma(bands, kNx, kNy));
  // A band whose sigma pointer is 0 (no sigma image) is refused.
  sigma[1] = 0;
  EXPECT_THROW(likelm_(data, model, sigma, &nx, &ny, &nim, &like, mask, pflag), c2d::DomainError);
}

TEST(Likelihood, FitScoreTakesTheSkyLevelsFromTheTablesDbValues) {
  const Frame f1 = make_frame(100.0f, 0.0f), f2 = make_frame(50.0f, 7.0f);
  const ScoredBand bands[] = {view(f1, 2.0f), view(f2, 3.5f)};
  c2d::ParamTable t1{}, t2{};
  t1[c2d::at(c2d::DB, c2d::VALUE)] = 100.0f;
  t2[c2d::at(c2d::DB, c2d::VALUE)] = 50.0f;
  // likelihood must read the skies 100 and 50 from each table's DB value; every other table entry
  // is zero.
  EXPECT_EQ(c2d::likelihood(c2d::NoiseModel::Ccd, bands, kNx, kNy, 2.5f, t1, t2),
            c2d::likelihood_ccd(bands, kNx, kNy, 2.5f, 100.0f, 50.0f));
  EXPECT_EQ(c2d::likelihood(c2d::NoiseModel::Sigma, bands, kNx, kNy, 2.5f, t1, t2),
            c2d::likelihood_sigma(bands, kNx, kNy));
}

TEST(Likelihood, TermsOnTheVectorUnitsAndOnWorkersGiveTheSameSumBitForBit) {
  // A 101 x 67 frame of both bands, every mask code, a wide range of
  // variances; the sum in order of the terms computed in blocks, on one
  // thread and on eight, equals the single pass.
  const long nx = 101, ny = 67;
  std::mt19937 rng(9);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  const float codes[] = {-1.0f, 7.0f, 0.0f, -2.0f, 3.0f};
  std::vector<Frame> frames(2);
  for (Frame& f : frames) {
    for (long p = 0; p < nx * ny; ++p) {
      // The product of three uniforms crowds the models toward 100 while still reaching 10100, so
      // variances span a wide range; the data lies within 15 of the model.
      const float model = 100.0f + 1e4f * u(rng) * u(rng) * u(rng);
      f.model.push_back(model);
      f.data.push_back(model + 30.0f * (u(rng) - 0.5f));
      // p * 7 mod 5 walks all five mask codes, and every eleventh pixel has sigma 0 so that the
      // skip is exercised.
      f.mask.push_back(codes[static_cast<std::size_t>(p * 7 % 5)]);
      f.sigma.push_back(p % 11 == 0 ? 0.0f : 0.1f + 50.0f * u(rng));
    }
  }
  const ScoredBand bands[] = {view(frames[0], 2.0f), view(frames[1], 0.5f)};
  c2d::Workers workers(8);
  // Each model is run once with no Parallel and once on eight workers, and both runs must equal
  // the call without a buffer exactly.
  for (c2d::Parallel* parallel : {static_cast<c2d::Parallel*>(nullptr), static_cast<c2d::Parallel*>(&workers)}) {
    c2d::TermBuffer buffer;
    EXPECT_EQ(c2d::likelihood_ccd(bands, nx, ny, 2.5f, 100.0f, 95.0f, parallel, &buffer),
              c2d::likelihood_ccd(bands, nx, ny, 2.5f, 100.0f, 95.0f));
    EXPECT_EQ(c2d::likelihood_sigma(bands, nx, ny, parallel, &buffer), c2d::likelihood_sigma(bands, nx, ny));
  }
  // A bad variance is the first in the sum's order, as without the buffer.
  frames[1].model[static_cast<std::size_t>(60 * nx + 90)] = 0.0f;
  frames[0].model[static_cast<std::size_t>(5 * nx + 80)] = 0.0f;
  std::string single, blocked;
  try {
    c2d::likelihood_ccd(bands, nx, ny, 1.0f, 100.0f, 100.0f);
  } catch (const c2d::DomainError& e) {
    single = e.what();
  }
  try {
    c2d::TermBuffer buffer;
    c2d::likelihood_ccd(bands, nx, ny, 1.0f, 100.0f, 100.0f, &workers, &buffer);
  } catch (const c2d::DomainError& e) {
    blocked = e.what();
  }
  // The message names band one's pixel at the 1-based position (81, 6), column 80 and row 5
  // counted from 0, and the blocked run must throw that same text.
  EXPECT_NE(single.find("(81, 6)"), std::string::npos) << single;
  EXPECT_EQ(blocked, single);
}

}  // namespace
