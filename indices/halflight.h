// The half-light radius of a fitted model: the radius that holds half the
// light of its face-on, circular bulge plus disk (ellipticity, inclination
// and the PSF play no part), found by false position on the growth curve.
//
// RADPRF -- 2 pi x times the surface brightness at radius x of the model of unit light.
// INTEGF -- the model's light inside radius r, minus one half.
#pragma once

#include <optional>

#include "engine/paramtable.h"

namespace c2d {

// The value fields the profile reads (the common block findrf_).
struct RadialModel {
  float bt, re, rd, nb;
};
RadialModel radial_model(const ParamTable& table);

// The profile's constants, computed once per model. A Sersic bulge holding
// the light BT and an exponential disk holding 1 - BT; a radius of exactly 0
// makes its component a disc of radius 1 and even brightness with the same
// light.
class RadialProfile {
 public:
  explicit RadialProfile(const RadialModel& m);
  // Every logarithm, power and division of the profile is defined (BT in
  // [0, 1]; a Sersic bulge with RE > 0, b = 1.9992 NB - 0.3271 > 0 and a
  // positive light; a disk with RD > 0 and a positive central brightness).
  bool valid() const { return valid_; }
  // radprf: valid profiles only.
  float operator()(float x) const;
  // The same without the components of radius 0, whose light inside r is
  // disc_light(r); has_disc() when there is such a component with light.
  float smooth(float x) const;
  float disc_light(float r) const;
  bool has_disc() const { return bulge_disc_ + disk_disc_ > 0.0f; }

 private:
  bool set_bulge();
  bool set_disk();
  float sersic(float x) const;
  float exponential(float x) const;

  RadialModel m_;
  bool valid_ = true;
  bool sersic_ = false, exponential_ = false;  // the components drawn by their laws
  float b_ = 0.0f;         // Sersic b
  float inv_n_ = 0.0f;     // 1/NB
  double ln_bulge_ = 0.0;  // ln(BT / L), L the bulge's light at unit Ie
  double ln_disk_ = 0.0;   // ln((1 - BT) / (2 pi RD^2))
  float bulge_disc_ = 0.0f, disk_disc_ = 0.0f;  // brightness of a component of radius 0 inside 1
};

float radprf(const RadialProfile& profile, float x);
// The integral of radprf from 0 to r by Romberg (relative accuracy 1e-5),
// minus 0.5.
float integf(const RadialProfile& profile, float r);

// The half-light radius in pixels for a frame nx wide: 0 when both radii are
// point-like (RD and RE at most 0.2, or the one component present at most
// 0.2); otherwise the root of integf on [0, nx] to 0.01. Empty when the
// profile is not valid, or the root is not found (less than half the light
// inside nx, or 60 iterations).
std::optional<float> half_light_radius(const RadialModel& m, long nx);

}  // namespace c2d
