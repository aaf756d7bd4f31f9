// Romberg integration: extended trapezoid stages extrapolated to zero step by
// Neville's algorithm. All working values live on the caller's stack, one set
// per call, so an integral may run inside the integrand of another (the core
// bulge integrates over x inside its integral over y). The integrand is a
// template parameter so that it inlines: the model renderers run millions of
// integrals per fit.
#pragma once

#include <cmath>

#include "engine/host.h"
#include "engine/numeric_limits.h"

namespace c2d {

namespace romberg_detail {

struct Estimate {
  float value;
  float error;  // the last correction added: an estimate of value's error
};

// Neville's algorithm: the value at x of the polynomial through the n <= 10
// points (xa[i], ya[i]), built up from the tabulated point nearest to x (the
// first of equally near ones). The abscissae must be distinct.
inline Estimate neville(const float* xa, const float* ya, int n, float x) {
  float c[kNevilleMaxPoints];
  float d[kNevilleMaxPoints];
  int ns = 1;  // 1-based: the entries below the current path through the tableau
  float dif = std::fabs(x - xa[0]);
  for (int i = 0; i < n; ++i) {
    const float dift = std::fabs(x - xa[i]);
    if (dift < dif) {
      ns = i + 1;
      dif = dift;
    }
    c[i] = ya[i];
    d[i] = ya[i];
  }
  float y = ya[ns - 1];
  --ns;
  float dy = 0.0f;
  for (int m = 1; m < n; ++m) {
    for (int i = 0; i < n - m; ++i) {
      const float ho = xa[i] - x;
      const float hp = xa[i + m] - x;
      const float w = c[i + 1] - d[i];
      const float den = w / (ho - hp);
      d[i] = hp * den;
      c[i] = ho * den;
    }
    // Take the correction that keeps the path nearest the middle of the tableau.
    if (2 * ns < n - m) {
      dy = c[ns];
    } else {
      dy = d[ns - 1];
      --ns;
    }
    y += dy;
  }
  return {y, dy};
}

// One stage of the extended trapezoid rule on [a, b]. Stage 1 takes the two
// ends (f(a) first); stage n > 1 adds the midpoints that halve every
// interval of the stages before and refines their estimate s, so each stage
// costs as many evaluations as all the earlier ones together. The abscissa
// advances by repeated addition of the spacing, rounded to a real each time.
class Trapezoid {
 public:
  Trapezoid(float a, float b) : a_(a), b_(b) {}

  template <class F>
  float first(F& f) {
    const float fa = f(a_);
    const float fb = f(b_);
    points_ = 1;
    return 0.5f * (b_ - a_) * (fa + fb);
  }

  template <class F>
  float refine(F& f, float s) {
    const float tnm = static_cast<float>(points_);
    const float del = (b_ - a_) / tnm;
    float x = a_ + 0.5f * del;
    float sum = 0.0f;
    for (long k = 0; k < points_; ++k) {
      const float fx = f(x);
      sum += fx;
      x += del;
    }
    points_ *= 2;
    return 0.5f * (s + (b_ - a_) * sum / tnm);
  }

 private:
  float a_;
  float b_;
  long points_ = 0;  // midpoints the next stage adds
};

}  // namespace romberg_detail

// The integral of f (any callable float(float)) from a to b, to the relative
// accuracy eps: stops at the first stage j >= 5 whose extrapolation error dss
// satisfies |dss| <= eps*|ss| (inclusive, so an integrand that is zero
// everywhere stops at stage 5 after 17 evaluations). After 20 stages
// (524289 evaluations) without meeting the test it warns "Too many steps."
// through the host and returns the last extrapolation.
template <class F>
float romberg(F&& f, float a, float b, float eps) {
  constexpr int kPoints = kRombergPoints;
  float s[kRombergMaxStages];
  float h[kRombergMaxStages];
  romberg_detail::Trapezoid trapezoid(a, b);
  romberg_detail::Estimate ss{0.0f, 0.0f};
  for (int j = 0; j < kRombergMaxStages; ++j) {
    if (j == 0) {
      h[0] = 1.0f;
      s[0] = trapezoid.first(f);
    } else {
      h[j] = kRombergStepRatio * h[j - 1];
      s[j] = trapezoid.refine(f, s[j - 1]);
    }
    if (j + 1 >= kPoints) {
      ss = romberg_detail::neville(&h[j + 1 - kPoints], &s[j + 1 - kPoints], kPoints, 0.0f);
      if (std::fabs(ss.error) <= eps * std::fabs(ss.value)) return ss.value;
    }
  }
  host().warn("Too many steps.");
  return ss.value;
}

}  // namespace c2d

// The three instances IRAF code links by name. Each integrates func (which
// receives its abscissa by reference) from *a to *b into *ss; the working
// values of each call are its own, so qromb_'s integrand may run xqromb_.
extern "C" {
// QROMB -- Romberg integral of func from a to b to relative accuracy 1e-5.
long qromb_(float (*func)(float*), float* a, float* b, float* ss);
// XQROMB -- Romberg integral of funcx from ax to bx to relative accuracy 1e-3.
long xqromb_(float (*funcx)(float*), float* ax, float* bx, float* ssx);
// ZQROMB -- Romberg integral of funcz from az to bz to relative accuracy 1e-3.
long zqromb_(float (*funcz)(float*), float* az, float* bz, float* ssz);
}
