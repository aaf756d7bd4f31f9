// The posterior summary: median, 0.5 % and 99.5 % points of every sample
// array, the result tables of both bands, and the "C" and "P" lines.
#pragma once

#include "engine/paramtable.h"
#include "fit/fitlog.h"
#include "fit/sampler.h"

namespace c2d {

// Positions (from 1) in a sorted array of n samples. n counts as even when
// the real remainder of n by 2 is 0; the median is then the mean of elements
// n/2 and n/2 + 1, else element (n + 1)/2. lo = nint(0.005 n) and
// hi = nint(0.995 n), each product rounded to a real first, halves away from
// zero: n = 500 gives 3 and 498. The points fall inside the array for n >= 100.
struct SummaryIndices {
  bool even = false;
  long median = 0;  // the lower middle element for even n
  long lo = 0;
  long hi = 0;
};
SummaryIndices summary_indices(long n);

struct PosteriorSummary {
  ParamTable band1{};  // pval: field 1 median, 2 the 0.5 % point, 3 the 99.5 % point
  ParamTable band2{};  // pval2: LTOT, BT, DB from band 2's samples, the rest band 1's
};

// Sorts each of the first n elements of the 15 arrays ascending in place,
// fills the result tables (fields 4 and 5 stay 0) and writes the 14 "C" lines
// of `ncovsp` and the 15 "P" lines. n < 100: DomainError, before any sort.
PosteriorSummary summarise(const SampleArrays& samples, long n, const CorrelationMatrix& ncovsp,
                           LogSink& log);

}  // namespace c2d
