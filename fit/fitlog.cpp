// The lines of the fit log, written through a LogSink.
#include "fit/fitlog.h"

namespace c2d {
namespace {

// The VALUE and STEP fields of one line of a parameter table, located through at().
float value(const ParamTable& t, int line) { return t[at(line, VALUE)]; }
float step(const ParamTable& t, int line) { return t[at(line, STEP)]; }

// The band-2 line repeats the record's letter. A letter outside the enum, which writeg_ can pass
// because it casts any character, falls through the switch and gets the R format.
std::string_view band2_format(Record letter) {
  switch (letter) {
    case Record::Search: return "F %g %g %g\n";
    case Record::Start: return "I %g %g %g\n";
    case Record::Burnin: return "A %g %g %g\n";
    case Record::Stored: return "E %g %g %g\n";
    case Record::Rejected: return "R %g %g %g\n";
  }
  return "R %g %g %g\n";
}

}  // namespace

void write_background_lines(LogSink& log, float sky1, float bkgsig1, float sky2, float bkgsig2) {
  // Band 1's line is tab-separated and band 2's is space-separated.
  log.line("B\tmean = %g\tsigma = %g\n", {sky1, bkgsig1});
  log.line("B     mean = %g       sigma = %g\n", {sky2, bkgsig2});
}

void write_record_head(LogSink& log, const ParamTable& t, long counter, long accepted, float like,
                       Record letter) {
  // The letter as a one-character string for %s; the view points at l, which lives until both
  // log.line calls below have returned.
  const char l = static_cast<char>(letter);
  const std::string_view name(&l, 1);
  log.line("%s %g %g %g %g %g %g %g %g %g %g %g %g %g %g %g\n",
           {name, counter, accepted, like, value(t, LTOT), value(t, BT), value(t, RE),
            value(t, E), value(t, PHIB), value(t, RD), value(t, I), value(t, PHID),
            value(t, DX), value(t, DY), value(t, DB), value(t, NB)});
  log.line("%s %g %g %g %g %g %g %g %g %g %g %g %g\n",
           {name, step(t, LTOT), step(t, BT), step(t, RE), step(t, E), step(t, PHIB),
            step(t, RD), step(t, I), step(t, PHID), step(t, DX), step(t, DY), step(t, DB),
            step(t, NB)});
}

void write_record(LogSink& log, Record letter, long counter, long accepted, float like,
                  const ParamTable& band1, const ParamTable& band2) {
  write_record_head(log, band1, counter, accepted, like, letter);
  // The third line starts with the letter that band2_format chooses, then gives band 2's LTOT, BT
  // and DB values.
  log.line(band2_format(letter), {value(band2, LTOT), value(band2, BT), value(band2, DB)});
}

void write_correlations(LogSink& log, const CorrelationMatrix& c) {
  for (std::size_t i = 0; i < kSampledLines; ++i) {
    // Column i of the column-major matrix starts at i*14; its 14 elements fill one line in %0.5e.
    const float* col = &c[i * kSampledLines];
    log.line("C %0.5e %0.5e %0.5e %0.5e %0.5e %0.5e %0.5e %0.5e %0.5e %0.5e %0.5e %0.5e %0.5e "
             "%0.5e\n",
             {col[0], col[1], col[2], col[3], col[4], col[5], col[6], col[7], col[8], col[9],
              col[10], col[11], col[12], col[13]});
  }
}

void write_summary_line(LogSink& log, float median, float low, float high) {
  log.line("P %g %g %g\n", {median, low, high});
}

void write_chi_line(LogSink& log, float chi2nu) { log.line("CHI %g\n", {chi2nu}); }

}  // namespace c2d
