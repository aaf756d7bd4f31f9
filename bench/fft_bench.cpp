// One FFT convolution as convoe_ does it (real forward transform, product with
// a transformed PSF, inverse transform) with our realfft3_ and with FFTW in
// single precision (FFTW_MEASURE, one thread), n = 64 .. 512. The floor is
// FFTW; the run ends with our time over FFTW's for every n.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/convolve.h"
#include "engine/realfft.h"

namespace {

std::vector<float> random_mesh(long n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> dist(0.0f, 1.0f);
  std::vector<float> v(static_cast<std::size_t>(n * n));
  for (float& x : v) x = dist(gen);
  return v;
}

void BM_realfft3(benchmark::State& state) {
  long n = state.range(0), one = 1, forward = 1, inverse = -1;
  const std::vector<float> input = random_mesh(n, 1);
  std::vector<float> psf = random_mesh(n, 2), psf_nyquist(static_cast<std::size_t>(2 * n));
  realfft3_(psf.data(), psf_nyquist.data(), &n, &n, &one, &forward);
  std::vector<float> mesh(input.size()), work(static_cast<std::size_t>(2 * n));
  for (auto _ : state) {
    mesh = input;
    realfft3_(mesh.data(), work.data(), &n, &n, &one, &forward);
    c2d::multiply_spectra(mesh, psf);
    c2d::multiply_spectra(work, psf_nyquist);
    realfft3_(mesh.data(), work.data(), &n, &n, &one, &inverse);
    benchmark::DoNotOptimize(mesh.data());
  }
}

void BM_fftw(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const long half = n / 2 + 1;
  const auto size = static_cast<std::size_t>(2 * n * half);
  const std::vector<float> input = random_mesh(n, 1);
  float* mesh = fftwf_alloc_real(static_cast<std::size_t>(n * n));
  fftwf_complex* spectrum = fftwf_alloc_complex(static_cast<std::size_t>(n * half));
  fftwf_complex* psf = fftwf_alloc_complex(static_cast<std::size_t>(n * half));
  fftwf_plan forward = fftwf_plan_dft_r2c_2d(n, n, mesh, spectrum, FFTW_MEASURE);
  fftwf_plan inverse = fftwf_plan_dft_c2r_2d(n, n, spectrum, mesh, FFTW_MEASURE);
  const std::vector<float> psf_mesh = random_mesh(n, 2);
  std::copy(psf_mesh.begin(), psf_mesh.end(), mesh);
  fftwf_execute_dft_r2c(forward, mesh, psf);
  for (auto _ : state) {
    std::copy(input.begin(), input.end(), mesh);
    fftwf_execute(forward);
    c2d::multiply_spectra({&spectrum[0][0], size}, {&psf[0][0], size});
    fftwf_execute(inverse);
    benchmark::DoNotOptimize(mesh);
  }
  fftwf_destroy_plan(forward);
  fftwf_destroy_plan(inverse);
  fftwf_free(psf);
  fftwf_free(spectrum);
  fftwf_free(mesh);
}


// Console output plus, at the end, realfft3 time / FFTW time for each n: of
// the medians when the run has repetitions (--benchmark_repetitions=9 on a
// shared machine), else of the single runs.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      if (!single && run.aggregate_name != "median") continue;
      const std::string name = run.run_name.function_name + "/" + run.run_name.args;
      const std::string size = name.substr(name.find('/') + 1);
      (name.rfind("BM_fftw", 0) == 0 ? fftw_ : ours_)[std::stol(size)] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& [n, ours] : ours_)
      if (fftw_.count(n)) std::printf("n = %4ld  realfft3 / FFTW = %.2f\n", n, ours / fftw_[n]);
  }

 private:
  std::map<long, double> ours_, fftw_;
};

}  // namespace

int main(int argc, char** argv) {
  // Ours and FFTW side by side for each n, so both see the same machine load.
  for (long n : {64, 128, 256, 512}) {
    benchmark::RegisterBenchmark("BM_realfft3", BM_realfft3)->Arg(n)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_fftw", BM_fftw)->Arg(n)->Unit(benchmark::kMicrosecond);
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
