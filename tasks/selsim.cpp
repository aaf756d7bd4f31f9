#include "tasks/selsim.h"

#include <cmath>
#include <cstddef>

#include "engine/random.h"
#include "tasks/poissonrand.h"

namespace c2d::selsim {
namespace {

// Degrees to radians and back, as reals.
constexpr float kRadian = 0.017453292f;
constexpr float kDegree = 57.29578f;
constexpr float kMaxInclination = 85.0f;
// libf2c's r_lg10, which the simulation's logarithms follow: log10(e) ln x in
// double precision, not the C library's log10.
constexpr double kLog10e = 0.43429448190325182765;

float lg10(float x) { return static_cast<float>(kLog10e * std::log(static_cast<double>(x))); }
float power_of_ten(float x) { return static_cast<float>(std::pow(10.0, static_cast<double>(x))); }
float sine_of_degrees(float deg) { return static_cast<float>(std::sin(static_cast<double>(deg * kRadian))); }

// min + u (max - min), in reals.
float uniform(float lo, float hi, long& seed) { return lo + ran2_(&seed) * (hi - lo); }

float clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

void prepare(Ranges& r, bool loggen) {
  if (loggen) {
    for (float* v : {&r.tfmax, &r.tfmin, &r.remin, &r.remax, &r.rdmin, &r.rdmax}) *v = lg10(*v);
  }
  r.idmin = sine_of_degrees(r.idmin);
  r.idmax = sine_of_degrees(r.idmax);
}

Draw draw(const Ranges& r, bool loggen, long& seed) {
  Draw d;
  d.tf = uniform(r.tfmin, r.tfmax, seed);
  if (loggen) d.tf = power_of_ten(d.tf);
  d.bt = clamp(uniform(r.btmin, r.btmax, seed), 0.0f, 1.0f);
  d.re = uniform(r.remin, r.remax, seed);
  if (loggen) d.re = power_of_ten(d.re);
  d.e = uniform(r.emin, r.emax, seed);
  d.rd = uniform(r.rdmin, r.rdmax, seed);
  if (loggen) d.rd = power_of_ten(d.rd);
  // Uniform in sin I between the sines of the bounds, so that inclinations
  // follow randomly oriented disks.
  const float x = uniform(r.idmin, r.idmax, seed);
  d.id = clamp(static_cast<float>(std::asin(static_cast<double>(x)) * kDegree), 0.0f, kMaxInclination);
  d.nb = uniform(r.nbmin, r.nbmax, seed);
  return d;
}

void add_noise(std::span<const float> model, std::span<const float> tmpl, long nx, long ny, float egain,
               long& seed, std::span<float> out) {
  // 1/egain in extended precision, and the product with it rounded once.
  const long double inverse = 1.0L / egain;
  for (long x = 1; x <= nx; ++x) {
    for (long y = 1; y <= ny; ++y) {
      const auto p = static_cast<std::size_t>((y - 1) * nx + (x - 1));
      float mean = model[p] * egain;
      out[p] = static_cast<float>(static_cast<long double>(poissonrand_(&mean, &seed)) * inverse);
    }
  }
  const auto n = static_cast<std::size_t>(nx * ny);
  for (std::size_t p = 0; p < n; ++p) out[p] += tmpl[p];
}

}  // namespace c2d::selsim
