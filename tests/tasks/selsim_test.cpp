// The pure parts of zaradeva: the draws of a trial, the noise, and the
// checks of the values it writes into command lines.
#include "tasks/selsim.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/random.h"
#include "tasks/cmdsafe.h"
#include "tasks/poissonrand.h"

namespace {

using c2d::selsim::Draw;
using c2d::selsim::Ranges;

// Distinct bounds for every drawn value, BT and I within their clamps.
Ranges plain_ranges() {
  return {100.0f, 1000.0f, 0.1f, 0.9f, 1.0f, 3.0f,  // LTOT, BT, RE
          0.0f,   0.5f,    1.0f, 4.0f, 10.0f, 70.0f, 1.0f, 4.0f,  // E, RD, I, NB
          30.0f,  60.0f,   0.1f, -0.2f, 10.0f};
}

// The first n uniforms of the stream that restarts from `seed`.
std::vector<float> uniforms(long seed, int n, long& after) {
  std::vector<float> u;
  for (int k = 0; k < n; ++k) u.push_back(ran2_(&seed));
  after = seed;
  return u;
}

float spread(float lo, float hi, float u) { return lo + u * (hi - lo); }

TEST(SelsimDraw, SevenUniformsGoToLtotBtReERdINbInThatOrder) {
  Ranges r = plain_ranges();
  c2d::selsim::prepare(r, false);
  long seed = -5, after = 0;
  const Draw d = c2d::selsim::draw(r, false, seed);
  const std::vector<float> u = uniforms(-5, 7, after);
  EXPECT_EQ(seed, after);
  EXPECT_EQ(d.tf, spread(100.0f, 1000.0f, u[0]));
  EXPECT_EQ(d.bt, spread(0.1f, 0.9f, u[1]));
  EXPECT_EQ(d.re, spread(1.0f, 3.0f, u[2]));
  EXPECT_EQ(d.e, spread(0.0f, 0.5f, u[3]));
  EXPECT_EQ(d.rd, spread(1.0f, 4.0f, u[4]));
  // Uniform in sin I between the sines of 10 and 70 degrees.
  const double pi = std::acos(-1.0);
  const double sine = std::sin(10.0 * pi / 180.0) + u[5] * (std::sin(70.0 * pi / 180.0) - std::sin(10.0 * pi / 180.0));
  EXPECT_NEAR(d.id, std::asin(sine) * 180.0 / pi, 1e-4);
  EXPECT_EQ(d.nb, spread(1.0f, 4.0f, u[6]));
}

TEST(SelsimDraw, BtAndIAreClampedAndNothingElse) {
  struct Case {
    float btmin, btmax, idmin, idmax;
    float bt, id;
  };
  const Case cases[] = {{1.2f, 1.5f, -40.0f, -10.0f, 1.0f, 0.0f},
                        {-1.0f, -0.5f, 86.0f, 89.0f, 0.0f, 85.0f},
                        {0.5f, 0.5f, 30.0f, 30.0f, 0.5f, 30.0f}};
  for (const Case& c : cases) {
    Ranges r = plain_ranges();
    r.btmin = c.btmin, r.btmax = c.btmax, r.idmin = c.idmin, r.idmax = c.idmax;
    // Bounds of the other values beyond any sense, passed through as drawn.
    r.emin = r.emax = -3.0f;
    r.nbmin = r.nbmax = 50.0f;
    c2d::selsim::prepare(r, false);
    long seed = -2;
    const Draw d = c2d::selsim::draw(r, false, seed);
    EXPECT_EQ(d.bt, c.bt);
    EXPECT_NEAR(d.id, c.id, 1e-4);
    EXPECT_EQ(d.e, -3.0f);
    EXPECT_EQ(d.nb, 50.0f);
  }
}

TEST(SelsimDraw, LoggenDrawsLtotReAndRdUniformlyInTheirLogarithm) {
  Ranges r = plain_ranges();
  r.tfmin = 100.0f, r.tfmax = 10000.0f;
  r.remin = r.remax = 2.5f;
  r.rdmin = 0.5f, r.rdmax = 50.0f;
  c2d::selsim::prepare(r, true);
  long seed = -8, after = 0;
  const Draw d = c2d::selsim::draw(r, true, seed);
  const std::vector<float> u = uniforms(-8, 7, after);
  EXPECT_NEAR(std::log10(d.tf), 2.0 + 2.0 * u[0], 1e-6);
  EXPECT_NEAR(d.re, 2.5f, 2.5e-6);
  EXPECT_NEAR(std::log10(d.rd), std::log10(0.5) + 2.0 * u[4], 1e-6);
  EXPECT_EQ(d.bt, spread(0.1f, 0.9f, u[1]));
}

// A 3 by 2 frame, x fastest in memory, with a different mean in every pixel.
constexpr long kNx = 3, kNy = 2;
const std::vector<float> kModel = {0.5f, 2.0f, 3.5f, 5.0f, 7.5f, 20.0f};
const std::vector<float> kTemplate = {100.0f, 200.0f, 300.0f, 400.0f, 500.0f, 600.0f};

// The deviates drawn column by column (x outer, y inner), or row by row.
std::vector<float> deviates(float egain, long seed, bool by_column) {
  std::vector<float> k(kModel.size());
  for (long a = 1; a <= (by_column ? kNx : kNy); ++a) {
    for (long b = 1; b <= (by_column ? kNy : kNx); ++b) {
      const long x = by_column ? a : b, y = by_column ? b : a;
      const auto p = static_cast<std::size_t>((y - 1) * kNx + (x - 1));
      float mean = kModel[p] * egain;
      k[p] = poissonrand_(&mean, &seed);
    }
  }
  return k;
}

TEST(SelsimNoise, DrawsColumnByColumnInElectronsAndAddsTheTemplate) {
  for (const float egain : {1.0f, 4.0f}) {
    std::vector<float> out(kModel.size(), -1.0f);
    long seed = -9;
    c2d::selsim::add_noise(kModel, kTemplate, kNx, kNy, egain, seed, out);
    const std::vector<float> k = deviates(egain, -9, true);
    for (std::size_t p = 0; p < out.size(); ++p) EXPECT_EQ(out[p], k[p] / egain + kTemplate[p]) << p;
  }
  // The order matters: drawn row by row the same stream gives other counts.
  EXPECT_NE(deviates(1.0f, -9, true), deviates(1.0f, -9, false));
}

TEST(SelsimNoise, AModelWithoutLightLeavesTheTemplate) {
  std::vector<float> out(kModel.size());
  long seed = -4;
  c2d::selsim::add_noise(std::vector<float>(kModel.size(), 0.0f), kTemplate, kNx, kNy, 2.0f, seed, out);
  EXPECT_EQ(out, kTemplate);
}

TEST(CommandValues, NamesAndQuotedTexts) {
  struct Case {
    std::string value;
    bool word, quotable;
  };
  const Case cases[] = {
      {"sky.fits", true, true},
      {"dir/sub/a-b+c_D9.fit", true, true},
      {"1.50", true, true},
      {"", false, true},
      {"-x", false, true},
      {"psf.fits[1]", false, true},
      {"a b", false, true},
      {"x'y", false, true},
      {"a;b", false, true},
      {"x$(touch p)", false, true},
      {"a,b", false, true},
      {"@list", false, true},
      {"a*", false, true},
      {"a?", false, true},
      {"~x", false, true},
      {"a`b`", false, true},
      {"g\"; !touch p; x=\"", false, false},
      {"psf\\", false, false},
      {"a\tb", false, false},
      {"a\nb", false, false},
      {"caf\xc3\xa9", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c2d::is_command_word(c.value), c.word) << c.value;
    EXPECT_EQ(c2d::is_quotable(c.value), c.quotable) << c.value;
  }
}

}  // namespace
