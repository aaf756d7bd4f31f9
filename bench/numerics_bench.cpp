// Costs of the numerical routines, each next to its floor.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "engine/lngamma.h"
#include "engine/random.h"
#include "engine/romberg.h"
#include "engine/sort.h"

namespace {

void BM_Ran2(benchmark::State& state) {
  long seed = -1;
  for (auto _ : state) benchmark::DoNotOptimize(c2d::ran2(seed));
}
BENCHMARK(BM_Ran2);

void BM_LnGamma(benchmark::State& state) {
  float x = 0.37f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(x);
    benchmark::DoNotOptimize(c2d::ln_gamma(x));
  }
}
BENCHMARK(BM_LnGamma);

// A disk strip: exp(-r) across one pixel, as zqromb_ integrates it. It
// converges at stage 5, so its floor is 17 evaluations of the integrand.
float disk(float x) { return std::exp(-std::sqrt(x * x + 2.25f)); }

void BM_RombergDiskStrip(benchmark::State& state) {
  float a = -0.5f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(c2d::romberg(disk, a, a + 1.0f, c2d::kEpsZqromb));
  }
}
BENCHMARK(BM_RombergDiskStrip);

void BM_RombergDiskStripFloor(benchmark::State& state) {
  float a = -0.5f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    float sum = 0.0f;
    for (int i = 0; i < 17; ++i) sum += disk(a + 0.0625f * static_cast<float>(i));
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_RombergDiskStripFloor);

// The core bulge's double integral over a fine pixel: xqromb_ inside qromb_.
void BM_RombergNested(benchmark::State& state) {
  float a = 0.5f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    const float ss = c2d::romberg(
        [](float y) {
          return c2d::romberg([y](float x) { return std::exp(-std::sqrt(x * x + y * y)); }, 0.5f,
                              1.5f, c2d::kEpsXqromb);
        },
        a, a + 1.0f, c2d::kEpsQromb);
    benchmark::DoNotOptimize(ss);
  }
}
BENCHMARK(BM_RombergNested);

// Posterior samples: 1e5 reals per array; floor is std::sort (unstable).
std::vector<float> samples() {
  std::mt19937 rng(7);
  std::normal_distribution<float> normal(0.0f, 1.0f);
  std::vector<float> v(100000);
  for (float& x : v) x = normal(rng);
  return v;
}

void BM_SortAscending(benchmark::State& state) {
  const std::vector<float> input = samples();
  for (auto _ : state) {
    std::vector<float> v = input;
    c2d::sort_ascending(v);
    benchmark::DoNotOptimize(v.data());
  }
}
BENCHMARK(BM_SortAscending);

void BM_SortFloor(benchmark::State& state) {
  const std::vector<float> input = samples();
  for (auto _ : state) {
    std::vector<float> v = input;
    std::sort(v.begin(), v.end());
    benchmark::DoNotOptimize(v.data());
  }
}
BENCHMARK(BM_SortFloor);

}  // namespace
