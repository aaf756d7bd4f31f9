#include "tasks/poissonrand.h"

#include <cmath>

#include "engine/lngamma.h"
#include "engine/random.h"

namespace {

// Means from here on are drawn by rejection: below it the product of
// uniforms costs fewer than 13 uniforms on average.
constexpr float kRejectionFrom = 12.0f;
constexpr float kPi = 3.1415927f;
// The Lorentzian hull scaled to lie above the Poisson probabilities.
constexpr float kHull = 0.9f;

// Functions of the mean of the previous call.
struct MeanCache {
  float mean = -1.0f;
  float g = 0.0f;     // below 12: exp(-mean); from 12: mean ln(mean) - ln Gamma(mean + 1)
  float sq = 0.0f;    // sqrt(2 mean)
  float alxm = 0.0f;  // ln(mean)
};

MeanCache cache;

float ln_gamma(float x) { return lngamma_(&x); }

float by_product(float xm, long* idum) {
  if (xm != cache.mean) {
    cache.mean = xm;
    cache.g = static_cast<float>(std::exp(-static_cast<double>(xm)));
  }
  float em = -1.0f, t = 1.0f;
  do {
    em += 1.0f;
    t *= ran2_(idum);
  } while (t > cache.g);
  return em;
}

float by_rejection(float xm, long* idum) {
  if (xm != cache.mean) {
    cache.mean = xm;
    cache.sq = static_cast<float>(std::sqrt(static_cast<double>(2.0f * xm)));
    cache.alxm = static_cast<float>(std::log(static_cast<double>(xm)));
    cache.g = xm * cache.alxm - ln_gamma(xm + 1.0f);
  }
  float em, t, y;
  do {
    do {
      y = static_cast<float>(std::tan(static_cast<double>(kPi) * static_cast<double>(ran2_(idum))));
      em = cache.sq * y + xm;
    } while (em < 0.0f);
    // Truncated as a real: a count beyond the integers' range stays a count.
    em = std::trunc(em);
    const float arg = em * cache.alxm - ln_gamma(em + 1.0f) - cache.g;
    t = static_cast<float>(static_cast<double>(kHull * (1.0f + y * y)) * std::exp(static_cast<double>(arg)));
  } while (ran2_(idum) > t);
  return em;
}

}  // namespace

extern "C" float poissonrand_(float* xm, long* idum) {
  return *xm < kRejectionFrom ? by_product(*xm, idum) : by_rejection(*xm, idum);
}
