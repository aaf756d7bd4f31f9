// The batched brightness laws and integrals against the laws point by point
// (the scalar double-precision reference: the C library's pow and exp):
// equal bit for bit over the model's ranges (NB 0.2 to 8, radii 0.2 to 30
// pixels, the cusp at r = 0), the vector kernels' own reals within one ulp
// of the reference where they are not recomputed, and no trap at the edges of
// the domain with the task's traps on.
#include "engine/brightness_batch.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <csignal>
#include <cmath>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Law {
  float ltot, bt, re, e, pa, rd, incl, nb;
};

c2d::ModelState state_of(const Law& l) {
  const c2d::ModelParams p{l.ltot, l.bt, l.re, l.e, l.pa, l.rd, l.incl, l.pa + 10.0f, 0.0f, 0.0f, l.nb};
  return c2d::model_state(p, 1.0f, 64.0f, 64.0f, 1.0f);
}

// NB and RE across their ranges, flattened and inclined; LTOT from faint to bright.
std::vector<Law> laws() {
  std::vector<Law> out;
  for (float nb : {0.2f, 0.5f, 1.0f, 2.0f, 4.0f, 8.0f}) {
    for (float re : {0.2f, 1.0f, 5.0f, 30.0f}) {
      out.push_back({1000.0f, 0.5f, re, 0.3f, 30.0f, re, 60.0f, nb});
      out.push_back({1.0e6f, 0.9f, re, 0.0f, 90.0f, re * 0.5f + 0.2f, 0.0f, nb});
      out.push_back({10.0f, 0.1f, re, 0.9f, 0.0f, re * 2.0f, 85.0f, nb});
    }
  }
  return out;
}

// Points from the centre (the cusp) out to 3 RE along and across the axes,
// on a grid of reals as the renderers and integrals make them.
void points(float re, std::vector<float>& x, std::vector<float>& y) {
  std::mt19937 rng(7);
  x.assign({64.0f});
  y.assign({64.0f});
  const float reach = std::max(3.0f * re, 4.0f);
  std::uniform_real_distribution<float> u(-reach, reach);
  for (int k = 0; k < 4000; ++k) {
    x.push_back(64.0f + u(rng));
    y.push_back(64.0f + u(rng) * (k % 2 ? 1.0f : 0.01f));
  }
}

std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

TEST(BrightnessBatch, LawsEqualThePointByPointLawsBitForBit) {
  long evaluated = 0, recomputed = 0;
  for (const Law& l : laws()) {
    const c2d::ModelState s = state_of(l);
    const c2d::BulgeLaw bulge(s.bulge);
    const c2d::DiskLaw disk(s.disk);
    std::vector<float> x, y;
    points(l.re, x, y);
    std::vector<float> out(x.size());
    c2d::bulge_batch(bulge, x, y, out);
    std::vector<float> xmaj(x.size()), len(x.size()), face(x.size());
    for (std::size_t k = 0; k < x.size(); ++k) {
      xmaj[k] = x[k] - 64.0f;
      len[k] = (y[k] - 64.0f) * 3.0f;
    }
    c2d::face_on_batch(disk, xmaj, len, face);
    for (std::size_t k = 0; k < x.size(); ++k) {
      ASSERT_EQ(bits(out[k]), bits(bulge.value(x[k], y[k]))) << "NB " << l.nb << " RE " << l.re << " at " << k;
      ASSERT_EQ(bits(face[k]), bits(disk.face_on(xmaj[k], len[k]))) << "RD " << l.rd << " at " << k;
    }
    // The kernel alone: where it does not ask for the law, its real is the
    // law's; where it does, it is off by at most one ulp of a real.
    for (std::size_t first = 0; first < x.size(); first += c2d::kRombergBatch) {
      const std::size_t m = std::min(c2d::kRombergBatch, x.size() - first);
      std::vector<float> lane(m);
      std::vector<std::uint8_t> redo(m);
      c2d::batch_detail::bulge_lanes(bulge, &x[first], &y[first], lane.data(), redo.data(), m);
      for (std::size_t k = 0; k < m; ++k) {
        const float law = bulge.value(x[first + k], y[first + k]);
        if (redo[k]) {
          ++recomputed;
          if (lane[k] != 0.0f && law != 0.0f) {
            EXPECT_LE(std::fabs(lane[k] - law), std::fabs(law) * 1.2e-7f);
          }
        } else {
          ASSERT_EQ(bits(lane[k]), bits(law));
        }
      }
      evaluated += static_cast<long>(m);
    }
  }
  // The vector path does the work: the law recomputes a few points only.
  EXPECT_LT(recomputed, evaluated / 1000) << recomputed << " of " << evaluated;
}

TEST(BrightnessBatch, IntegralsEqualTheScalarRombergBitForBit) {
  // Fine pixels around the centre, the cusp among them (its integral over a
  // pixel at NB 8 takes all 20 stages of both integrals: left out).
  struct Case {
    Law law;
    float first;
  };
  for (const Case& c : {Case{{1000.0f, 0.5f, 1.0f, 0.3f, 30.0f, 2.0f, 0.0f, 0.5f}, 62.5f},
                        Case{{1000.0f, 0.5f, 5.0f, 0.6f, 75.0f, 5.0f, 60.0f, 4.0f}, 62.5f},
                        Case{{1000.0f, 0.5f, 3.0f, 0.0f, 0.0f, 30.0f, 85.0f, 8.0f}, 64.5f}}) {
    const Law& l = c.law;
    const c2d::ModelState s = state_of(l);
    const c2d::BulgeLaw bulge(s.bulge);
    const c2d::DiskLaw disk(s.disk);
    // Romberg over y of Romberg over x, as cbulgf_ inside qromb_ integrates them.
    for (float ylo = c.first; ylo < 66.0f; ylo += 1.0f) {
      for (float xlo = c.first; xlo < 66.0f; xlo += 1.0f) {
        const float scalar = c2d::romberg([&](float yy) { return bulge.row(yy, xlo, xlo + 1.0f); }, ylo,
                                          ylo + 1.0f, c2d::kEpsQromb);
        EXPECT_EQ(bits(c2d::pixel_light(bulge, xlo, ylo)), bits(scalar)) << xlo << " " << ylo;
      }
    }
    // A mesh row of strips through the disk, beyond its truncation circle.
    std::vector<float> x;
    for (int i = 1; i <= 128; ++i) x.push_back(static_cast<float>(i));
    for (float yy : {64.0f, 70.0f, 100.0f}) {
      std::vector<float> out(x.size());
      c2d::strips(disk, x, yy, out);
      for (std::size_t k = 0; k < x.size(); ++k) EXPECT_EQ(bits(out[k]), bits(disk.strip(x[k], yy))) << k;
    }
  }
}

// A trap becomes an exception, as in a task (iraf/fpe.h).
void on_fpe(int, siginfo_t*, void*) {
  std::feclearexcept(FE_ALL_EXCEPT);
  throw std::runtime_error("trap");
}

class TrapsOn {
 public:
  TrapsOn() {
    struct sigaction action = {};
    action.sa_sigaction = on_fpe;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigaction(SIGFPE, &action, &saved_);
    std::feclearexcept(FE_ALL_EXCEPT);
    feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
  }
  ~TrapsOn() {
    fedisableexcept(FE_ALL_EXCEPT);
    sigaction(SIGFPE, &saved_, nullptr);
  }

 private:
  struct sigaction saved_;
};

TEST(BrightnessBatch, NoLaneTrapsAtTheEdgesOfTheDomain) {
  // b_n near 0 (NB just above 0.1636), a steep NB 20, a thin bulge, light
  // near the exponent cut and far beyond it, and points far out.
  const Law edges[] = {{1000.0f, 0.5f, 2.0f, 0.3f, 10.0f, 2.0f, 30.0f, 0.17f},
                       {1000.0f, 0.5f, 2.0f, 0.3f, 10.0f, 2.0f, 30.0f, 20.0f},
                       {1000.0f, 0.5f, 0.2f, 0.95f, 10.0f, 0.2f, 89.0f, 1.0f},
                       {1.0e-20f, 0.5f, 30.0f, 0.0f, 10.0f, 30.0f, 0.0f, 4.0f},
                       {3.0e30f, 0.9f, 0.2f, 0.0f, 10.0f, 0.2f, 0.0f, 0.2f}};
  std::vector<float> x, y;
  for (float r : {0.0f, 1e-30f, 0.5f, 3.0f, 100.0f, 1000.0f}) {
    x.push_back(64.0f + r);
    y.push_back(64.0f);
  }
  for (const Law& l : edges) {
    const c2d::ModelState s = state_of(l);
    const c2d::BulgeLaw bulge(s.bulge);
    const c2d::DiskLaw disk(s.disk);
    std::vector<float> out(x.size()), expected(x.size()), face(x.size());
    for (std::size_t k = 0; k < x.size(); ++k) expected[k] = bulge.value(x[k], y[k]);
    TrapsOn traps;
    EXPECT_NO_THROW(c2d::bulge_batch(bulge, x, y, out)) << "NB " << l.nb;
    EXPECT_NO_THROW(c2d::face_on_batch(disk, x, y, face)) << "RD " << l.rd;
    for (std::size_t k = 0; k < x.size(); ++k) EXPECT_EQ(bits(out[k]), bits(expected[k])) << "NB " << l.nb;
  }
}

}  // namespace
