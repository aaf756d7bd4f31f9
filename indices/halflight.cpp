#include "indices/halflight.h"

#include <algorithm>
#include <cmath>

#include "engine/brightness.h"
#include "engine/lngamma.h"
#include "engine/numeric_limits.h"
#include "engine/romberg.h"
#include "engine/rootfind.h"

namespace c2d {
namespace {

// Radii at or below this are point-like: the half-light radius is 0.
constexpr float kPointRadius = 0.2f;
// Accuracy of the half-light radius, in pixels.
constexpr float kRadiusAccuracy = 0.01f;
// e^-69.08 = 1e-30: below it a component adds nothing.
constexpr float kExponentCut = -69.08f;

// exp(e) with e rounded to a real, 0 at or below the cut. An exponent beyond
// any real is below the cut too, and is caught before its rounding overflows.
float cut_exp(double e) {
  if (e < -3.0e38) return 0.0f;
  const auto er = static_cast<float>(e);
  if (er <= kExponentCut) return 0.0f;
  return static_cast<float>(std::exp(static_cast<double>(er)));
}

// A positive real that is neither below the normal range nor beyond it, so
// that the divisions and logarithms of the profile cannot trap.
bool normal_real(double v) { return v >= 1.2e-38 && v < 3.0e38; }

}  // namespace

RadialModel radial_model(const ParamTable& t) {
  return {t[at(BT, VALUE)], t[at(RE, VALUE)], t[at(RD, VALUE)], t[at(NB, VALUE)]};
}

RadialProfile::RadialProfile(const RadialModel& m) : m_(m) {
  sersic_ = m.bt != 0.0f && m.re != 0.0f;
  exponential_ = m.bt != 1.0f && m.rd != 0.0f;
  // A component of radius 0 spreads its light evenly over the disc of radius
  // 1. (A brightness of 1 there would hold pi units, however small its share.)
  if (!sersic_) bulge_disc_ = m.bt / kPi;
  if (!exponential_) disk_disc_ = (1.0f - m.bt) / kPi;
  valid_ = m.bt >= 0.0f && m.bt <= 1.0f && (!sersic_ || set_bulge()) && (!exponential_ || set_disk());
}

// L = 2 pi NB e^b b^(-2 NB) RE^2 Gamma(2 NB), the powers and exponentials in
// double precision and L rounded to a real; the bulge then holds BT.
bool RadialProfile::set_bulge() {
  b_ = 1.9992f * m_.nb - 0.3271f;
  const float two_n = 2.0f * m_.nb;
  if (!(m_.re > 0.0f && b_ > 0.0f && two_n > 0.0f)) return false;
  const double gamma = std::exp(static_cast<double>(ln_gamma(two_n)));
  const double light = static_cast<double>(kTwoPi * m_.nb) * std::exp(static_cast<double>(b_)) *
                       std::pow(static_cast<double>(b_), static_cast<double>(-two_n)) *
                       static_cast<double>(m_.re * m_.re) * gamma;
  if (!normal_real(light)) return false;
  const auto l = static_cast<float>(light);
  if (!normal_real(static_cast<double>(m_.bt) / static_cast<double>(l))) return false;
  ln_bulge_ = std::log(static_cast<double>(m_.bt / l));
  inv_n_ = 1.0f / m_.nb;
  return true;
}

// The disk holds 1 - BT over 2 pi RD^2.
bool RadialProfile::set_disk() {
  const float area = kTwoPi * (m_.rd * m_.rd);
  if (!(m_.rd > 0.0f && area > 0.0f)) return false;
  if (!normal_real(static_cast<double>(1.0f - m_.bt) / static_cast<double>(area))) return false;
  ln_disk_ = std::log(static_cast<double>((1.0f - m_.bt) / area));
  return true;
}

float RadialProfile::sersic(float x) const {
  const double r = std::pow(static_cast<double>(x / m_.re), static_cast<double>(inv_n_));
  return cut_exp(ln_bulge_ - static_cast<double>(b_) * (r - 1.0));
}

float RadialProfile::exponential(float x) const { return cut_exp(ln_disk_ - static_cast<double>(x / m_.rd)); }

float RadialProfile::operator()(float x) const {
  const float sb = sersic_ ? sersic(x) : (x <= 1.0f ? bulge_disc_ : 0.0f);
  const float sd = exponential_ ? exponential(x) : (x <= 1.0f ? disk_disc_ : 0.0f);
  return kTwoPi * x * (sb + sd);
}

float RadialProfile::smooth(float x) const {
  return kTwoPi * x * ((sersic_ ? sersic(x) : 0.0f) + (exponential_ ? exponential(x) : 0.0f));
}

float RadialProfile::disc_light(float r) const {
  const float inside = std::min(r, 1.0f);
  return kPi * (inside * inside) * (bulge_disc_ + disk_disc_);
}

float radprf(const RadialProfile& profile, float x) { return profile(x); }

// The trapezoid stages of [0, r] can step over the edge of a component of
// radius 0 and miss its light altogether (at r = 25 the first 17 points lie
// 1.56 apart): its share is added exactly instead, and Romberg integrates the
// smooth components, which are the whole profile otherwise.
float integf(const RadialProfile& profile, float r) {
  const float smooth = romberg([&](float x) { return profile.smooth(x); }, 0.0f, r, kEpsQromb);
  return profile.has_disc() ? (smooth + profile.disc_light(r)) - 0.5f : smooth - 0.5f;
}

std::optional<float> half_light_radius(const RadialModel& m, long nx) {
  const bool disk_point = m.rd <= kPointRadius;
  const bool bulge_point = m.re <= kPointRadius;
  if ((disk_point && bulge_point) || (m.bt == 0.0f && disk_point) || (m.bt == 1.0f && bulge_point)) return 0.0f;
  const RadialProfile profile(m);
  if (!profile.valid()) return std::nullopt;
  const Root root = find_false_position([&](float r) { return integf(profile, r); }, 0.0f,
                                        static_cast<float>(nx), kRadiusAccuracy);
  if (root.status != RootStatus::kFound) return std::nullopt;
  return root.x;
}

}  // namespace c2d
