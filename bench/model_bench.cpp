// The model chain of one band as a trial of the sampler runs it: nx = 101,
// outer and core meshes 128, osamp 5, Gaussian PSF, a bulge (RE 3) and a disk
// (RD 4) of a few pixels with a sub-pixel offset; and both bands of a trial
// rendered at once, as the fit does. The argument is the thread count (1, and
// every core of the machine).
//
// The floor is the work the chain cannot avoid: its brightness evaluations
// (counted on one run) times the cost of one batched evaluation of each law,
// plus its two FFT convolutions, all measured in the same run, on one thread.
// Counters: ns per bulge and disk evaluation (batched, and point by point
// with the C library), ms per band, the floor, and their ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "engine/brightness_batch.h"
#include "engine/convolve.h"
#include "engine/host.h"
#include "engine/psf.h"
#include "engine/workers.h"
#include "model/modelchain.h"
#include "tests/engine/galaxy_oracle.h"
#include "tests/model/chain_buffers.h"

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
// bulge square, where the chain spends most of its evaluations: batched as
// the renderers evaluate them, and point by point with the C library.
struct LawCost {
  double bulge, disk, bulge_scalar, disk_scalar;
};
LawCost law_cost(const c2d::ModelParams& p) {
  const float c = 64.0f;
  const c2d::ModelState s = c2d::model_state(p, static_cast<float>(kOsamp), c, c, 1.0f);
  const c2d::BulgeLaw bulge(s.bulge);
  const c2d::DiskLaw disk(s.disk);
  constexpr int kSide = 65;
  std::vector<float> x, y, xmaj, l, out(kSide * kSide);
  for (int j = 0; j < kSide; ++j) {
    for (int i = 0; i < kSide; ++i) {
      x.push_back(c - 32.0f + i + 0.37f);
      y.push_back(c - 32.0f + j + 0.11f);
      xmaj.push_back(-32.0f + i + 0.37f);
      l.push_back(-32.0f + j + 0.11f);
    }
  }
  float sink = 0.0f;
  const long sweeps = 200;
  const double n = kSide * kSide;
  LawCost cost{seconds_per_call([&] { c2d::bulge_batch(bulge, x, y, out); }, sweeps) / n,
               seconds_per_call([&] { c2d::face_on_batch(disk, xmaj, l, out); }, sweeps) / n,
               seconds_per_call([&] { for (std::size_t k = 0; k < x.size(); ++k) sink += bulge.value(x[k], y[k]); },
                                sweeps / 10) / n,
               seconds_per_call([&] { for (std::size_t k = 0; k < x.size(); ++k) sink += disk.face_on(xmaj[k], l[k]); },
                                sweeps / 10) / n};
  benchmark::DoNotOptimize(sink);
  benchmark::DoNotOptimize(out.data());
  return cost;
}

// The chains of two bands, each on its own buffers, and the threads.
struct Bands {
  explicit Bands(long threads) : workers(threads) {
    for (int k = 0; k < 2; ++k) {
      buffers[k] = std::make_unique<c2d_test::ChainBuffers>(kNx, kNx, kPsfWidth, kOsamp, false);
      c2d::gaussian_psf(buffers[k]->psf_meshes(), kOsamp);
      chains.push_back(buffers[k]->chain("gaussian", 1.0f));
      chains.back().parallel = &workers;
    }
  }
  std::unique_ptr<c2d_test::ChainBuffers> buffers[2];
  c2d::Workers workers;
  std::vector<c2d::ModelChain> chains;
};

void BM_ModelChainOneBand(benchmark::State& state) {
  Seeing seeing;
  c2d::Host* previous = c2d::set_host(&seeing);
  Bands bands(state.range(0));
  const c2d::ModelChain& chain = bands.chains[0];
  const c2d::ParamTable table = c2d_test::table_of(kGalaxy, 0.3, -0.2, 10.0);

  for (auto _ : state) {
    c2d::render_band(chain, 1, table);
    benchmark::DoNotOptimize(bands.buffers[0]->model.data());
  }

  c2d::BrightnessCount count;
  c2d::render_band(chain, 1, table, &count);
  const LawCost cost = law_cost(c2d::model_params(table));
  c2d_test::ChainBuffers& b = *bands.buffers[0];
  std::vector<float> mesh(b.core);
  const double fft =
      seconds_per_call([&] { c2d::convolve(mesh, b.core_nyquist, b.band_psf.core, b.band_psf.core_nyquist, b.m); },
                       50) +
      seconds_per_call(
          [&] { c2d::convolve(b.outer, b.outer_nyquist, b.band_psf.outer, b.band_psf.outer_nyquist, b.n); }, 50);
  const double floor = static_cast<double>(count.bulge) * cost.bulge + static_cast<double>(count.disk) * cost.disk + fft;
  state.counters["bulge_evals"] = static_cast<double>(count.bulge);
  state.counters["disk_evals"] = static_cast<double>(count.disk);
  state.counters["ns_bulge"] = cost.bulge * 1e9;
  state.counters["ns_disk"] = cost.disk * 1e9;
  state.counters["ns_bulge_libm"] = cost.bulge_scalar * 1e9;
  state.counters["ns_disk_libm"] = cost.disk_scalar * 1e9;
  state.counters["fft_ms"] = fft * 1e3;
  state.counters["floor_ms"] = floor * 1e3;
  // An inverted iteration-invariant rate is (time per iteration) / value.
  const auto kPerBand = benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert;
  state.counters["ms_per_band"] = benchmark::Counter(1e-3, kPerBand);
  state.counters["ratio"] = benchmark::Counter(floor, kPerBand);
  c2d::set_host(previous);
}

// Both bands of a trial, side by side (as the fit renders them).
void BM_ModelChainTwoBands(benchmark::State& state) {
  Seeing seeing;
  c2d::Host* previous = c2d::set_host(&seeing);
  Bands bands(state.range(0));
  const c2d::ParamTable table = c2d_test::table_of(kGalaxy, 0.3, -0.2, 10.0);
  for (auto _ : state) {
    bands.workers.for_each(2, [&](long k) { c2d::render_band(bands.chains[k], 1, table); });
    benchmark::DoNotOptimize(bands.buffers[1]->model.data());
  }
  const auto kPerTrial = benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert;
  state.counters["ms_per_trial"] = benchmark::Counter(1e-3, kPerTrial);
  c2d::set_host(previous);
}

void Threads(benchmark::internal::Benchmark* b) {
  b->Arg(1);
  const long cores = static_cast<long>(std::thread::hardware_concurrency());
  if (cores > 1) b->Arg(cores);
}

BENCHMARK(BM_ModelChainOneBand)->Apply(Threads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ModelChainTwoBands)->Apply(Threads)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
