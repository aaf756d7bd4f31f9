#include "engine/romberg.h"

namespace {

// The integrand of IRAF code takes its abscissa by reference; it gets a copy,
// so it cannot move the trapezoid's abscissa.
float integrate(float (*func)(float*), float a, float b, float eps) {
  return c2d::romberg([func](float x) { return func(&x); }, a, b, eps);
}

}  // namespace

extern "C" {

long qromb_(float (*func)(float*), float* a, float* b, float* ss) {
  *ss = integrate(func, *a, *b, c2d::kEpsQromb);
  return 0;
}

long xqromb_(float (*funcx)(float*), float* ax, float* bx, float* ssx) {
  *ssx = integrate(funcx, *ax, *bx, c2d::kEpsXqromb);
  return 0;
}

long zqromb_(float (*funcz)(float*), float* az, float* bz, float* ssz) {
  *ssz = integrate(funcz, *az, *bz, c2d::kEpsZqromb);
  return 0;
}

}  // extern "C"
