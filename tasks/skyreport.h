// The report of the background statistics on the standard output, shared by
// dude and gchisqred, whose lines differ only in the separators of the
// extremes lines. Internal linkage, like the statistics (tasks/skystat.h).
#pragma once

#include <algorithm>
#include <optional>
#include <string_view>

#include "engine/sort.h"
#include "iraf/membuf.h"
#include "iraf/printf.h"
#include "tasks/skystat.h"

namespace c2d::sky {
namespace {

// Formats of the extremes lines: of the candidates, then of the kept values.
struct ExtremesFormats {
  std::string_view candidates;
  std::string_view kept;
};

// The statistics of the kept values, and the values sorted ascending in
// IRAF memory by the package's sort.
struct Summary {
  iraf::RealBuffer sorted;
  Stats stats;
  float median;
  float mode;
};

inline void print_line(std::string_view format, std::initializer_list<iraf::FormatArg> args) {
  iraf::print(format, args);
  iraf::flush(iraf::kStdout);
}

inline void print_extremes(std::string_view format, const Extremes& e) {
  print_line(format, {e.min.value, e.min.x, e.min.y, e.max.value, e.max.x, e.max.y});
}

// Prints the extremes of the candidates; then, when the estimate failed,
// why, and returns nothing; otherwise sorts the kept values, prints the
// statistics line of the image `name` and the extremes of the kept values.
// Besides the gate, the estimate fails when a clip pass leaves fewer than
// two values: the single-precision sums of a flat sky, or of millions of
// pixels far from 0, can give a sigma of 0 that clips every value.
inline std::optional<Summary> report(const Estimate& e, std::string_view name,
                                     const ExtremesFormats& formats) {
  print_extremes(formats.candidates, extremes(e.candidates));
  if (!e.stats && e.candidates.size() <= kGate) {
    print_line("There are 50 or less valid background pixel in image ...\n", {});
    return std::nullopt;
  }
  if (!e.stats) {
    print_line("The 10-sigma clipping leaves fewer than 2 of the %g valid background pixels in image ...\n",
               {static_cast<long>(e.candidates.size())});
    return std::nullopt;
  }
  Summary s{iraf::RealBuffer(e.kept.size()), *e.stats, 0.0f, 0.0f};
  const std::span<float> values = s.sorted.values();
  std::transform(e.kept.begin(), e.kept.end(), values.begin(), [](const Pixel& p) { return p.value; });
  long p = s.sorted.index(), n = static_cast<long>(values.size());
  vecsort_(&p, &n);
  s.median = median(values);
  s.mode = mode(s.median, s.stats.mean);
  print_line("%g: nbkg = %g mean = %g med = %g mode = %g sigma = %g\n",
             {name, static_cast<long>(values.size()), s.stats.mean, s.median, s.mode, s.stats.sigma});
  print_extremes(formats.kept, extremes(e.kept));
  return s;
}

}  // namespace
}  // namespace c2d::sky
