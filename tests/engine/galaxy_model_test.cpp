// The two renderers of the galaxy model: outer mesh (surfmodel) and core mesh
// (surfcore), checked together on the data frame against an independent
// rendering, against analytic total light, and on their edges.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/errors.h"
#include "engine/host.h"
#include "engine/surfcore.h"
#include "engine/surfmodel.h"
#include "tests/engine/galaxy_oracle.h"

namespace {

using c2d_test::Galaxy;

class RecordingHost final : public c2d::Host {
 public:
  float real_param(std::string_view) override { return 0.0f; }
  void warn(std::string_view line) override { lines.emplace_back(line); }
  std::vector<std::string> lines;
};

struct Meshes {
  long n, ncore;
  std::vector<float> outer, core;
};

Meshes render(const Galaxy& g, const c2d::RenderControls& c, double dx = 0.0, double dy = 0.0) {
  const c2d::ParamTable t = c2d_test::table_of(g, dx, dy);
  const c2d::ModelParams p = c2d::model_params(t);
  Meshes m;
  m.n = 2;
  while (m.n < c.nbox) m.n *= 2;
  m.ncore = c2d::core_mesh_size(2, c);
  m.outer.assign(m.n * m.n, -1.0f);
  m.core.assign(m.ncore * m.ncore, -1.0f);
  c2d::render_core(p, m.ncore, c, m.core);
  c2d::render_outer(p, m.n, m.ncore, c, m.outer);
  return m;
}

float& pixel(std::vector<float>& mesh, long n, long i, long j) { return mesh[(j - 1) * n + (i - 1)]; }

// The data frame (zero offset) of both meshes: the outer mesh cropped around
// n/2, plus each data pixel's osamp x osamp block of the core. Index (k, l)
// from the frame centre, k and l in -h..h.
std::vector<double> frame(Meshes& m, long nbox, long osamp) {
  const long h = (nbox - 1) / 2;
  const long hm = (osamp - 1) / 2;
  std::vector<double> f(nbox * nbox, 0.0);
  for (long l = -h; l <= h; ++l) {
    for (long k = -h; k <= h; ++k) {
      double v = pixel(m.outer, m.n, m.n / 2 + k, m.n / 2 + l);
      for (long a = 0; a < osamp; ++a) {
        for (long b = 0; b < osamp; ++b) {
          const long x = k * osamp + m.ncore / 2 - hm + a;
          const long y = l * osamp + m.ncore / 2 - hm + b;
          if (x >= 1 && x <= m.ncore && y >= 1 && y <= m.ncore) v += pixel(m.core, m.ncore, x, y);
        }
      }
      f[(l + h) * nbox + (k + h)] = v;
    }
  }
  return f;
}

double sum(const std::vector<float>& v) {
  double s = 0.0;
  for (float x : v) s += x;
  return s;
}

const Galaxy kBoth{1000.0, 0.5, 2.0, 0.3, 30.0, 3.0, 50.0, 70.0, 1.0};

// Core and outer meshes together against the independent rendering: the
// holes of the outer mesh, the fine pixels that fill them (even osamp
// included: no gap), the fine-pixel lengths and brightness of the core.
struct TilingCase {
  long osamp;
  bool delta;
};
void PrintTo(const TilingCase& c, std::ostream* os) { *os << "osamp " << c.osamp << (c.delta ? " delta" : ""); }
class Tiling : public ::testing::TestWithParam<TilingCase> {};

TEST_P(Tiling, CoreAndOuterMeshesTogetherMatchAnIndependentRendering) {
  const TilingCase tc = GetParam();
  const long nbox = 21;
  const c2d::RenderControls c{nbox, tc.osamp, tc.delta, 1.0f};
  Meshes m = render(kBoth, c);
  const long h = (nbox - 1) / 2;
  const long reach = m.ncore / 4 / tc.osamp;  // quarter of the core mesh, in whole data pixels
  const c2d_test::Holes holes = tc.delta ? c2d_test::Holes{h, 3, 7} : c2d_test::Holes{std::min(reach, h), 2, 6};
  const std::vector<double> f = frame(m, nbox, tc.osamp);
  const double peak = c2d_test::frame_pixel(kBoth, 1.0, tc.osamp, holes, 0, 0);
  for (long l = -h; l <= h; ++l) {
    for (long k = -h; k <= h; ++k) {
      const double want = c2d_test::frame_pixel(kBoth, 1.0, tc.osamp, holes, k, l);
      EXPECT_NEAR(f[(l + h) * nbox + (k + h)], want, 2e-3 * want + 1e-6 * peak) << "k=" << k << " l=" << l;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Osamp, Tiling,
                         ::testing::Values(TilingCase{1, false}, TilingCase{2, false}, TilingCase{3, false},
                                           TilingCase{4, false}, TilingCase{3, true}, TilingCase{2, true}));

// Total light on a frame large enough to hold the profile: the bulge alone
// is BT LTOT, the disk alone cos(I)^C_ABS (1 - BT) LTOT.
struct LightCase {
  const char* name;
  Galaxy g;
  float c_abs;
  long osamp;
  bool delta;
  double expected;
  double tolerance;  // relative: pixel-centre sampling of the outer mesh
};
const LightCase kLight[] = {
    {"exponential bulge", {1000, 1, 3, 0.3, 20, 3, 0, 0, 1.0}, 1.0f, 3, false, 1000.0, 3e-3},
    {"Sersic 2.5 bulge", {500, 1, 2, 0.0, 0, 3, 0, 0, 2.5}, 1.0f, 5, false, 500.0, 3e-3},
    {"delta bulge", {1000, 1, 2, 0.5, 80, 3, 0, 0, 1.5}, 1.0f, 3, true, 1000.0, 3e-3},
    {"face-on disk", {1000, 0, 2, 0, 0, 3, 0, 30, 1}, 1.0f, 3, false, 1000.0, 3e-3},
    {"inclined disk", {1000, 0.4, 0.1, 0, 0, 3, 60, 30, 1}, 1.0f, 5, false, 0.6 * 0.5 * 1000.0, 3e-3},
    {"dimmed disk", {1000, 0, 2, 0, 0, 2.5, 45, 100, 1}, 2.0f, 2, false, 0.5 * 1000.0, 3e-3},
    {"delta disk", {1000, 0, 2, 0, 0, 3, 30, 10, 1}, 0.0f, 3, true, 1000.0, 3e-3},
};

TEST(GalaxyModel, TotalLightOfEachComponent) {
  for (const LightCase& lc : kLight) {
    SCOPED_TRACE(lc.name);
    const c2d::RenderControls c{101, lc.osamp, lc.delta, lc.c_abs};
    Meshes m = render(lc.g, c);
    // The inclined case draws its bulge (RE 0.1) as the core's point source.
    const double point = lc.g.re < 0.2 ? lc.g.bt * lc.g.ltot : 0.0;
    EXPECT_NEAR(sum(m.core) + sum(m.outer) - point, lc.expected, lc.tolerance * lc.expected);
  }
}

// PHI = 0 puts the major axis along +y, 90 along +x, 45 along (1, 1).
TEST(GalaxyModel, PositionAngleConvention) {
  struct Case {
    double phi;
    long ax, ay;  // a step along the major axis
  };
  const Case cases[] = {{0, 0, 1}, {90, 1, 0}, {45, 1, 1}, {-45, -1, 1}};
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.phi);
    const Galaxy bulge{100, 1, 3, 0.6, cs.phi, 3, 0, 0, 1};
    const Galaxy disk{100, 0, 3, 0, 0, 3, 70, cs.phi, 1};
    for (const Galaxy& g : {bulge, disk}) {
      Meshes m = render(g, {41, 3, false, 1.0f});
      const long c = m.n / 2, d = 8;
      const float along = pixel(m.outer, m.n, c + d * cs.ax, c + d * cs.ay);
      const float across = pixel(m.outer, m.n, c - d * cs.ay, c + d * cs.ax);
      EXPECT_GT(along, 5.0f * across);
      // Point symmetry, to the rounding of the single-precision angle.
      EXPECT_NEAR(along, pixel(m.outer, m.n, c - d * cs.ax, c - d * cs.ay), 1e-5f * along);
    }
  }
}

// Below 0.2 data pixels a component is a point source in the core's centre
// pixel, whatever its radius; at 0.2 it is drawn.
TEST(GalaxyModel, PointSourceBelowTwoTenthsOfAPixel) {
  struct Case {
    double re, rd;
  };
  const Case cases[] = {{0.19, 3}, {2, 0.19}, {0.19, 0.19}};
  for (const Case& cs : cases) {
    const Galaxy g{100, 0.4, cs.re, 0.2, 0, cs.rd, 30, 0, 1};
    Galaxy tiny = g;
    if (g.re < 0.2) tiny.re = 0.01;
    if (g.rd < 0.2) tiny.rd = 0.01;
    Meshes m = render(g, {31, 3, false, 1.0f});
    Meshes t = render(tiny, {31, 3, false, 1.0f});
    EXPECT_EQ(m.core, t.core);
    EXPECT_EQ(m.outer, t.outer);
    const long c = m.ncore / 2;
    const float point = (g.re < 0.2 ? 40.0f : 0.0f) + (g.rd < 0.2 ? 60.0f : 0.0f);
    EXPECT_GE(pixel(m.core, m.ncore, c, c), point);
    if (g.re < 0.2 && g.rd < 0.2) {
      EXPECT_EQ(pixel(m.core, m.ncore, c, c), 100.0f);
      EXPECT_EQ(sum(m.core), 100.0);
      EXPECT_EQ(sum(m.outer), 0.0);
    }
  }
  // RE = 0.2 and RD = 0.2 exactly: drawn, so the light leaves the centre pixel.
  for (const Galaxy& g : {Galaxy{100, 1, 0.2, 0, 0, 3, 0, 0, 1}, Galaxy{100, 0, 3, 0, 0, 0.2, 0, 0, 1}}) {
    Meshes m = render(g, {31, 3, false, 1.0f});
    const long c = m.ncore / 2;
    EXPECT_GT(pixel(m.core, m.ncore, c + 1, c), 0.0f);
    EXPECT_LT(pixel(m.core, m.ncore, c, c), 99.0f);
  }
}

// The outer mesh's holes: the bulge hole reaches |i - xcen| = recore
// inclusive (6 for ncore 128, osamp 5), the disk hole rdcore = 6 (7 "delta").
TEST(GalaxyModel, HolesOfTheOuterMeshEndAtTheirHalfWidth) {
  struct Case {
    Galaxy g;
    bool delta;
    long hole;
  };
  const Case cases[] = {{{100, 1, 3, 0, 0, 3, 0, 0, 1}, false, 6},
                        {{100, 0, 3, 0, 0, 3, 0, 0, 1}, false, 6},
                        {{100, 0, 3, 0, 0, 3, 0, 0, 1}, true, 7}};
  for (const Case& cs : cases) {
    const c2d::RenderControls c{101, 5, cs.delta, 1.0f};
    const c2d::ModelParams p = c2d::model_params(c2d_test::table_of(cs.g));
    std::vector<float> outer(128 * 128);
    c2d::render_outer(p, 128, 128, c, outer);
    for (long j = 64 - cs.hole; j <= 64 + cs.hole; ++j) {
      EXPECT_EQ(pixel(outer, 128, 64 + cs.hole, j), 0.0f);
      EXPECT_EQ(pixel(outer, 128, 64 - cs.hole, j), 0.0f);
      EXPECT_GT(pixel(outer, 128, 64 + cs.hole + 1, j), 0.0f);
      EXPECT_GT(pixel(outer, 128, 64 - cs.hole - 1, j), 0.0f);
    }
  }
  // "delta": the outer mesh holds no bulge at all.
  const c2d::ModelParams p = c2d::model_params(c2d_test::table_of({100, 1, 3, 0, 0, 3, 0, 0, 1}, 0.9, -0.6));
  std::vector<float> outer(128 * 128);
  c2d::render_outer(p, 128, 128, {101, 5, true, 1.0f}, outer);
  EXPECT_EQ(sum(outer), 0.0);
}

// The outer renderer's sub-pixel shift: DX = 0.5 makes each pixel of the
// galaxy box's rows the mean of itself and its left neighbour (the first
// column keeps half); DX = -1.3 moves the centre by -1, then shifts by 0.3
// toward -x; DY alike along columns.
TEST(GalaxyModel, SubPixelShiftOfTheOuterMesh) {
  struct Case {
    double dx, dy;
    double whole_dx, whole_dy;
  };
  const Case cases[] = {{0.5, 0, 0, 0}, {-1.3, 0, -1, 0}, {0, 0.25, 0, 0}, {2.0, -0.4, 2, 0}};
  const long n = 64, nbox = 41, h = 20;
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.dx);
    const c2d::RenderControls c{nbox, 3, false, 1.0f};
    std::vector<float> base(n * n), shifted(n * n);
    c2d::render_outer(c2d::model_params(c2d_test::table_of(kBoth, cs.whole_dx, cs.whole_dy)), n, 64, c, base);
    c2d::render_outer(c2d::model_params(c2d_test::table_of(kBoth, cs.dx, cs.dy)), n, 64, c, shifted);
    const float fx = static_cast<float>(cs.dx) - static_cast<float>(cs.whole_dx);
    const float fy = static_cast<float>(cs.dy) - static_cast<float>(cs.whole_dy);
    const long gx = n / 2 + static_cast<long>(cs.whole_dx), gy = n / 2 + static_cast<long>(cs.whole_dy);
    // Shift the unshifted rendering by hand: first along x, then along y.
    std::vector<float> want = base;
    auto line = [&](long first, long stride, float f) {
      const float a = std::fabs(f);
      for (long k = 0; k <= 2 * h; ++k) {
        const long t = f > 0 ? 2 * h - k : k;  // later pixels first, so neighbours are still old
        const long s = f > 0 ? t - 1 : t + 1;
        const float neighbour = (s < 0 || s > 2 * h) ? 0.0f : want[first + s * stride];
        want[first + t * stride] = a * neighbour + (1.0f - a) * want[first + t * stride];
      }
    };
    if (fx != 0) {
      for (long j = gy - h; j <= gy + h; ++j) line((j - 1) * n + gx - h - 1, 1, fx);
    }
    if (fy != 0) {
      for (long i = gx - h; i <= gx + h; ++i) line((gy - h - 1) * n + i - 1, n, fy);
    }
    for (long k = 0; k < n * n; ++k) ASSERT_EQ(shifted[k], want[k]) << k;
    if (cs.dx == 0.5) {
      const long j = gy + 3;
      EXPECT_EQ(pixel(shifted, n, gx - h, j), 0.5f * pixel(base, n, gx - h, j));
    }
  }
}

// Parameters outside the model's domain: one clear error naming the
// parameter, and only when the component that needs them is drawn.
TEST(GalaxyModel, DomainErrorsNameTheParameter) {
  struct Case {
    Galaxy g;
    float c_abs;
    const char* name;  // nullptr: no error
  };
  const Case cases[] = {
      {{100, 0.5, 2, 1.0, 0, 3, 30, 0, 1}, 1.0f, "E = 1:"},
      {{100, 0.5, 2, 1.5, 0, 3, 30, 0, 1}, 1.0f, "E = 1.5:"},
      {{100, 0.5, 2, 0.2, 0, 3, 30, 0, 0.16}, 1.0f, "NB = 0.16:"},
      {{100, 0.5, 2, 0.2, 0, 3, 90, 0, 1}, 0.5f, "I = 90:"},
      {{100, 0.5, 2, 0.2, 0, 3, 120, 0, 1}, 1.0f, "I = 120:"},
      {{-100, 0.5, 2, 0.2, 0, 3, 30, 0, 1}, 1.0f, "LTOT = -100, BT = 0.5, NB = 1:"},
      {{100, 0.0, 2, 1.0, 0, 3, 30, 0, 0.1}, 1.0f, nullptr},    // no bulge drawn
      {{100, 0.5, 0.1, 1.0, 0, 3, 30, 0, 0.1}, 1.0f, nullptr},  // bulge a point source
      {{100, 1.0, 2, 0.2, 0, 3, 90, 0, 1}, 0.5f, nullptr},      // no disk drawn
      {{100, 0.5, 2, 0.2, 0, 3, 90, 0, 1}, 2.0f, nullptr},      // I = 90, even C_ABS: defined
  };
  for (const Case& cs : cases) {
    const c2d::RenderControls c{31, 3, false, cs.c_abs};
    const c2d::ModelParams p = c2d::model_params(c2d_test::table_of(cs.g));
    std::vector<float> outer(32 * 32), core(64 * 64);
    for (int mesh = 0; mesh < 2; ++mesh) {
      auto run = [&] { mesh == 0 ? c2d::render_outer(p, 32, 64, c, outer) : c2d::render_core(p, 64, c, core); };
      if (cs.name == nullptr) {
        EXPECT_NO_THROW(run());
        for (float v : mesh == 0 ? outer : core) ASSERT_TRUE(std::isfinite(v));
        continue;
      }
      try {
        run();
        ADD_FAILURE() << "no error for " << cs.name;
      } catch (const c2d::DomainError& e) {
        EXPECT_NE(std::string(e.what()).find(cs.name), std::string::npos) << e.what();
      }
    }
  }
}

// The core mesh is the PSF rule's size unless the core's squares need more:
// then the smallest power of two that holds them, with one warning.
TEST(GalaxyModel, CoreMeshSizeHoldsTheSquares) {
  struct Case {
    long psf_rule, nbox, osamp;
    bool delta;
    long expected;
  };
  const Case cases[] = {{128, 101, 5, false, 128},  {64, 101, 5, false, 128}, {16, 101, 1, false, 16},
                        {8, 101, 1, false, 16},     {32, 101, 2, false, 32},  {256, 101, 5, true, 512},
                        {1024, 101, 5, true, 1024}, {2, 5, 3, true, 64}};
  for (const Case& cs : cases) {
    RecordingHost host;
    c2d::Host* previous = c2d::set_host(&host);
    const long m = c2d::core_mesh_size(cs.psf_rule, {cs.nbox, cs.osamp, cs.delta, 1.0f});
    c2d::set_host(previous);
    EXPECT_EQ(m, cs.expected) << cs.psf_rule << " " << cs.osamp;
    if (cs.expected > cs.psf_rule) {
      ASSERT_EQ(host.lines.size(), 1u);
      EXPECT_NE(host.lines[0].find(std::to_string(cs.expected)), std::string::npos);
    } else {
      EXPECT_TRUE(host.lines.empty());
    }
  }
}

// The squares of the core for osamp 5, ncore 128, and "delta" (edge cases of
// the model's definition).
TEST(GalaxyModel, CoreSquares) {
  const c2d::CoreSquares s = c2d::core_squares(128, {101, 5, false, 1.0f});
  EXPECT_EQ(s.bulge, 32);
  EXPECT_EQ(s.integrated, 12);
  EXPECT_EQ(s.disk, 32);
  EXPECT_EQ(s.upper_extra, 0);
  const c2d::CoreSquares d = c2d::core_squares(512, {101, 5, true, 1.0f});
  EXPECT_EQ(d.bulge, 252);
  EXPECT_EQ(d.integrated, 17);
  EXPECT_EQ(d.disk, 37);
  const c2d::CoreSquares one = c2d::core_squares(16, {101, 1, false, 1.0f});
  EXPECT_EQ(one.bulge, 4);
  EXPECT_EQ(one.integrated, 2);
  EXPECT_EQ(one.disk, 6);
  EXPECT_EQ(c2d::core_squares(64, {101, 4, false, 1.0f}).upper_extra, 1);
}

// The IRAF doors: the same meshes as the C++ renderers, "delta" read from a
// 16-bit string, the records left set for the integrands.
TEST(GalaxyModel, IrafDoorsRenderTheSameAndLeaveTheRecords) {
  c2d::ParamTable t = c2d_test::table_of(kBoth, 0.3, -0.2);
  const short delta[] = {'d', 'e', 'l', 't', 'a', 0};
  const short gaussian[] = {'g', 'a', 'u', 's', 's', 'i', 'a', 'n', 0};
  long nbox = 31, n = 32, ncore = 256, osamp = 3;
  float c_abs = 1.0f;
  for (const short* type : {delta, gaussian}) {
    const c2d::RenderControls c{nbox, osamp, type == delta, c_abs};
    std::vector<float> outer(n * n), core(ncore * ncore), want_outer(n * n), want_core(ncore * ncore);
    c2d::render_outer(c2d::model_params(t), n, ncore, c, want_outer);
    c2d::render_core(c2d::model_params(t), ncore, c, want_core);
    g2dcoe_(core.data(), t.data(), &nbox, &ncore, &osamp, const_cast<short*>(type), &c_abs);
    EXPECT_EQ(core, want_core);
    EXPECT_FLOAT_EQ(dvbule_.reff, 6.0f);
    EXPECT_FLOAT_EQ(disk_.scale, 9.0f);
    // cbulgf_ integrates cdsbb_ across the fine pixel whose x limits are set.
    dvbule_.xlo = 127.5f;
    dvbule_.xhi = 128.5f;
    float y = 128.3f;
    const float row = cbulgf_(&y);
    double mean = 0.0;
    for (int k = 0; k < 1000; ++k) {
      float x = 127.5f + (k + 0.5f) / 1000.0f;
      mean += cdsbb_(&x) / 1000.0;
    }
    EXPECT_NEAR(row, mean, 2e-3 * mean);
    g2dmol_(outer.data(), t.data(), &nbox, &n, &ncore, &osamp, const_cast<short*>(type), &c_abs);
    EXPECT_EQ(outer, want_outer);
    EXPECT_FLOAT_EQ(dvbule_.reff, 2.0f);
    EXPECT_FLOAT_EQ(disk_.xcen, 16.0f);
    disk_.ypt = 16.0f;
    float xd = 20.0f;
    EXPECT_GT(dsbd_(&xd), 0.0f);
    float l = 0.0f;
    EXPECT_FLOAT_EQ(expdik_(&l), disk_.sbcen * std::exp(-std::fabs(disk_.xmaj) / disk_.scale));
  }
}

}  // namespace
