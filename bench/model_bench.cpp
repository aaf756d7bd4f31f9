// The model chain of one band as a trial of the sampler runs it: nx = 101,
// outer and core meshes 128, osamp 5, Gaussian PSF, a bulge (RE 3) and a disk
// (RD 4) of a few pixels with a sub-pixel offset. The floor is the work the
// chain cannot avoid: its brightness evaluations (counted on one run) times
// the cost of one evaluation of each law, plus its two FFT convolutions, all
// measured in the same run. Counters: ms per band, floor, ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "engine/brightness.h"
#include "engine/convolve.h"
#include "engine/host.h"
#include "engine/psf.h"
#include "fit/modelchain.h"
#include "tests/engine/galaxy_oracle.h"
#include "tests/fit/chain_buffers.h"

namespace {

class Seeing final : public c2d::Host {
 public:
  float real_param(std::string_view name) override { return name == "seeing" ? 2.0f : 1.0f; }
  void warn(std::string_view) override {}
};

const c2d_test::Galaxy kGalaxy{1000.0, 0.4, 3.0, 0.3, 30.0, 4.0, 50.0, 70.0, 2.0};
constexpr long kNx = 101;
constexpr long kOsamp = 5;
constexpr long kPsfWidth = 128;

template <class F>
double seconds_per_call(F&& f, long calls) {
  const auto start = std::chrono::steady_clock::now();
  for (long k = 0; k < calls; ++k) f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / calls;
}

// Cost of one evaluation of each law over the fine pixels of the core's
// bulge square, where the chain spends most of its evaluations.
struct LawCost {
  double bulge, disk;
};
LawCost law_cost(const c2d::ModelParams& p) {
  const float c = 64.0f;
  const c2d::ModelState s = c2d::model_state(p, static_cast<float>(kOsamp), c, c, 1.0f);
  const c2d::BulgeLaw bulge(s.bulge);
  const c2d::DiskLaw disk(s.disk);
  constexpr int kSide = 65;
  float sink = 0.0f;
  auto bulge_sweep = [&] {
    for (int j = 0; j < kSide; ++j) {
      for (int i = 0; i < kSide; ++i) sink += bulge(c - 32.0f + i + 0.37f, c - 32.0f + j + 0.11f);
    }
  };
  auto disk_sweep = [&] {
    for (int j = 0; j < kSide; ++j) {
      for (int i = 0; i < kSide; ++i) sink += disk.face_on(-32.0f + i + 0.37f, -32.0f + j + 0.11f);
    }
  };
  const long sweeps = 200;
  LawCost cost{seconds_per_call(bulge_sweep, sweeps) / (kSide * kSide),
               seconds_per_call(disk_sweep, sweeps) / (kSide * kSide)};
  benchmark::DoNotOptimize(sink);
  return cost;
}

void BM_ModelChainOneBand(benchmark::State& state) {
  Seeing seeing;
  c2d::Host* previous = c2d::set_host(&seeing);
  c2d_test::ChainBuffers b(kNx, kNx, kPsfWidth, kOsamp, false);
  c2d::gaussian_psf(b.psf_meshes(), kOsamp);
  const c2d::ModelChain chain = b.chain("gaussian", 1.0f);
  const c2d::ParamTable table = c2d_test::table_of(kGalaxy, 0.3, -0.2, 10.0);

  for (auto _ : state) {
    c2d::render_band(chain, 1, table);
    benchmark::DoNotOptimize(b.model.data());
  }

  c2d::BrightnessCount count;
  c2d::render_band(chain, 1, table, &count);
  const LawCost cost = law_cost(c2d::model_params(table));
  std::vector<float> mesh(b.core);
  const double fft =
      seconds_per_call([&] { c2d::convolve(mesh, b.core_nyquist, b.band_psf.core, b.band_psf.core_nyquist, b.m); },
                       50) +
      seconds_per_call(
          [&] { c2d::convolve(b.outer, b.outer_nyquist, b.band_psf.outer, b.band_psf.outer_nyquist, b.n); }, 50);
  const double floor = count.bulge * cost.bulge + count.disk * cost.disk + fft;
  state.counters["bulge_evals"] = static_cast<double>(count.bulge);
  state.counters["disk_evals"] = static_cast<double>(count.disk);
  state.counters["ns_bulge"] = cost.bulge * 1e9;
  state.counters["ns_disk"] = cost.disk * 1e9;
  state.counters["fft_ms"] = fft * 1e3;
  state.counters["floor_ms"] = floor * 1e3;
  // An inverted iteration-invariant rate is (time per iteration) / value.
  const auto kPerBand = benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert;
  state.counters["ms_per_band"] = benchmark::Counter(1e-3, kPerBand);
  state.counters["ratio"] = benchmark::Counter(floor, kPerBand);
  c2d::set_host(previous);
}
BENCHMARK(BM_ModelChainOneBand)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
