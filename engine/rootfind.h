// False-position root finder: keeps a bracket [xl, xh] with f(xl) < 0 <= f(xh)
// and moves one end to the secant's zero until the step is below xacc.
#pragma once

#include <cmath>
#include <utility>

#include "engine/errors.h"
#include "engine/numeric_limits.h"

namespace c2d {

// How a search by false position ended.
enum class RootStatus { kFound, kNotBracketed, kTooManyIterations };

struct Root {
  float x;  // the root when found, else 0
  RootStatus status;
};

// A root of f (any callable float(float)) between x1 and x2, never raising:
// kNotBracketed when f(x1) and f(x2) have the same sign, before any
// iteration; kTooManyIterations after 60 iterations without a step below
// xacc or an exact zero (a NaN from f ends there too, since it fails both
// tests). A caller that can go on without the root asks this form.
template <class F>
Root find_false_position(F&& f, float x1, float x2, float xacc) {
  float fl = f(x1);
  float fh = f(x2);
  if (fl * fh > 0.0f) return {0.0f, RootStatus::kNotBracketed};
  float xl = x1;
  float xh = x2;
  if (!(fl < 0.0f)) {
    std::swap(xl, xh);
    std::swap(fl, fh);
  }
  float dx = xh - xl;
  for (int iteration = 0; iteration < kFalsePositionMaxIterations; ++iteration) {
    const float rtf = xl + dx * fl / (fl - fh);
    const float f_rtf = f(rtf);
    float del;
    if (f_rtf < 0.0f) {
      del = xl - rtf;
      xl = rtf;
      fl = f_rtf;
    } else {
      del = xh - rtf;
      xh = rtf;
      fh = f_rtf;
    }
    dx = xh - xl;
    if (std::fabs(del) < xacc || f_rtf == 0.0f) return {rtf, RootStatus::kFound};
  }
  return {0.0f, RootStatus::kTooManyIterations};
}

// The same search, raising: DomainError code 1 when the root is not
// bracketed, code 2 after 60 iterations.
template <class F>
float false_position(F&& f, float x1, float x2, float xacc) {
  const Root root = find_false_position(std::forward<F>(f), x1, x2, xacc);
  switch (root.status) {
    case RootStatus::kNotBracketed:
      throw DomainError("RTFLSP: Root must be bracketed for false position", 1);
    case RootStatus::kTooManyIterations:
      throw DomainError("RTFLSP exceed maximum iterations", 2);
    case RootStatus::kFound:
      break;
  }
  return root.x;
}

}  // namespace c2d

// RTFLSP -- root of func between x1 and x2 by false position, to within xacc.
extern "C" float rtflsp_(float (*func)(float*), float* x1, float* x2, float* xacc);
