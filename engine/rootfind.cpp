#include "engine/rootfind.h"

extern "C" float rtflsp_(float (*func)(float*), float* x1, float* x2, float* xacc) {
  // func gets a copy of each abscissa, so it cannot move the bracket.
  return c2d::false_position([func](float x) { return func(&x); }, *x1, *x2, *xacc);
}
