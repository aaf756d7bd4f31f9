// The structural indices of one band (rart): a disk-dominated galaxy of
// half-light radius n/12 on a noisy sky, galaxy mask within n/4 and sky
// beyond, with a residual of noise; on frames of a fit (101) and of a survey
// cut-out (1024). The apertures reach 10 half-light radii, so the larger ones
// and their background draws cover the whole frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "indices/concentration.h"
#include "indices/ra_rt.h"

namespace {

struct Band {
  long n;
  std::vector<float> in, res, mask;
  c2d::ParamTable table{};
  explicit Band(long size) : n(size), in(static_cast<std::size_t>(size * size)), res(in.size()), mask(in.size()) {
    const float rd = static_cast<float>(n) / 20.0f;  // rhalf = 1.68 RD
    table[c2d::at(c2d::BT, c2d::VALUE)] = 0.2f;
    table[c2d::at(c2d::RE, c2d::VALUE)] = rd / 2.0f;
    table[c2d::at(c2d::RD, c2d::VALUE)] = rd;
    table[c2d::at(c2d::NB, c2d::VALUE)] = 2.0f;
    table[c2d::at(c2d::DB, c2d::VALUE)] = 100.0f;
    std::mt19937 gen(1);
    std::normal_distribution<float> noise(0.0f, 5.0f);
    const long c = (n + 1) / 2;
    for (long y = 1; y <= n; ++y) {
      for (long x = 1; x <= n; ++x) {
        const auto p = static_cast<std::size_t>((y - 1) * n + x - 1);
        const double r = std::hypot(x - c, y - c);
        in[p] = 100.0f + static_cast<float>(1000.0 * std::exp(-r / rd)) + noise(gen);
        res[p] = noise(gen);
        mask[p] = r <= static_cast<double>(n) / 4.0 ? 1.0f : 0.0f;
      }
    }
  }
};

void BM_Rart(benchmark::State& state) {
  const Band band(state.range(0));
  long seed = 12345;
  for (auto _ : state) {
    std::vector<float> mask = band.mask;
    const c2d::IndexBand view{band.in, band.res, mask, band.n, band.n, 1.0f, band.table, 5.0f};
    benchmark::DoNotOptimize(c2d::rart(view, seed));
  }
}
BENCHMARK(BM_Rart)->Arg(101)->Arg(1024)->Unit(benchmark::kMillisecond);

// The outer ellipse's size by the literal nx + 1 passes against bisection on
// the sorted forms (the passes only at 101: at 1024 they take minutes).
void BM_EllipseScale(benchmark::State& state) {
  const Band band(state.range(0));
  std::vector<float> mask = band.mask;
  const c2d::IndexFrame f = c2d::mirror_band({band.in, band.res, mask, band.n, band.n, 1.0f, band.table, 5.0f});
  const c2d::Moments m = c2d::bright_moments(f);
  for (auto _ : state) {
    benchmark::DoNotOptimize(state.range(1) ? c2d::ellipse_scale_by_passes(f, m) : c2d::ellipse_scale(f, m));
  }
}
BENCHMARK(BM_EllipseScale)->Args({101, 1})->Args({101, 0})->Args({1024, 0})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
