/*
 * Checks how posterior samples are summarised. summary_indices turns a sample count into the
 * median position and two rank points. summarise sorts each of fifteen sample arrays in place and
 * fills median, lo and hi: band 1 from arrays 0 to 11, and band 2's LTOT, BT and DB lines from
 * arrays 12 to 14. The rest of band 2 is copied from band 1, and the correlation and summary lines
 * are logged. Too few samples must throw before anything is sorted or logged.
 */
#include "fit/summary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/errors.h"
#include "recording_log.h"

namespace {

using c2d::at;

TEST(Summary, IndicesOfTheMedianAndThePoints) {
  // n, even, median (lower middle for even n), lo, hi. 0.005 and 0.995 are
  // reals: 0.005f * 500 rounds to the real 2.5 and 0.995f * 500 to 497.5,
  // both taken away from zero (in double they would be 2.49999994 and
  // 497.500002).
  const struct {
    long n;
    bool even;
    long median, lo, hi;
  } cases[] = {{100, true, 50, 1, 100},
               {101, false, 51, 1, 100},
               {300, true, 150, 2, 299},
               {500, true, 250, 3, 498},
               {1000, true, 500, 5, 995}};
  for (const auto& c : cases) {
    // For n = 300, 0.005 x 300 = 1.5 rounds away from zero to 2 and 0.995 x 300 = 298.5 rounds to
    // 299; for odd n = 101 the median is the exact middle, 51.
    const c2d::SummaryIndices ix = c2d::summary_indices(c.n);
    EXPECT_EQ(ix.even, c.even) << "n = " << c.n;
    EXPECT_EQ(ix.median, c.median) << "n = " << c.n;
    EXPECT_EQ(ix.lo, c.lo) << "n = " << c.n;
    EXPECT_EQ(ix.hi, c.hi) << "n = " << c.n;
  }
}

// All fifteen arrays are spans into one buffer, array a being block a of n floats; a copy of
// Samples would keep spans into the source's storage.
struct Samples {
  explicit Samples(long n) : n(n), storage(static_cast<std::size_t>(15 * n)) {
    for (std::size_t a = 0; a < arrays.size(); ++a)
      arrays[a] = std::span<float>(storage).subspan(a * static_cast<std::size_t>(n),
                                                    static_cast<std::size_t>(n));
  }
  long n;
  std::vector<float> storage;
  c2d::SampleArrays arrays;
};

// Array a holds 100 a + k for k = 1..n, in a shuffled order.
Samples shuffled(long n) {
  Samples s(n);
  for (std::size_t a = 0; a < 15; ++a)
    for (long k = 0; k < n; ++k)
      s.arrays[a][static_cast<std::size_t>((k * 37) % n)] = 1000.0f * static_cast<float>(a) + static_cast<float>(k + 1);
  return s;
}

TEST(Summary, MedianAndPointsOfEveryArray) {
  for (long n : {100L, 101L, 500L}) {
    Samples s = shuffled(n);
    c2d::test::RecordingLog log;
    const c2d::PosteriorSummary out = c2d::summarise(s.arrays, n, c2d::CorrelationMatrix{}, log);
    const c2d::SummaryIndices ix = c2d::summary_indices(n);
    // The even median averages elements median and median + 1, which differ by one, so for n = 100
    // it is base + 50.5.
    const float mid = n % 2 == 0 ? static_cast<float>(ix.median) + 0.5f : static_cast<float>(ix.median);
    for (int r = 1; r <= 12; ++r) {
      const float base = 1000.0f * static_cast<float>(r - 1);
      EXPECT_EQ(out.band1[at(r, 1)], base + mid) << "n " << n << " line " << r;
      EXPECT_EQ(out.band1[at(r, 2)], base + static_cast<float>(ix.lo));
      EXPECT_EQ(out.band1[at(r, 3)], base + static_cast<float>(ix.hi));
      EXPECT_EQ(out.band1[at(r, 4)], 0.0f);
      EXPECT_EQ(out.band1[at(r, 5)], 0.0f);
      // Only LTOT, BT and DB have their own band-2 samples; every other band-2 line must equal
      // band 1.
      const bool own = r == c2d::LTOT || r == c2d::BT || r == c2d::DB;
      if (!own) {
        for (int f = 1; f <= 5; ++f) EXPECT_EQ(out.band2[at(r, f)], out.band1[at(r, f)]);
      }
    }
    const int band2_array[] = {12, 13, 14};
    const int band2_line[] = {c2d::LTOT, c2d::BT, c2d::DB};
    for (int k = 0; k < 3; ++k) {
      const float base = 1000.0f * static_cast<float>(band2_array[k]);
      EXPECT_EQ(out.band2[at(band2_line[k], 1)], base + mid);
      EXPECT_EQ(out.band2[at(band2_line[k], 2)], base + static_cast<float>(ix.lo));
      EXPECT_EQ(out.band2[at(band2_line[k], 3)], base + static_cast<float>(ix.hi));
    }
    // Summarising sorts the caller's arrays in place.
    EXPECT_TRUE(std::is_sorted(s.arrays[7].begin(), s.arrays[7].end()));
  }
}

TEST(Summary, EvenMedianIsTheMeanOfTheTwoMiddleElementsOfOneArray) {
  Samples s(100);
  for (std::size_t a = 0; a < 15; ++a)
    for (long k = 0; k < 100; ++k) s.arrays[a][static_cast<std::size_t>(k)] = k < 50 ? 1.0f : 2.0f;
  std::fill(s.arrays[14].begin(), s.arrays[14].end(), 77.0f);  // band 2's sky never moves
  c2d::test::RecordingLog log;
  const c2d::PosteriorSummary out = c2d::summarise(s.arrays, 100, c2d::CorrelationMatrix{}, log);
  // Fifty 1s then fifty 2s: the 50th and 51st sorted elements average to 1.5.
  EXPECT_EQ(out.band1[at(c2d::RE, 1)], 1.5f);
  EXPECT_EQ(out.band2[at(c2d::BT, 1)], 1.5f);
  for (int f = 1; f <= 3; ++f) EXPECT_EQ(out.band2[at(c2d::DB, f)], 77.0f);
}

TEST(Summary, WritesFourteenCorrelationLinesThenFifteenSummaryLines) {
  Samples s = shuffled(100);
  c2d::CorrelationMatrix c{};
  for (std::size_t e = 0; e < c.size(); ++e) c[e] = 0.001f * static_cast<float>(e);
  c2d::test::RecordingLog log;
  const c2d::PosteriorSummary out = c2d::summarise(s.arrays, 100, c, log);
  ASSERT_EQ(log.lines.size(), 29u);
  for (std::size_t i = 0; i < 14; ++i) {
    EXPECT_EQ(log.lines[i].format.substr(0, 8), "C %0.5e ");
    // Correlation line i starts with element 14 i, the first entry of row i when the matrix is
    // read fourteen to a row.
    EXPECT_EQ(log.lines[i].real(0), c[i * 14]);
  }
  const int lines[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  for (std::size_t k = 0; k < 15; ++k) {
    const auto& l = log.lines[14 + k];
    EXPECT_EQ(l.format, "P %g %g %g\n");
    const c2d::ParamTable& t = k < 12 ? out.band1 : out.band2;
    const int line = k < 12 ? lines[k] : (k == 12 ? c2d::LTOT : k == 13 ? c2d::BT : c2d::DB);
    for (int f = 1; f <= 3; ++f) EXPECT_EQ(l.real(static_cast<std::size_t>(f - 1)), t[at(line, f)]);
  }
  // The last line is DB from array 14: median 50.5 above base 14000 for n = 100.
  EXPECT_EQ(log.lines[28].real(0), 14000.0f + 50.5f);
}

TEST(Summary, FewerThanAHundredSamplesAreRefusedBeforeSorting) {
  Samples s = shuffled(99);
  const std::vector<float> before = s.storage;
  c2d::test::RecordingLog log;
  EXPECT_THROW(c2d::summarise(s.arrays, 99, c2d::CorrelationMatrix{}, log), c2d::DomainError);
  // n = 99 is refused before any work: the buffer keeps its shuffled order and nothing is logged.
  EXPECT_EQ(s.storage, before);
  EXPECT_TRUE(log.lines.empty());
}

}  // namespace
