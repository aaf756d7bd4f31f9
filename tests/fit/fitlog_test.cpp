/*
 * Checks the log lines that the fit writes, through a RecordingLog that keeps each line's format
 * string and its arguments. Each test compares the exact format string, then reads the arguments
 * back by position as text, integer or real. It covers the three-line record for each of five
 * record letters, the two background lines, the fourteen correlation lines, and the summary and
 * chi lines.
 */
#include "fit/fitlog.h"

#include <gtest/gtest.h>

#include "recording_log.h"

namespace {

using c2d::at;
using c2d::test::RecordingLog;

c2d::ParamTable numbered_table(float base) {
  c2d::ParamTable t{};
  for (int r = 1; r <= c2d::kLines; ++r)
    for (int f = 1; f <= c2d::kFields; ++f) t[at(r, f)] = base + 10.0f * r + f;
  return t;
}

TEST(FitLog, RecordIsTwoBandOneLinesAndABandTwoLine) {
  const struct {
    c2d::Record letter;
    const char* name;
    const char* band2;
  } cases[] = {{c2d::Record::Search, "F", "F %g %g %g\n"},
               {c2d::Record::Start, "I", "I %g %g %g\n"},
               {c2d::Record::Burnin, "A", "A %g %g %g\n"},
               {c2d::Record::Stored, "E", "E %g %g %g\n"},
               {c2d::Record::Rejected, "R", "R %g %g %g\n"}};
  // The two tables share no value, so a band-two line that reads band one's table, or the reverse,
  // shows up.
  const c2d::ParamTable t1 = numbered_table(0.0f), t2 = numbered_table(1000.0f);
  for (const auto& c : cases) {
    RecordingLog log;
    // 51 and 7 must come back as integers at arguments 1 and 2, and -1234.5 as a real at argument
    // 3, ahead of the twelve values.
    c2d::write_record(log, c.letter, 51, 7, -1234.5f, t1, t2);
    ASSERT_EQ(log.lines.size(), 3u);
    const auto& head = log.lines[0];
    EXPECT_EQ(head.format, "%s %g %g %g %g %g %g %g %g %g %g %g %g %g %g %g\n");
    ASSERT_EQ(head.args.size(), 16u);
    EXPECT_EQ(head.text(0), c.name);
    EXPECT_EQ(head.integer(1), 51);
    EXPECT_EQ(head.integer(2), 7);
    EXPECT_EQ(head.real(3), -1234.5f);
    for (int r = 1; r <= 12; ++r) EXPECT_EQ(head.real(3 + r), t1[at(r, c2d::VALUE)]);
    const auto& steps = log.lines[1];
    EXPECT_EQ(steps.format, "%s %g %g %g %g %g %g %g %g %g %g %g %g\n");
    ASSERT_EQ(steps.args.size(), 13u);
    EXPECT_EQ(steps.text(0), c.name);
    for (int r = 1; r <= 12; ++r) EXPECT_EQ(steps.real(r), t1[at(r, c2d::STEP)]);
    const auto& band2 = log.lines[2];
    // The band-two line carries its letter in the format itself rather than as a %s argument, so
    // only three reals follow.
    EXPECT_EQ(band2.format, c.band2);
    ASSERT_EQ(band2.args.size(), 3u);
    EXPECT_EQ(band2.real(0), t2[at(c2d::LTOT, c2d::VALUE)]);
    EXPECT_EQ(band2.real(1), t2[at(c2d::BT, c2d::VALUE)]);
    EXPECT_EQ(band2.real(2), t2[at(c2d::DB, c2d::VALUE)]);
  }
}

TEST(FitLog, BackgroundLinesKeepTheirOwnSpacing) {
  RecordingLog log;
  c2d::write_background_lines(log, 101.5f, 3.0f, 55.25f, 2.0f);
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_EQ(log.lines[0].format, "B\tmean = %g\tsigma = %g\n");
  EXPECT_EQ(log.lines[1].format, "B     mean = %g       sigma = %g\n");
  EXPECT_EQ(log.lines[0].real(0), 101.5f);
  EXPECT_EQ(log.lines[0].real(1), 3.0f);
  EXPECT_EQ(log.lines[1].real(0), 55.25f);
  EXPECT_EQ(log.lines[1].real(1), 2.0f);
}

TEST(FitLog, CorrelationLineIHoldsColumnI) {
  c2d::CorrelationMatrix c{};
  // Each element holds its own index, so line i must read elements 14 i to 14 i + 13 in order; a
  // transposed read would give other numbers.
  for (std::size_t e = 0; e < c.size(); ++e) c[e] = static_cast<float>(e);  // not symmetric
  RecordingLog log;
  c2d::write_correlations(log, c);
  ASSERT_EQ(log.lines.size(), 14u);
  for (std::size_t i = 0; i < 14; ++i) {
    EXPECT_EQ(log.lines[i].format,
              "C %0.5e %0.5e %0.5e %0.5e %0.5e %0.5e %0.5e %0.5e %0.5e %0.5e %0.5e %0.5e %0.5e "
              "%0.5e\n");
    for (std::size_t k = 0; k < 14; ++k) EXPECT_EQ(log.lines[i].real(k), c[i * 14 + k]);
  }
}

TEST(FitLog, SummaryAndChiLines) {
  RecordingLog log;
  c2d::write_summary_line(log, 1.5f, 1.0f, 2.0f);
  c2d::write_chi_line(log, 1.0625f);
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_EQ(log.lines[0].format, "P %g %g %g\n");
  EXPECT_EQ(log.lines[0].real(0), 1.5f);
  EXPECT_EQ(log.lines[0].real(2), 2.0f);
  EXPECT_EQ(log.lines[1].format, "CHI %g\n");
  EXPECT_EQ(log.lines[1].real(0), 1.0625f);
}

}  // namespace
