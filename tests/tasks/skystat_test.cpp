#include "tasks/skystat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <optional>
#include <random>
#include <vector>

#include "tasks/histogram.h"

namespace {

using namespace c2d::sky;

TEST(SkyStatistics, ExtremesKeepTheFirstOfEqualValuesAndStartFarOut) {
  const std::vector<Pixel> pixels = {{3.0f, 1, 5}, {-1.0f, 1, 7}, {4.0f, 2, 1}, {-1.0f, 3, 2}, {4.0f, 3, 9}};
  const Extremes e = extremes(pixels);
  EXPECT_EQ(e.min.value, -1.0f);
  EXPECT_EQ(std::make_pair(e.min.x, e.min.y), std::make_pair(1L, 7L));
  EXPECT_EQ(e.max.value, 4.0f);
  EXPECT_EQ(std::make_pair(e.max.x, e.max.y), std::make_pair(2L, 1L));
  // No candidate at all: the start values, at position (0, 0).
  const Extremes none = extremes({});
  EXPECT_EQ(none.min.value, 1.0e20f);
  EXPECT_EQ(none.max.value, -1.0e20f);
  EXPECT_EQ(none.min.x + none.min.y + none.max.x + none.max.y, 0L);
}

TEST(SkyStatistics, MedianOfOddAndEvenCountsAndTheMode) {
  std::vector<float> v(52);
  std::iota(v.begin(), v.end(), 1.0f);
  EXPECT_EQ(median(v), 26.5f);                                  // the 26th and 27th
  EXPECT_EQ(median(std::span<const float>(v).first(51)), 26.0f);  // the 26th
  EXPECT_EQ(median(std::span<const float>(v).first(1)), 1.0f);
  EXPECT_EQ(mode(2.5f, 2.0f), 3.5f);
}

// The bin rule, bin by bin: bin i holds the values from its lower edge
// hmin + (i-1)*w up to, not including, the next bin's; the last bin every
// value from its lower edge on.
std::vector<float> counts_bin_by_bin(const std::vector<float>& sorted, long nhist, float w) {
  const float hmin = sorted.front();
  std::vector<float> counts;
  for (long i = 1; i <= nhist; ++i) {
    const float low = hmin + static_cast<float>(i - 1) * w, high = hmin + static_cast<float>(i) * w;
    counts.push_back(static_cast<float>(std::count_if(sorted.begin(), sorted.end(), [&](float a) {
      return a >= low && (i == nhist || a < high);
    })));
  }
  return counts;
}

struct HistogramCase {
  const char* what;
  std::vector<float> sorted;
  float width;
  std::vector<float> centres, counts;
};

TEST(SkyHistogram, BinCountsWidthsAndCentres) {
  std::vector<float> strip(201, 0.0f);
  strip.front() = -10.0f;
  strip.back() = 10.0f;
  const HistogramCase cases[] = {
      // 20/8 = 2.5 rounds up to 3: four bins of width 5; the largest value counts.
      {"strip", strip, 8.0f, {-7.5f, -2.5f, 2.5f, 7.5f}, {1, 0, 199, 1}},
      // 2.4 rounds down: three bins of width 4 where 5 was asked.
      {"2.4 widths", {0.0f, 4.0f, 8.0f, 12.0f}, 5.0f, {2.0f, 6.0f, 10.0f}, {1, 1, 2}},
      // A value on an edge counts in the bin above it, the largest in the last.
      {"edges", {0.0f, 1.0f, 1.0f, 2.0f, 3.0f}, 1.5f, {0.5f, 1.5f, 2.5f}, {1, 2, 2}},
  };
  for (const HistogramCase& c : cases) {
    const std::vector<Bin> bins = histogram(c.sorted, *bin_count(c.sorted, c.width));
    std::vector<float> centres, counts;
    for (const Bin& b : bins) {
      centres.push_back(b.centre);
      counts.push_back(b.count);
    }
    EXPECT_EQ(centres, c.centres) << c.what;
    EXPECT_EQ(counts, c.counts) << c.what;
  }
}

TEST(SkyHistogram, EveryValueLandsInExactlyOneBinAsTheRuleSays) {
  // Values on a coarse grid, so that many fall on or next to rounded edges.
  std::mt19937 gen(11);
  std::uniform_int_distribution<int> grid(-700, 1300);
  for (const float width : {0.1f, 0.3f, 0.7f, 1.3f}) {
    std::vector<float> sorted(5000);
    for (float& v : sorted) v = static_cast<float>(grid(gen)) * 0.01f;
    std::sort(sorted.begin(), sorted.end());
    const long nhist = std::lround((sorted.back() - sorted.front()) / width) + 1;
    ASSERT_EQ(bin_count(sorted, width), nhist);
    const std::vector<Bin> bins = histogram(sorted, nhist);
    ASSERT_EQ(static_cast<long>(bins.size()), nhist);
    const float w = (sorted.back() - sorted.front()) / static_cast<float>(nhist);
    std::vector<float> counts;
    float total = 0.0f;
    for (const Bin& b : bins) {
      counts.push_back(b.count);
      total += b.count;
    }
    EXPECT_EQ(total, 5000.0f) << width;
    EXPECT_EQ(counts, counts_bin_by_bin(sorted, nhist, w)) << width;
  }
}

TEST(SkyHistogram, BinCountsBeyondTheBoundAreRefused) {
  struct Case {
    const char* what;
    std::vector<float> sorted;
    float width;
    std::optional<long> count;
  };
  const Case cases[] = {
      {"one value", {3.0f}, 1.0f, 1},
      {"the bound", {0.0f, 999999.0f}, 1.0f, kMaxBins},
      {"one over", {0.0f, 1000000.0f}, 1.0f, std::nullopt},
      // 999999.5 rounds away from 0: one bin over the bound.
      {"half over", {0.0f, 999999.5f}, 1.0f, std::nullopt},
      // range/width beyond the reals: refused, never an infinite count.
      {"denormal width", {0.0f, 1.0e30f}, 1.0e-45f, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(bin_count(c.sorted, c.width), c.count) << c.what;
}

}  // namespace
