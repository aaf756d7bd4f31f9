#include "engine/romberg.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <set>
#include <span>
#include <utility>
#include <string>
#include <vector>

#include "engine/host.h"

namespace {

class CountingHost final : public c2d::Host {
 public:
  float real_param(std::string_view) override { return 0.0f; }
  void warn(std::string_view line) override { lines.emplace_back(line); }
  std::vector<std::string> lines;
};

class Romberg : public ::testing::Test {
 protected:
  void SetUp() override { c2d::set_host(&host_); }
  void TearDown() override { c2d::set_host(nullptr); }
  const std::vector<std::string>& warnings() const { return host_.lines; }

 private:
  CountingHost host_;
};

// Evaluations up to and including stage k: 2 for stage 1, 2^(k-2) for each later one.
constexpr long evaluations_through(int stage) { return (1L << (stage - 1)) + 1; }

TEST_F(Romberg, ZeroIntegrandStopsAtStageFive) {
  // 0 <= 0 meets the inclusive test at the first extrapolation.
  const float a = 0.1f;
  const float b = 0.7f;
  std::vector<float> abscissae;
  const float ss = c2d::romberg([&](float x) { abscissae.push_back(x); return 0.0f; }, a, b,
                                c2d::kEpsQromb);
  EXPECT_EQ(ss, 0.0f);
  ASSERT_EQ(static_cast<long>(abscissae.size()), evaluations_through(5));
  EXPECT_TRUE(warnings().empty());
  // Stage 1 takes f(a) before f(b); stage 5's eight midpoints advance by
  // repeated addition of the spacing in single precision.
  EXPECT_EQ(abscissae[0], a);
  EXPECT_EQ(abscissae[1], b);
  const float del = (b - a) / 8.0f;
  float x = a + 0.5f * del;
  for (long i = evaluations_through(4); i < evaluations_through(5); ++i) {
    EXPECT_EQ(abscissae[i], x) << "evaluation " << i;
    x += del;
  }
}

// Stage of the n-th evaluation (1-based) of one integral.
int stage_of(long n) { return n <= 2 ? 1 : static_cast<int>(std::floor(std::log2(n - 2))) + 2; }

TEST_F(Romberg, NeverConvergingIntegralRunsTwentyStagesAndWarnsOnce) {
  // On [0, 1] the integrand is 1 at the points of even stages and 0 at those
  // of odd ones, so the trapezoid estimates obey s1 = 0, s(k) = (s(k-1) + v(k))/2
  // with v alternating 1, 0: they swing between 1/3 and 2/3 forever and every
  // extrapolation misses the test.
  long n = 0;
  const float ss = c2d::romberg([&](float) { return stage_of(++n) % 2 == 0 ? 1.0f : 0.0f; },
                                0.0f, 1.0f, c2d::kEpsQromb);
  EXPECT_EQ(n, evaluations_through(20));
  ASSERT_EQ(warnings().size(), 1u);
  EXPECT_EQ(warnings()[0], "Too many steps.");

  // The result is the extrapolation to h = 0 through stages 16..20
  // (h = 4^-(k-1)), here by Lagrange's formula in double precision.
  double s[21] = {0.0, 0.0};
  for (int k = 2; k <= 20; ++k) s[k] = 0.5 * (s[k - 1] + (k % 2 == 0 ? 1.0 : 0.0));
  double extrapolated = 0.0;
  for (int i = 16; i <= 20; ++i) {
    double weight = 1.0;
    for (int m = 16; m <= 20; ++m) {
      if (m != i) weight *= std::pow(4.0, -(m - 1)) / (std::pow(4.0, -(m - 1)) - std::pow(4.0, -(i - 1)));
    }
    extrapolated += weight * s[i];
  }
  EXPECT_NEAR(ss, extrapolated, 1e-5);
  EXPECT_GT(std::fabs(ss - s[20]), 0.1);
}

struct KnownIntegral {
  const char* name;
  float (*f)(float);
  float a;
  float b;
  double exact;
};

const KnownIntegral kKnownIntegrals[] = {
    {"x^3 on [0, 2]", [](float x) { return x * x * x; }, 0.0f, 2.0f, 4.0},
    {"x on [1, 0]", [](float x) { return x; }, 1.0f, 0.0f, -0.5},
    {"7x^6 - x on [-1, 1]", [](float x) { return 7.0f * std::pow(x, 6.0f) - x; }, -1.0f, 1.0f, 2.0},
    {"exp on [0, 1]", [](float x) { return std::exp(x); }, 0.0f, 1.0f, std::exp(1.0) - 1.0},
    {"exp(-x) on [0, 20]", [](float x) { return std::exp(-x); }, 0.0f, 20.0f, 1.0 - std::exp(-20.0)},
    {"sqrt on [1, 4]", [](float x) { return std::sqrt(x); }, 1.0f, 4.0f, 14.0 / 3.0},
    {"1/(1+x^2) on [0, 1]", [](float x) { return 1.0f / (1.0f + x * x); }, 0.0f, 1.0f,
     std::atan(1.0)},
    {"cos on [0, pi/2]", [](float x) { return std::cos(x); }, 0.0f, 1.5707964f, 1.0},
};

TEST_F(Romberg, KnownIntegralsMeetTheirTolerance) {
  for (float eps : {c2d::kEpsQromb, c2d::kEpsXqromb, c2d::kEpsZqromb}) {
    for (const KnownIntegral& k : kKnownIntegrals) {
      const float ss = c2d::romberg(k.f, k.a, k.b, eps);
      // The stop test bounds the last correction; for smooth integrands the
      // error is of the same order or smaller.
      EXPECT_NEAR(ss, k.exact, 10.0 * eps * std::fabs(k.exact)) << k.name << ", eps " << eps;
    }
  }
  EXPECT_TRUE(warnings().empty());
}

TEST_F(Romberg, EndpointSingularityStopsEarlyButClose) {
  // sqrt's infinite slope at 0 leaves an error in h^1.5 that the even-power
  // extrapolation does not remove; the corrections shrink faster than the
  // error, so the test is met early: at stage 6 (33 evaluations) for 1e-5 with
  // a relative error of 5.7e-4, at stage 5 for 1e-3 with 1.6e-3.
  for (float eps : {c2d::kEpsQromb, c2d::kEpsXqromb}) {
    const float ss = c2d::romberg([](float x) { return std::sqrt(x); }, 0.0f, 1.0f, eps);
    EXPECT_NEAR(ss, 2.0 / 3.0, 2e-3 * 2.0 / 3.0) << "eps " << eps;
  }
  EXPECT_TRUE(warnings().empty());
}

TEST_F(Romberg, IntegralInsideAnIntegrand) {
  // ∫0^1 dy ∫0^y (x + y) dx = ∫0^1 1.5 y^2 dy = 0.5
  long inner_calls = 0;
  const float ss = c2d::romberg(
      [&](float y) {
        ++inner_calls;
        return c2d::romberg([y](float x) { return x + y; }, 0.0f, y, c2d::kEpsXqromb);
      },
      0.0f, 1.0f, c2d::kEpsQromb);
  EXPECT_NEAR(ss, 0.5, 1e-5);
  EXPECT_GE(inner_calls, evaluations_through(5));
}

// Integrands with IRAF's calling convention: the abscissa by reference,
// the outer abscissa handed to the inner integrand through a file variable.
float outer_y;
long door_calls;
float inner_integrand(float* x) { return *x * outer_y; }
float outer_integrand(float* y) {
  outer_y = *y;
  float zero = 0.0f;
  float one = 1.0f;
  float ssx = 0.0f;
  xqromb_(inner_integrand, &zero, &one, &ssx);
  return ssx;
}
float counted_sqrt(float* x) {
  ++door_calls;
  return std::sqrt(*x);
}

TEST_F(Romberg, DoorsNestAndUseTheirOwnTolerance) {
  // ∫0^1 ∫0^1 x y dx dy = 1/4
  float a = 0.0f;
  float b = 1.0f;
  float ss = 0.0f;
  qromb_(outer_integrand, &a, &b, &ss);
  EXPECT_NEAR(ss, 0.25, 1e-5);

  struct Door {
    long (*integrate)(float (*)(float*), float*, float*, float*);
    float eps;
  };
  // sqrt converges slowly, so each tolerance stops at its own stage.
  for (const Door& door : {Door{qromb_, c2d::kEpsQromb}, Door{xqromb_, c2d::kEpsXqromb},
                           Door{zqromb_, c2d::kEpsZqromb}}) {
    long calls = 0;
    const float expected = c2d::romberg([&](float x) { ++calls; return std::sqrt(x); }, a, b, door.eps);
    door_calls = 0;
    door.integrate(counted_sqrt, &a, &b, &ss);
    EXPECT_EQ(ss, expected) << "eps " << door.eps;
    EXPECT_EQ(door_calls, calls) << "eps " << door.eps;
  }
}

// The never-converging integrand above as a function of the abscissa alone:
// on [0, 1] the points of stage k >= 2 are odd multiples of 2^-(k-1), exact
// reals, so the stage is read from the lowest set bit of x 2^19.
float alternating(float x) {
  if (x == 0.0f || x == 1.0f) return 0.0f;
  const int stage = 20 - std::countr_zero(static_cast<std::uint32_t>(x * 524288.0f));
  return stage % 2 == 0 ? 1.0f : 0.0f;
}

TEST_F(Romberg, IntegralsSideBySideEqualEachAlone) {
  // 300 members (more than one set of lanes) of f(key, x) = exp(-key x^2) on
  // intervals of their own, which stop at stages from 5 on; members with key
  // 0 alternate on [0, 1] and run all 20 stages.
  std::vector<c2d::RombergTask> tasks;
  for (int r = 0; r < 300; ++r) {
    if (r % 150 == 0) {
      tasks.push_back({0.0f, 1.0f, 0.0f, 0.0f});
    } else {
      tasks.push_back({-0.3f * static_cast<float>(r % 7), 0.5f + 0.01f * static_cast<float>(r),
                       0.05f * static_cast<float>(r), 0.0f});
    }
  }
  auto f = [](float key, float x) { return key == 0.0f ? alternating(x) : std::exp(-key * x * x); };
  std::multiset<std::pair<float, float>> points;
  c2d::romberg_each(std::span(tasks), c2d::kEpsQromb,
                    [&](std::span<const float> keys, std::span<const float> xs, std::span<float> values) {
                      for (std::size_t i = 0; i < xs.size(); ++i) {
                        values[i] = f(keys[i], xs[i]);
                        points.insert({keys[i], xs[i]});
                      }
                    });
  const std::size_t warned = warnings().size();
  EXPECT_EQ(warned, 2u);  // r = 0 and 150
  std::multiset<std::pair<float, float>> alone;
  for (const c2d::RombergTask& t : tasks) {
    const float ss = c2d::romberg(
        [&](float x) {
          alone.insert({t.key, x});
          return f(t.key, x);
        },
        t.a, t.b, c2d::kEpsQromb);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(t.value), std::bit_cast<std::uint32_t>(ss)) << t.key;
  }
  EXPECT_EQ(points, alone);
  EXPECT_EQ(warnings().size(), 2 * warned);
}

}  // namespace
