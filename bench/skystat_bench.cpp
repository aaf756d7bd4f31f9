// The core of dude on a sky-subtracted survey field of 4096 x 4096 pixels
// (noise sigma 5, mask all sky but a few object discs): the sky estimate, the
// extremes, the sort, the median and the histogram at the default bin width
// of 0.1 sigma. The sort and the histogram are also timed alone: the
// histogram is one pass over the sorted values, so it costs next to nothing
// beside the sort. (On 16 million pixels at a sky level of 100 the
// single-precision sums of squares lose the noise entirely and the clipping
// keeps nothing; around 0 they hold.)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "engine/sort.h"
#include "estimates/skyestimate.h"
#include "tasks/histogram.h"
#include "tasks/skystat.h"

namespace {

constexpr long kSide = 4096;
constexpr float kBinSigmas = 0.1f;

struct Field {
  std::vector<float> image, mask;
  Field() : image(static_cast<std::size_t>(kSide * kSide)), mask(image.size(), 0.0f) {
    std::mt19937 gen(1);
    std::normal_distribution<float> noise(0.0f, 5.0f);
    for (float& v : image) v = noise(gen);
    for (long k = 0; k < 40; ++k) {  // objects of radius 20, numbered 1 to 40
      const long cx = 50 + (k * 97) % (kSide - 100), cy = 50 + (k * 389) % (kSide - 100);
      for (long y = cy - 20; y <= cy + 20; ++y) {
        for (long x = cx - 20; x <= cx + 20; ++x) {
          if ((x - cx) * (x - cx) + (y - cy) * (y - cy) > 400) continue;
          mask[static_cast<std::size_t>((y - 1) * kSide + x - 1)] = static_cast<float>(k + 1);
        }
      }
    }
  }
};

const Field& field() {
  static const Field f;
  return f;
}

std::vector<float> sorted_sky(const c2d::sky::Estimate& e) {
  std::vector<float> values(e.kept.size());
  std::transform(e.kept.begin(), e.kept.end(), values.begin(), [](const c2d::sky::Pixel& p) { return p.value; });
  c2d::sort_ascending(values);
  return values;
}

void BM_DudeWithHistogram(benchmark::State& state) {
  const Field& f = field();
  for (auto _ : state) {
    const c2d::sky::Estimate e = c2d::sky::estimate(f.image, f.mask, kSide, kSide);
    benchmark::DoNotOptimize(c2d::sky::extremes(e.candidates));
    const std::vector<float> sorted = sorted_sky(e);
    benchmark::DoNotOptimize(c2d::sky::median(sorted));
    benchmark::DoNotOptimize(c2d::sky::extremes(e.kept));
    benchmark::DoNotOptimize(c2d::sky::histogram(sorted, kBinSigmas * e.stats->sigma));
  }
}
BENCHMARK(BM_DudeWithHistogram)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SortOfTheSky(benchmark::State& state) {
  const c2d::sky::Estimate e = c2d::sky::estimate(field().image, field().mask, kSide, kSide);
  for (auto _ : state) benchmark::DoNotOptimize(sorted_sky(e));
}
BENCHMARK(BM_SortOfTheSky)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HistogramOfTheSortedSky(benchmark::State& state) {
  const c2d::sky::Estimate e = c2d::sky::estimate(field().image, field().mask, kSide, kSide);
  const std::vector<float> sorted = sorted_sky(e);
  for (auto _ : state) benchmark::DoNotOptimize(c2d::sky::histogram(sorted, kBinSigmas * e.stats->sigma));
  state.counters["bins"] = static_cast<double>(c2d::sky::histogram(sorted, kBinSigmas * e.stats->sigma).size());
}
BENCHMARK(BM_HistogramOfTheSortedSky)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
