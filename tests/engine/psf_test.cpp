#include "engine/psf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "engine/errors.h"
#include "engine/host.h"
#include "engine/realfft.h"

namespace {

// Independent profile: the unit-integral circular Gaussian in double precision.
double gaussian(double r2, double s2) { return std::exp(-r2 / (2 * s2)) / (2 * std::numbers::pi * s2); }

TEST(GaussianProfile, ConstantsForFourFinePixels) {
  // sigma = 0.42465 x 4 = 1.6986; s2 = 1.6986^2 rounded to a real; the cut
  // where the profile falls to 1e-10: -2 s2 ln(2 pi 1e-10 s2) = 116.15042.
  const c2d::GaussianProfile g = c2d::gaussian_profile(4.0f);
  EXPECT_FLOAT_EQ(g.s2, 2.8852422f);
  EXPECT_NEAR(g.r2cut, 116.15042f, 2e-5f);
  EXPECT_NEAR(g(g.r2cut), 1e-10, 1e-15);
  EXPECT_NEAR(g(0.0f), 1 / (2 * std::numbers::pi * 2.8852422), 1e-8);
}

TEST(GaussianProfile, RefusesAFwhmThatGivesNoGaussian) {
  for (float fwhm : {0.0f, INFINITY, NAN, 1e-30f}) EXPECT_THROW(c2d::gaussian_profile(fwhm), c2d::DomainError) << fwhm;
  EXPECT_FLOAT_EQ(c2d::gaussian_profile(-4.0f).s2, 2.8852422f);
}

TEST(SampledGaussian, PointValuesMeansOfNineAndTheCut) {
  const long m = 32;
  const c2d::GaussianProfile g = c2d::gaussian_profile(4.0f);
  std::vector<float> core(m * m, -1.0f);
  c2d::sample_gaussian(core, m, g);
  const auto at = [&](long dx, long dy) { return core[static_cast<std::size_t>((m / 2 + dy - 1) * m + m / 2 + dx - 1)]; };
  const double s2 = g.s2;
  // Mean of the 3 x 3 sub-samples at offsets -1/3, 0, +1/3.
  const auto mean9 = [&](double dx, double dy) {
    double sum = 0;
    for (int k = -1; k <= 1; ++k)
      for (int l = -1; l <= 1; ++l) sum += gaussian((dx + k / 3.0) * (dx + k / 3.0) + (dy + l / 3.0) * (dy + l / 3.0), s2);
    return sum / 9;
  };
  EXPECT_NEAR(at(4, 0), gaussian(16, s2), 1e-8);
  EXPECT_NEAR(at(-4, 2), gaussian(20, s2), 1e-8);
  EXPECT_NEAR(at(3, 0), mean9(3, 0), 1e-7);
  EXPECT_NEAR(at(-2, 3), mean9(-2, 3), 1e-7);
  EXPECT_NEAR(at(0, 0), mean9(0, 0), 1e-7);
  EXPECT_LT(at(0, 0), gaussian(0, s2));
  EXPECT_GT(at(10, 4), 0.0f);  // r^2 = 116 inside the cut
  EXPECT_EQ(at(11, 0), 0.0f);  // r^2 = 121 beyond it
  EXPECT_EQ(at(-15, -15), 0.0f);
}

// Where a single fine pixel at offset `fine` from the core centre lands on the
// outer mesh, per the block rule, for each osamp.
struct BlockCase {
  long osamp, fine, coarse;
};
constexpr BlockCase kBlockCases[] = {
    {1, 7, 7},  {1, -7, -7}, {2, 0, 0},  {2, 1, 0},   {2, -1, -1}, {2, 2, 1},  {3, -1, 0}, {3, 1, 0},
    {3, 2, 1},  {4, -1, 0},  {4, 2, 0},  {4, -2, -1}, {4, 3, 1},   {5, -2, 0}, {5, 2, 0},  {5, 3, 1},
    {5, -3, -1}};

TEST(BlockSum, EachFinePixelLandsInItsBlock) {
  const long m = 32, n = 16;
  for (const BlockCase& c : kBlockCases) {
    std::vector<float> core(m * m, 0.0f), outer(n * n, 0.0f);
    core[static_cast<std::size_t>((m / 2 + c.fine - 1) * m + m / 2 - 1)] = 1.0f;  // column m/2, row m/2 + fine
    core[static_cast<std::size_t>((m / 2 - 1) * m + m / 2 + c.fine - 1)] += 2.0f;  // row m/2, column m/2 + fine
    c2d::block_sum(core, m, outer, n, c.osamp);
    std::vector<float> want(n * n, 0.0f);
    // The core centre m/2 lies in the block of the outer centre n/2 for every osamp.
    want[static_cast<std::size_t>((n / 2 + c.coarse - 1) * n + n / 2 - 1)] += 1.0f;
    want[static_cast<std::size_t>((n / 2 - 1) * n + n / 2 + c.coarse - 1)] += 2.0f;
    EXPECT_EQ(outer, want) << "osamp " << c.osamp << " fine " << c.fine;
  }
}

TEST(BlockSum, OsampOneCopiesTheCoreAroundTheCentre) {
  const long m = 8, n = 16;
  std::vector<float> core(m * m), outer(n * n, 0.0f);
  for (std::size_t k = 0; k < core.size(); ++k) core[k] = static_cast<float>(k + 1);
  c2d::block_sum(core, m, outer, n, 1);
  for (long y = 1; y <= n; ++y)
    for (long x = 1; x <= n; ++x) {
      const long cx = m / 2 + x - n / 2, cy = m / 2 + y - n / 2;
      const bool inside = cx >= 1 && cx <= m && cy >= 1 && cy <= m;
      EXPECT_EQ(outer[static_cast<std::size_t>((y - 1) * n + x - 1)],
                inside ? core[static_cast<std::size_t>((cy - 1) * m + cx - 1)] : 0.0f)
          << x << "," << y;
    }
}

TEST(BlockSum, BlocksTotalTheCoreThatTheyCover) {
  // osamp 3 on m = 16: blocks of the 8 x 8 outer mesh reach every fine pixel,
  // so the outer mesh sums to the core's total.
  const long m = 16, n = 8;
  std::vector<float> core(m * m), outer(n * n, 0.0f);
  double total = 0;
  for (std::size_t k = 0; k < core.size(); ++k) total += core[k] = static_cast<float>(k % 7) + 0.5f;
  c2d::block_sum(core, m, outer, n, 3);
  double got = 0;
  for (float v : outer) got += v;
  EXPECT_DOUBLE_EQ(got, total);
}

// A mesh back from its transform: realfft3 inverse, times 2 / (n n).
std::vector<float> untransform(std::vector<float> mesh, std::vector<float> nyquist, long n) {
  c2d::realfft3(mesh, nyquist, n, n, 1, -1);
  for (float& v : mesh) v *= 2.0f / static_cast<float>(n * n);
  return mesh;
}

class FixedHost final : public c2d::Host {
 public:
  FixedHost(float seeing, float imscale) : seeing_(seeing), imscale_(imscale) { previous_ = c2d::set_host(this); }
  ~FixedHost() override { c2d::set_host(previous_); }
  float real_param(std::string_view name) override {
    if (name == "seeing") return seeing_;
    if (name == "imscale") return imscale_;
    throw c2d::DomainError("no parameter " + std::string(name));
  }
  void warn(std::string_view) override {}

 private:
  float seeing_, imscale_;
  c2d::Host* previous_;
};

struct Buffers {
  explicit Buffers(long n_, long m_)
      : n(n_), m(m_), outer(n * n, 0.0f), outer_nyquist(2 * n), core(m * m, 5.0f), core_nyquist(2 * m) {}
  long n, m;
  std::vector<float> outer, outer_nyquist, core, core_nyquist;
};

TEST(GaussianPsf, TransformsTheSampledGaussianOnBothMeshes) {
  // seeing / imscale x osamp = 4 fine pixels in every case.
  const struct {
    float seeing, imscale;
    long osamp;
  } cases[] = {{2.0f, 0.5f, 1}, {1.0f, 0.5f, 2}, {-0.5f, -0.5f, 4}};
  for (const auto& c : cases) {
    FixedHost host(c.seeing, c.imscale);
    Buffers b(16, 32);
    long n = b.n, m = b.m, osamp = c.osamp;
    EXPECT_EQ(gaussf_(b.outer.data(), b.outer_nyquist.data(), &n, b.core.data(), b.core_nyquist.data(), &m, &osamp),
              0);
    std::vector<float> want_core(m * m), want_outer(n * n, 0.0f);
    c2d::sample_gaussian(want_core, m, c2d::gaussian_profile(4.0f));
    c2d::block_sum(want_core, m, want_outer, n, c.osamp);
    const std::vector<float> core = untransform(b.core, b.core_nyquist, m);
    for (std::size_t k = 0; k < core.size(); ++k) EXPECT_NEAR(core[k], want_core[k], 2e-7f) << c.osamp << ": " << k;
    const std::vector<float> outer = untransform(b.outer, b.outer_nyquist, n);
    for (std::size_t k = 0; k < outer.size(); ++k) EXPECT_NEAR(outer[k], want_outer[k], 5e-7f) << c.osamp << ": " << k;
  }
}

TEST(GaussianPsf, RefusesSeeingOrImscaleThatGiveNoFwhm) {
  const struct {
    float seeing, imscale;
  } cases[] = {{1.0f, 0.0f}, {0.0f, 1.0f}, {NAN, 1.0f}, {1.0f, INFINITY}};
  for (const auto& c : cases) {
    FixedHost host(c.seeing, c.imscale);
    Buffers b(8, 8);
    const c2d::PsfMeshes psf{b.outer, b.outer_nyquist, b.n, b.core, b.core_nyquist, b.m};
    EXPECT_THROW(c2d::gaussian_psf(psf, 1), c2d::DomainError) << c.seeing << " " << c.imscale;
  }
}

// Image placement: pixel (ix, iy) of a W x H image lands on core pixel
// (ix + dx, iy + dy); the rest of the core is 0.
struct PlacementCase {
  const char* name;
  c2d::PsfImageKind kind;
  long w, h, m;
  long dx, dy;
};
const PlacementCase kPlacements[] = {
    // odd 33 x 33 user image, m = 64: pixel (17, 17) on (32, 32), columns 16..48
    {"user 33x33", c2d::PsfImageKind::kUser, 33, 33, 64, 15, 15},
    // even 64 x 64 model image, m = 64: pixel (33, 33) on (32, 32); column and row 1 fall on 0
    {"model 64x64", c2d::PsfImageKind::kModel, 64, 64, 64, -1, -1},
    {"model 6x4", c2d::PsfImageKind::kModel, 6, 4, 8, 0, 1},
    {"user 5x3", c2d::PsfImageKind::kUser, 5, 3, 8, 1, 2},
    // an even image read as a user PSF loses its last column and row
    {"user 4x4", c2d::PsfImageKind::kUser, 4, 4, 8, 2, 2},
    // a user image taller than the mesh loses the rows beyond it
    {"user 3x11", c2d::PsfImageKind::kUser, 3, 11, 8, 2, -2},
};

TEST(ImagePsf, PlacesTheImageCentreOnTheCoreCentre) {
  for (const PlacementCase& c : kPlacements) {
    Buffers b(8, c.m);
    std::vector<float> image(c.w * c.h);
    for (long iy = 1; iy <= c.h; ++iy)
      for (long ix = 1; ix <= c.w; ++ix) image[static_cast<std::size_t>((iy - 1) * c.w + ix - 1)] = static_cast<float>(ix + 100 * iy);
    const std::vector<float> raw = image;
    double sum = 0;
    for (float v : raw) sum += v;
    const c2d::PsfMeshes psf{b.outer, b.outer_nyquist, b.n, b.core, b.core_nyquist, b.m};
    c2d::image_psf(psf, 1, image, c.w, c.h, c.kind);
    double normalised = 0;
    for (float v : image) normalised += v;
    EXPECT_NEAR(normalised, 1.0, 1e-5) << c.name;
    // Which image pixels are placed: model images drop the last column/row of
    // an odd size, user images of an even size.
    const long last_x = c.kind == c2d::PsfImageKind::kModel ? 2 * (c.w / 2) : 2 * ((c.w - 1) / 2) + 1;
    const long last_y = c.kind == c2d::PsfImageKind::kModel ? 2 * (c.h / 2) : 2 * ((c.h - 1) / 2) + 1;
    std::vector<double> want(c.m * c.m, 0.0);
    for (long iy = 1; iy <= last_y; ++iy)
      for (long ix = 1; ix <= last_x; ++ix) {
        const long x = ix + c.dx, y = iy + c.dy;
        if (x >= 1 && x <= c.m && y >= 1 && y <= c.m)
          want[static_cast<std::size_t>((y - 1) * c.m + x - 1)] = raw[static_cast<std::size_t>((iy - 1) * c.w + ix - 1)] / sum;
      }
    const std::vector<float> core = untransform(b.core, b.core_nyquist, c.m);
    for (std::size_t k = 0; k < core.size(); ++k) ASSERT_NEAR(core[k], want[k], 1e-6) << c.name << " element " << k;
  }
}

TEST(ImagePsf, NegativeSumNormalisesToOneAndZeroSumIsRefused) {
  Buffers b(4, 4);
  long n = 4, m = 4, osamp = 1, w = 3, h = 3;
  std::vector<float> negative(9, -2.0f);
  EXPECT_EQ(muserf_(b.outer.data(), b.outer_nyquist.data(), &n, b.core.data(), b.core_nyquist.data(), &m, &osamp,
                    negative.data(), &w, &h),
            0);
  for (float v : negative) EXPECT_FLOAT_EQ(v, 1.0f / 9.0f);
  std::vector<float> zero(9, 0.0f);
  zero[0] = 1.0f;
  zero[8] = -1.0f;
  EXPECT_THROW(mtinyf_(b.outer.data(), b.outer_nyquist.data(), &n, b.core.data(), b.core_nyquist.data(), &m, &osamp,
                       zero.data(), &w, &h),
               c2d::DomainError);
  std::vector<float> nan(9, NAN);
  EXPECT_THROW(muserf_(b.outer.data(), b.outer_nyquist.data(), &n, b.core.data(), b.core_nyquist.data(), &m, &osamp,
                       nan.data(), &w, &h),
               c2d::DomainError);
}

}  // namespace
