// The fit log: every line of it but the structural-index lines, in IRAF's
// formatted output. Each line goes to a LogSink as its IRAF format and its
// arguments (reals as float, integers as long, strings as string_view), and
// the sink flushes it at once, so the log shows every finished record while a
// fit runs and keeps them when a fit ends early.
//
// The lines of one fit, in order: two "B" lines; one "F" record per search
// evaluation; one "I" record; one "A", "E" or "R" record per sampler trial;
// 14 "C" lines; 15 "P" lines; per band a "CHI" line and the structural
// indices. A record is three lines: writeg_'s two, then the band-2 line.
//
// WRITEG -- write the first two lines of a log record.
#pragma once

#include <array>
#include <initializer_list>
#include <span>
#include <string_view>

#include "engine/paramtable.h"
#include "iraf/formatarg.h"

namespace c2d {

// Where the log's lines go: one complete line per call, flushed.
class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void line(std::string_view format, std::initializer_list<iraf::FormatArg> args) = 0;
};

// The correlation matrix of the sampler's last proposal update, 14 by 14,
// element (i, j) at (j-1)*14 + i-1.
using CorrelationMatrix = std::array<float, kSampledLines * kSampledLines>;

// Record letters.
enum class Record : char { Search = 'F', Start = 'I', Burnin = 'A', Stored = 'E', Rejected = 'R' };

// The two background lines: band 1's DB value and sigma, then band 2's.
void write_background_lines(LogSink& log, float sky1, float bkgsig1, float sky2, float bkgsig2);

// Lines 1 and 2 of a record: the letter, the counter, the accepted count, the
// log-likelihood and band 1's value fields; then the letter and the step fields.
void write_record_head(LogSink& log, const ParamTable& band1, long counter, long accepted,
                       float like, Record letter);

// A whole record: the head above, then band 2's LTOT, BT and DB values.
void write_record(LogSink& log, Record letter, long counter, long accepted, float like,
                  const ParamTable& band1, const ParamTable& band2);

// The 14 "C" lines: line i holds column i of the correlation matrix.
void write_correlations(LogSink& log, const CorrelationMatrix& ncovsp);

// One "P" line: median, 0.5 % point and 99.5 % point.
void write_summary_line(LogSink& log, float median, float low, float high);

// The band's "CHI" line.
void write_chi_line(LogSink& log, float chi2nu);

}  // namespace c2d

// log fd, band-1 table, counter, accepted count, log-likelihood, letter (an
// IRAF string of one character).
extern "C" long writeg_(long* fd, float* table, long* counter, long* accepted, float* like,
                        short* letter);
