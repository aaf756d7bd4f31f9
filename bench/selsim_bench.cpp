// One trial of the selection-function simulation (zaradeva) inside the task
// processes, on a 101 x 101 template with osamp 5 and a Gaussian PSF of FWHM
// 2 pixels on a 65-pixel PSF image: gali's rendering (meshes and transformed
// PSF built anew, as each call of gali does, then the model chain) and
// zaradeva's noise (a Poisson draw per pixel). The CL round trips and the
// extractor come on top; the closing figure per trial is measured by a run.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/host.h"
#include "engine/paramtable.h"
#include "model/modelchain.h"
#include "model/workspace.h"
#include "tasks/selsim.h"

namespace {

constexpr long kNx = 101;
constexpr long kOsamp = 5;
constexpr long kPsfWidth = 65;

class Seeing final : public c2d::Host {
 public:
  float real_param(std::string_view name) override { return name == "seeing" ? 2.0f : 1.0f; }
  void warn(std::string_view) override {}
};

// A galaxy of the simulation's typical ranges on a sky of 100 counts.
c2d::ParamTable galaxy_table() {
  c2d::ParamTable t{};
  const float values[] = {3000.0f, 0.4f, 2.5f, 0.2f, 30.0f, 4.0f, 50.0f, 30.0f, 0.0f, 0.0f, 100.0f, 2.5f};
  for (int r = c2d::LTOT; r <= c2d::NB; ++r) t[c2d::at(r, c2d::VALUE)] = values[r - 1];
  return t;
}

void BM_GaliRender(benchmark::State& state) {
  Seeing seeing;
  c2d::HostScope scope(&seeing);
  const std::vector<float> psf(kPsfWidth * kPsfWidth, 1.0f);
  std::vector<float> model(kNx * kNx);
  const c2d::ParamTable table = galaxy_table();
  for (auto _ : state) {
    c2d::ChainWorkspace workspace({kNx, kNx, kPsfWidth, kOsamp, 1.0f, "gaussian"});
    workspace.add_band(psf, kPsfWidth, kPsfWidth, model);
    c2d::render_band(workspace.chain(), 1, table);
    benchmark::DoNotOptimize(model.data());
  }
}
BENCHMARK(BM_GaliRender)->Unit(benchmark::kMillisecond);

void BM_PoissonNoise(benchmark::State& state) {
  Seeing seeing;
  c2d::HostScope scope(&seeing);
  const std::vector<float> psf(kPsfWidth * kPsfWidth, 1.0f);
  std::vector<float> model(kNx * kNx), out(kNx * kNx);
  c2d::ChainWorkspace workspace({kNx, kNx, kPsfWidth, kOsamp, 1.0f, "gaussian"});
  workspace.add_band(psf, kPsfWidth, kPsfWidth, model);
  c2d::render_band(workspace.chain(), 1, galaxy_table());
  const std::vector<float> sky(kNx * kNx, 0.0f);
  long seed = -7;
  for (auto _ : state) {
    c2d::selsim::add_noise(model, sky, kNx, kNx, 4.0f, seed, out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_PoissonNoise)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
