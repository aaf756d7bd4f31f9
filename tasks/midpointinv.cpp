#include "tasks/midpointinv.h"

namespace {

// The number of new point pairs of the next stage.
long it = 0;

// The integrand in t = 1/x: funk(1/x)/x^2.
float integrand(float (*funk)(float*), float x) {
  float inverse = 1.0f / x;
  return funk(&inverse) / (x * x);
}

}  // namespace

extern "C" long midpointinv_(float (*funk)(float*), float* aa, float* bb, float* s, long* n) {
  const float b = 1.0f / *aa;
  const float a = 1.0f / *bb;
  if (*n == 1) {
    *s = (b - a) * integrand(funk, 0.5f * (a + b));
    it = 1;
    return 0;
  }
  const float tnm = static_cast<float>(it);
  const float del = (b - a) / (3.0f * tnm);
  const float ddel = del + del;
  float x = a + 0.5f * del;
  float sum = 0.0f;
  for (long j = 1; j <= it; ++j) {
    sum += integrand(funk, x);
    x += ddel;
    sum += integrand(funk, x);
    x += del;
  }
  *s = (*s + (b - a) * sum / tnm) / 3.0f;
  it *= 3;
  return 0;
}
