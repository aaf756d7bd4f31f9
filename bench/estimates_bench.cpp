// The start-value estimates of one band (sky estimate, flag pass, moments)
// and the symmetrisation, on frames of a fit (101) and of a survey field
// (2048), mask all sky but a galaxy disc of radius n/8.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "estimates/startguess.h"
#include "estimates/symmetrize.h"

namespace {

// A synthetic n x n frame: Gaussian sky of mean 100 and sigma 5, stored row-major with 1-based (x,
// y), plus a mask marking the disc pixels.
struct Field {
  long n;
  std::vector<float> image, mask;
  explicit Field(long size) : n(size), image(static_cast<std::size_t>(size * size)), mask(image.size()) {
    std::mt19937 gen(1);
    std::normal_distribution<float> noise(100.0f, 5.0f);
    for (long y = 1; y <= n; ++y) {
      for (long x = 1; x <= n; ++x) {
        const auto p = static_cast<std::size_t>((y - 1) * n + x - 1);
        const long dx = x - n / 2, dy = y - n / 2;
        // Integer division sets centre and radius: at n = 101 the disc is every pixel within 12 of
        // (50, 50), which gets 50 counts added and mask 1.
        const bool galaxy = dx * dx + dy * dy <= (n / 8) * (n / 8);
        image[p] = noise(gen) + (galaxy ? 50.0f : 0.0f);
        mask[p] = galaxy ? 1.0f : 0.0f;
      }
    }
  }
};

c2d::ParamTable free_table() {
  c2d::ParamTable t{};
  // Every line gets STEP 1 while all other fields stay zero.
  for (int r = 1; r <= c2d::kLines; ++r) t[c2d::at(r, c2d::STEP)] = 1.0f;
  return t;
}

void BM_InitialEstimates(benchmark::State& state) {
  const Field field(state.range(0));
  for (auto _ : state) {
    // The mask and table are copied afresh each iteration, so every iteration starts from the same
    // inputs whatever the call writes into them.
    std::vector<float> mask = field.mask;
    c2d::ParamTable table = free_table();
    float bkgsig = 0.0f;
    c2d::initial_estimates({field.image, mask, field.n, field.n, 1.0f}, table, bkgsig, true);
    benchmark::DoNotOptimize(table);
  }
}
BENCHMARK(BM_InitialEstimates)->Arg(101)->Arg(2048)->Unit(benchmark::kMillisecond);

void BM_Symmetrize(benchmark::State& state) {
  const Field field(state.range(0));
  std::vector<float> sym(field.image.size());
  const c2d::ParamTable table = free_table();
  for (auto _ : state) {
    // Same fresh copy here, since symmetrize takes the mask as writable.
    std::vector<float> mask = field.mask;
    c2d::symmetrize(field.image, sym, mask, field.n, field.n, table, 5.0f);
    benchmark::DoNotOptimize(sym.data());
  }
}
BENCHMARK(BM_Symmetrize)->Arg(101)->Arg(2048)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
