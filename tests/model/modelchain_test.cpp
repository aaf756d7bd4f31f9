// The model chain of one band, against an independent rendering of the model
// (tests/engine/galaxy_oracle.h) where the PSF is a delta, against the
// definition of the charge scatter, and for the light and centre of a
// Gaussian-convolved model.
#include "model/modelchain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/host.h"
#include "tests/engine/galaxy_oracle.h"
#include "tests/model/chain_buffers.h"

namespace {

using c2d_test::ChainBuffers;
using c2d_test::Galaxy;

const Galaxy kGalaxy{1000.0, 0.5, 2.0, 0.3, 30.0, 3.0, 50.0, 70.0, 1.0};
constexpr float kSky = 12.5f;

// A model-PSF image (even size) that is 1 at its centre: the identity PSF.
void identity_psf(ChainBuffers& b) {
  const long w = 16;
  std::vector<float> image(w * w, 0.0f);
  image[(w / 2) * w + w / 2] = 1.0f;
  c2d::image_psf(b.psf_meshes(), b.osamp, image, w, w, c2d::PsfImageKind::kModel);
}

class GaussianSeeing final : public c2d::Host {
 public:
  explicit GaussianSeeing(float fwhm) : fwhm_(fwhm) {}
  float real_param(std::string_view name) override { return name == "seeing" ? fwhm_ : 1.0f; }
  void warn(std::string_view) override {}

 private:
  float fwhm_;
};

// Without a PSF (type "delta", or an identity PSF image) the chain's frame is
// the model itself plus the sky: the core's fine pixels summed in blocks, the
// outer mesh cropped. Scale factors n n / 2 and 2 / (n n) must cancel.
struct UnconvolvedCase {
  const char* psftype;
  long osamp;
};

TEST(ModelChain, UnconvolvedModelMatchesAnIndependentRendering) {
  const UnconvolvedCase cases[] = {{"delta", 3}, {"delta", 2}, {"tiny_nic", 3}, {"tiny_wfpc", 1}, {"user", 2}};
  const long nx = 21, h = 10;
  for (const UnconvolvedCase& cs : cases) {
    SCOPED_TRACE(std::string(cs.psftype) + " osamp " + std::to_string(cs.osamp));
    const bool delta = std::string_view(cs.psftype) == "delta";
    ChainBuffers b(nx, nx, 16, cs.osamp, delta);
    if (!delta) identity_psf(b);
    const c2d::ParamTable t = c2d_test::table_of(kGalaxy, 0.0, 0.0, kSky);
    c2d::render_band(b.chain(cs.psftype, 1.0f), 1, t);
    const long reach = b.m / 4 / cs.osamp;
    const c2d_test::Holes holes = delta ? c2d_test::Holes{h, 3, 7} : c2d_test::Holes{std::min(reach, h), 2, 6};
    const double peak = c2d_test::frame_pixel(kGalaxy, 1.0, cs.osamp, holes, 0, 0);
    for (long l = -h; l <= h; ++l) {
      for (long k = -h; k <= h; ++k) {
        const double want = c2d_test::frame_pixel(kGalaxy, 1.0, cs.osamp, holes, k, l);
        EXPECT_NEAR(b.model[(l + h) * nx + (k + h)] - kSky, want, 2e-3 * want + 2e-6 * peak) << k << " " << l;
      }
    }
  }
}

// "tiny_wfpc" with osamp other than 1 passes the frame through the charge
// scatter: inner pixels the kernel-weighted sum of their neighbours, the two
// outermost rows and columns copied. Other types copy the frame unchanged.
TEST(ModelChain, ChargeScatterOfTinyWfpc) {
  const long nx = 21, ny = 21;
  const c2d::ParamTable t = c2d_test::table_of(kGalaxy, 0.2, -0.3, kSky);
  ChainBuffers plain(nx, ny, 16, 3, false), spread(nx, ny, 16, 3, false);
  identity_psf(plain);
  identity_psf(spread);
  c2d::render_band(plain.chain("tiny_nic", 1.0f), 1, t);
  c2d::render_band(spread.chain("tiny_wfpc", 1.0f), 1, t);
  auto in = [&](long x, long y) { return plain.model[(y - 1) * nx + (x - 1)]; };
  for (long y = 1; y <= ny; ++y) {
    for (long x = 1; x <= nx; ++x) {
      const float got = spread.model[(y - 1) * nx + (x - 1)];
      if (x <= 2 || x >= nx - 1 || y <= 2 || y >= ny - 1) {
        EXPECT_EQ(got, in(x, y)) << x << " " << y;
        continue;
      }
      double want = 0.0;
      for (long l = -1; l <= 1; ++l) {
        for (long k = -1; k <= 1; ++k) want += in(x - k, y - l) * c2d_test::kScatterKernel[(l + 1) * 3 + (k + 1)];
      }
      EXPECT_NEAR(got, want, 1e-5 * want) << x << " " << y;
    }
  }
  // osamp 1: no scatter, an exact copy of the frame.
  ChainBuffers one(nx, ny, 16, 1, false), one_nic(nx, ny, 16, 1, false);
  identity_psf(one);
  identity_psf(one_nic);
  c2d::render_band(one.chain("tiny_wfpc", 1.0f), 1, t);
  c2d::render_band(one_nic.chain("tiny_nic", 1.0f), 1, t);
  EXPECT_EQ(one.model, one_nic.model);
}

// With a Gaussian PSF the model keeps its light (the frame holds the galaxy
// and the PSF) and its centre moves by DX and DY: positive toward higher x, y.
// The cases cover no offset, the fraction alone on one axis, whole and
// fractional parts together, both signs.
TEST(ModelChain, GaussianModelKeepsLightAndMovesWithTheOffset) {
  struct Case {
    double dx, dy;
  };
  const Case cases[] = {{0, 0}, {0.5, 0}, {0, 0.3}, {-1.3, 0.7}, {2.0, -0.4}};
  GaussianSeeing seeing(2.0f);
  c2d::Host* previous = c2d::set_host(&seeing);
  const long nx = 61, h = 30;
  const Galaxy g{1000.0, 0.4, 1.5, 0.0, 0.0, 1.5, 0.0, 0.0, 1.0};
  for (const Case& cs : cases) {
    SCOPED_TRACE(std::to_string(cs.dx) + ", " + std::to_string(cs.dy));
    ChainBuffers b(nx, nx, 33, 3, false);
    c2d::gaussian_psf(b.psf_meshes(), b.osamp);
    c2d::render_band(b.chain("gaussian", 1.0f), 1, c2d_test::table_of(g, cs.dx, cs.dy, kSky));
    double light = 0.0, mx = 0.0, my = 0.0;
    for (long l = -h; l <= h; ++l) {
      for (long k = -h; k <= h; ++k) {
        const double v = b.model[(l + h) * nx + (k + h)] - kSky;
        light += v;
        mx += v * k;
        my += v * l;
      }
    }
    // A fractional fine-pixel offset interpolates the core's logarithm, the
    // geometric mean of neighbours, which lies below their mean where the
    // profile curves: about 1 % of this compact core's light.
    const bool whole = std::fmod(3.0 * cs.dx, 1.0) == 0.0 && std::fmod(3.0 * cs.dy, 1.0) == 0.0;
    EXPECT_NEAR(light, 1000.0, whole ? 5.0 : 15.0);
    EXPECT_NEAR(mx / light, cs.dx, 0.03);
    EXPECT_NEAR(my / light, cs.dy, 0.03);
  }
  c2d::set_host(previous);
}

// Every run writes the whole model: nothing of an earlier table or of what
// the scratch buffers held remains.
TEST(ModelChain, EachRunDependsOnItsTableAlone) {
  GaussianSeeing seeing(2.0f);
  c2d::Host* previous = c2d::set_host(&seeing);
  const c2d::ParamTable a = c2d_test::table_of(kGalaxy, 0.4, 0.0, kSky);
  const c2d::ParamTable other = c2d_test::table_of({500, 0.8, 3, 0.1, 0, 2, 20, 0, 2}, -0.7, 0.35, 3.0);
  ChainBuffers fresh(21, 21, 33, 3, false), reused(21, 21, 33, 3, false);
  c2d::gaussian_psf(fresh.psf_meshes(), 3);
  c2d::gaussian_psf(reused.psf_meshes(), 3);
  for (auto* v : {&reused.core, &reused.shifted, &reused.outer, &reused.accumulator, &reused.model}) {
    std::fill(v->begin(), v->end(), 7.0e10f);
  }
  c2d::render_band(fresh.chain("gaussian", 1.0f), 1, a);
  c2d::render_band(reused.chain("gaussian", 1.0f), 1, other);
  c2d::render_band(reused.chain("gaussian", 1.0f), 1, a);
  EXPECT_EQ(reused.model, fresh.model);
  c2d::set_host(previous);
}

TEST(ModelChain, RefusesABandWithoutBuffers) {
  ChainBuffers b(21, 21, 16, 3, true);
  const c2d::ParamTable t = c2d_test::table_of(kGalaxy);
  EXPECT_THROW(c2d::render_band(b.chain("delta", 1.0f), 2, t), c2d::DomainError);
}

}  // namespace
