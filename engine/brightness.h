// Brightness laws of the galaxy model and the pieces both renderers share:
// the parameters read from a table, the angle convention, the ellipse
// transform, the model-state records, the Sersic bulge and the inclined
// exponential disk with their constants computed once per parameter set, and
// the walk over the rows of a square of a mesh. Their batched forms, which the
// renderers use, are in brightness_batch.h.
//
// Everything here is inline: the outer renderer (surfmodel) and the core
// renderer (surfcore) are separate relocatable objects, and each carries its
// own copy rather than referring to the other. Nothing here keeps state: a
// law is a value built once per parameter set and read by the integrands, so
// one integral can run inside another.
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/errors.h"
#include "engine/lngamma.h"
#include "engine/numeric_limits.h"
#include "engine/parallel.h"
#include "engine/paramtable.h"
#include "engine/romberg.h"
#include "engine/vecmath.h"

extern "C" {
// Model-state records (the renderers' common blocks disk_ and dvbule_).
// A renderer call leaves them holding its parameter set; the IRAF-convention
// integrands (dsbb_, dsbd_, expdik_, cbulgf_ and the core's instances) read
// them. The C++ renderers pass the same values to the laws below instead.
struct DiskRecord {
  float scale;  // RD in pixels of the mesh in use
  float sbcen;  // face-on central brightness I0
  float xpt;    // x of the point being evaluated
  float ypt;    // y of the point being evaluated
  float rmax;   // truncation radius, where the face-on disk falls to 1e-30
  float incl;   // inclination in radians
  float xcen;   // centre on the mesh in use
  float ycen;
  float pa;    // position angle in radians
  float xmaj;  // major-axis coordinate of the point being evaluated
};
struct BulgeRecord {
  float sbeff;  // brightness at RE, Ie
  float ell;    // ellipticity E
  float xlo;    // x limits of the inner integral over a fine pixel
  float xhi;
  float ylo;  // y limits of the outer integral
  float yhi;
  float xpt;  // point being evaluated
  float ypt;
  float reff;  // RE in pixels of the mesh in use
  float xcen;  // centre on the mesh in use
  float ycen;
  float pa;    // position angle in radians
  float nser;  // Sersic index NB
  float bn;    // b_n
};
inline DiskRecord disk_;
inline BulgeRecord dvbule_;
}

namespace c2d {

// The value fields of a band's parameter table that the renderers read.
struct ModelParams {
  float ltot, bt, re, e, phib, rd, incl, phid, dx, dy, nb;
};

inline ModelParams model_params(std::span<const float> table) {
  auto v = [&](Line line) { return table[at(line, VALUE)]; };
  return {v(LTOT), v(BT), v(RE), v(E), v(PHIB), v(RD), v(I), v(PHID), v(DX), v(DY), v(NB)};
}

// Single-precision pi and 2 pi of the model's formulas.
inline constexpr float kPi = 3.1415927f;
inline constexpr float kTwoPi = 6.2831855f;

// Angle convention: a position angle PHI in degrees becomes pa = (90 - PHI)
// degrees in radians, so PHI = 0 puts the major axis along +y and PHI = 90
// along +x (PHI grows from +y toward +x). The inclination is 0 face-on.
inline float position_angle(float phi_degrees) { return (90.0f - phi_degrees) / 180.0f * kPi; }
inline float radians(float degrees) { return degrees / 180.0f * kPi; }

// Rotation about a centre into the major (x') and minor (y') axes. The cosine
// and sine are taken once per parameter set, in double precision as the
// coordinates are, and every point reuses them.
struct EllipseFrame {
  float xcen, ycen;
  double c, s;
  EllipseFrame(float pa, float x0, float y0)
      : xcen(x0), ycen(y0), c(std::cos(static_cast<double>(pa))), s(std::sin(static_cast<double>(pa))) {}
  void rotate(float x, float y, float& xmaj, float& ymin) const {
    const double dx = x - xcen;
    const double dy = y - ycen;
    xmaj = static_cast<float>(c * dx + s * dy);
    ymin = static_cast<float>(-s * dx + c * dy);
  }
};

// exp(ln Ib + d) by the exponent cut: 0 when d < -69.07 - ln Ib
// (e^-69.07 = 1.0e-30), with d and ln Ib + d rounded to reals.
struct ExponentCut {
  double ln_peak;  // ln Ib
  double cut;      // -69.07 (a real, taken to double) - ln Ib
  // A peak of 0 (no light) puts every d below the cut, without a log of 0.
  explicit ExponentCut(float peak)
      : ln_peak(peak > 0.0f ? std::log(static_cast<double>(peak)) : -HUGE_VAL),
        cut(static_cast<double>(-69.07f) - ln_peak) {}
  float operator()(double d) const {
    // Beyond any real, and so below the cut: keeps the rounding from overflowing.
    if (d < -3.0e38) return 0.0f;
    const float dr = static_cast<float>(d);
    if (dr < cut) return 0.0f;
    const float t = static_cast<float>(ln_peak + dr);
    return static_cast<float>(std::exp(static_cast<double>(t)));
  }
};

// Counts the brightness evaluations of a rendering (for the benchmark's
// floor), from every thread that renders.
struct BrightnessCount {
  std::atomic<long> bulge{0};  // Sersic evaluations
  std::atomic<long> disk{0};   // face-on disk evaluations
};

// Sersic bulge: I(a) = Ie exp(-b_n ((a/RE)^(1/NB) - 1)), a the elliptical
// radius along the major axis.
struct BulgeLaw {
  EllipseFrame frame;
  float axis_ratio;  // 1 - E
  float reff;
  float inv_n;  // 1/NB
  float bn;
  ExponentCut cut;
  std::atomic<long>* count;

  explicit BulgeLaw(const BulgeRecord& r, std::atomic<long>* counter = nullptr)
      : frame(r.pa, r.xcen, r.ycen),
        axis_ratio(1.0f - r.ell),
        reff(r.reff),
        inv_n(1.0f / r.nser),
        bn(r.bn),
        cut(r.sbeff),
        count(counter) {}

  // a / RE at (x, y), a the elliptical radius along the major axis.
  double radius_ratio(float x, float y) const {
    float xp, yp;
    frame.rotate(x, y, xp, yp);
    const float ys = yp / axis_ratio;
    const float a = std::sqrt(xp * xp + ys * ys);
    return static_cast<double>(a / reff);
  }
  // d = -b_n ((a/RE)^(1/NB) - 1) from the power (a/RE)^(1/NB).
  double exponent(double power) const { return -static_cast<double>(bn) * (power - 1.0); }

  // The brightness at (x, y), uncounted, with the C library's pow and exp.
  float value(float x, float y) const {
    return cut(exponent(std::pow(radius_ratio(x, y), static_cast<double>(inv_n))));
  }
  float operator()(float x, float y) const {
    if (count) count->fetch_add(1, std::memory_order_relaxed);
    return value(x, y);
  }

  // Brightness integrated over x from xlo to xhi at height y (cbulgf_).
  float row(float y, float xlo, float xhi) const {
    return romberg([&](float x) { return (*this)(x, y); }, xlo, xhi, kEpsXqromb);
  }
};

// Infinitely thin, transparent exponential disk, inclined by I and cut at
// rmax; its light is integrated across one-pixel strips along the minor axis.
struct DiskLaw {
  EllipseFrame frame;
  float scale;
  float rmax;
  double cos_i;
  ExponentCut cut;
  std::atomic<long>* count;

  explicit DiskLaw(const DiskRecord& r, std::atomic<long>* counter = nullptr)
      : frame(r.pa, r.xcen, r.ycen),
        scale(r.scale),
        rmax(r.rmax),
        cos_i(std::cos(static_cast<double>(r.incl))),
        cut(r.sbcen),
        count(counter) {}

  // d = -r/RD at the disk-plane point (xmaj, l), r its distance from the centre.
  float exponent(float xmaj, float l) const {
    const float r = std::sqrt(xmaj * xmaj + l * l);
    return -r / scale;
  }
  // Face-on brightness at the disk-plane point (xmaj, l) (expdik_).
  float face_on(float xmaj, float l) const {
    if (count) count->fetch_add(1, std::memory_order_relaxed);
    return cut(exponent(xmaj, l));
  }

  // The disk-plane strip [lmin, lmax] under the sky strip y' -+ 0.5 through
  // (x, y), at the major-axis coordinate xmaj of the point: the sky strip is
  // (y' -+ 0.5)/cos I in the disk plane, clipped to the truncation circle.
  // No light falls there when lmin = lmax (beyond the circle or the chord).
  // Without branches, so that a row of chords runs on the vector units
  // (brightness_batch.h): a lane without light computes on stand-ins.
  struct Chord {
    float xmaj, lmin, lmax;
  };
  Chord chord(float x, float y) const {
    float xp, yp;
    frame.rotate(x, y, xp, yp);
    const bool beyond = std::fabs(xp) > rmax;
    const float lend = std::sqrt(vecmath::select(beyond, 0.0f, rmax * rmax - xp * xp));
    const float hend = static_cast<float>(cos_i * lend);
    const bool dark = beyond | (std::fabs(yp) > hend);
    const float ys = vecmath::select(dark, 0.0f, yp);
    const float lmin = clamp_chord(static_cast<float>((ys - 0.5f) / cos_i), lend);
    const float lmax = clamp_chord(static_cast<float>((ys + 0.5f) / cos_i), lend);
    return {xp, vecmath::select(dark, 0.0f, lmin), vecmath::select(dark, 0.0f, lmax)};
  }

  // Light of the one-pixel strip along the minor axis centred on (x, y),
  // sampled at x along the major axis (dsbd_).
  float strip(float x, float y) const {
    const Chord c = chord(x, y);
    if (c.lmin == c.lmax) return 0.0f;
    return romberg([&](float l) { return face_on(c.xmaj, l); }, c.lmin, c.lmax, kEpsZqromb);
  }

  static float clamp_chord(float l, float lend) {
    l = vecmath::select(l > lend, lend, l);
    return vecmath::select(l < -lend, -lend, l);
  }
};

// b_n of the Sersic law, positive only for NB above 0.1636: in reals as the
// model takes it, or in double where NB may be any real.
template <class Real>
Real sersic_bn(Real nb) {
  return static_cast<Real>(1.9992f) * nb - static_cast<Real>(0.3271f);
}

// b_n and Ie of a drawn bulge:
// Ie = LTOT BT b_n^(2 NB) / (Gamma(2 NB) 2 pi NB e^b_n RE^2) / (1 - E).
inline void set_bulge_constants(const ModelParams& p, BulgeRecord& b) {
  if (!(p.e < 1.0f)) throw DomainError("E = %g: the bulge ellipticity must be below 1", {p.e});
  b.bn = sersic_bn(b.nser);
  if (!(b.bn > 0.0f)) {
    throw DomainError("NB = %g: the Sersic index must exceed 0.1636", {p.nb});
  }
  float two_n = 2.0f * b.nser;
  // By its IRAF name: the object modules link ln Gamma as the module lngamma.
  const double gamma = std::exp(static_cast<double>(lngamma_(&two_n)));
  const double ie = static_cast<double>(p.ltot * p.bt) *
                    std::pow(static_cast<double>(b.bn), static_cast<double>(two_n)) /
                    (gamma * kTwoPi * b.nser * std::exp(static_cast<double>(b.bn)) * b.reff * b.reff) / (1.0f - p.e);
  if (!(ie > 0.0 && ie < 3.0e38)) {
    throw DomainError("LTOT = %g, BT = %g, NB = %g: the bulge brightness must be a positive real",
                      {p.ltot, p.bt, p.nb});
  }
  b.sbeff = static_cast<float>(ie);
}

// ln of the bulge's brightness at its centre, Ie e^b_n, with RE in pixels of
// the mesh: the formula of set_bulge_constants in logarithms and double
// precision, so that it stays finite where the power, Gamma or the centre's
// brightness itself would overflow (large NB). Needs LTOT BT > 0, RE > 0,
// E < 1 and NB above 0.1636.
inline double bulge_log_peak(const ModelParams& p, float reff) {
  const double two_n = 2.0 * static_cast<double>(p.nb);
  return std::log(static_cast<double>(p.ltot) * static_cast<double>(p.bt)) +
         two_n * std::log(sersic_bn(static_cast<double>(p.nb))) - std::lgamma(two_n) -
         std::log(static_cast<double>(kTwoPi) * static_cast<double>(p.nb)) -
         2.0 * std::log(static_cast<double>(reff)) - std::log(1.0 - static_cast<double>(p.e));
}

// The disk's dimming cos(I)^C_ABS (I in radians), empty where it is no
// non-negative real below 3e38: a negative cosine (I = 90 degrees with the
// single-precision pi gives -4.37e-8) takes only an even exponent, a zero
// cosine only a positive one. Decided before the power is taken, which would
// trap (invalid operation, division by zero, overflow) where it is none.
inline std::optional<double> disk_dimming(float incl, float c_abs) {
  const double cosine = std::cos(static_cast<double>(incl));
  const double c = c_abs;
  if (c == 0.0) return 1.0;
  if (cosine == 0.0) return c > 0.0 ? std::optional<double>(0.0) : std::nullopt;
  if (cosine < 0.0 && std::trunc(c) != c) return std::nullopt;
  // e^700 is still a double: past it the power would overflow.
  if (c * std::log(std::fabs(cosine)) > 700.0) return std::nullopt;
  const double dimming = std::pow(cosine, c);
  if (!(dimming >= 0.0 && dimming < 3.0e38)) return std::nullopt;
  return dimming;
}

// I0 and rmax of a drawn disk: I0 = cos(I)^C_ABS (1 - BT) LTOT / (2 pi RD^2),
// rmax = RD (ln I0 - ln 1e-30), 0 for a disk without light.
inline void set_disk_constants(const ModelParams& p, float c_abs, DiskRecord& d) {
  const std::optional<double> dimming = disk_dimming(d.incl, c_abs);
  if (!dimming) {
    throw DomainError("I = %g: cos(I)^C_ABS is undefined or negative for C_ABS = %g", {p.incl, c_abs});
  }
  const double i0 = *dimming * (1.0f - p.bt) * p.ltot / (kTwoPi * d.scale * d.scale);
  if (!(i0 >= 0.0 && i0 < 3.0e38)) {
    throw DomainError("LTOT = %g, BT = %g: the disk light (1 - BT) LTOT must not be negative", {p.ltot, p.bt});
  }
  d.sbcen = static_cast<float>(i0);
  d.rmax = d.sbcen == 0.0f ? 0.0f
                           : static_cast<float>(d.scale * (std::log(static_cast<double>(d.sbcen)) -
                                                           std::log(static_cast<double>(1e-30f))));
}

// Radii below this many data pixels are drawn as a point source.
inline constexpr float kMinRadius = 0.2f;

// Whether a renderer whose pixels are `unit` data pixels across draws a bulge
// of radius RE (a disk of scale RD) rather than a point source.
inline bool drawn_radius(float radius, float unit) { return radius * unit >= kMinRadius * unit; }

// Half-widths, in data pixels, of the squares the core mesh draws and the
// outer mesh leaves out: the disk always, the bulge's integrated part.
inline constexpr long kDiskCore = 6;
inline constexpr long kDiskCoreDelta = 7;
inline constexpr long kBulgeCore = 2;
inline constexpr long kBulgeCoreDelta = 3;

// The model state of one rendering: the two records, which of bulge and disk
// are drawn, and the laws built from the records of those drawn.
struct ModelState {
  BulgeRecord bulge{};
  DiskRecord disk{};
  bool draw_bulge = false;
  bool draw_disk = false;
};

// Fills the records for a mesh whose pixels are `unit` data pixels across
// (1 outer, osamp core) with the centre at (xcen, ycen). The constants of a
// component are computed only when it is drawn: no law reads them otherwise.
// Throws DomainError for a drawn component outside the model's domain.
inline ModelState model_state(const ModelParams& p, float unit, float xcen, float ycen, float c_abs) {
  ModelState s;
  BulgeRecord& b = s.bulge;
  DiskRecord& d = s.disk;
  b.reff = p.re * unit;
  d.scale = p.rd * unit;
  b.nser = p.nb;
  b.ell = p.e;
  b.pa = position_angle(p.phib);
  d.pa = position_angle(p.phid);
  d.incl = radians(p.incl);
  b.xcen = d.xcen = xcen;
  b.ycen = d.ycen = ycen;
  s.draw_bulge = p.bt != 0.0f && drawn_radius(p.re, unit);
  s.draw_disk = p.bt != 1.0f && drawn_radius(p.rd, unit);
  if (s.draw_bulge) set_bulge_constants(p, b);
  if (s.draw_disk) set_disk_constants(p, c_abs, d);
  return s;
}

// What a renderer needs besides the parameters and its mesh.
struct RenderControls {
  long nbox;    // data width nx: sets the half-width (nbox - 1)/2 of the boxes
  long osamp;   // fine pixels per data pixel on the core mesh, at least 1
  bool delta;   // PSF type "delta": meshes scaled, not convolved
  float c_abs;  // exponent of the disk's cos(I) dimming
  Parallel* parallel = nullptr;  // threads for the pixels and rows, if any
};

// Half-width in fine pixels of the core's sampled bulge before the data box
// bounds it: a quarter of the core mesh, lowered to whole data pixels.
inline long bulge_reach(long ncore, long osamp) { return (ncore / 4) / osamp * osamp; }

// Laws over the records the renderers leave set, for the IRAF-convention
// integrands: the point's coordinates go through the records as well.
inline float record_bulge(float x) {
  dvbule_.xpt = x;
  return BulgeLaw(dvbule_)(x, dvbule_.ypt);
}
inline float record_disk_strip(float x) {
  disk_.xpt = x;
  const DiskLaw law(disk_);
  float ymin;
  law.frame.rotate(x, disk_.ypt, disk_.xmaj, ymin);
  return law.strip(x, disk_.ypt);
}
inline float record_disk_face_on(float l) { return DiskLaw(disk_).face_on(disk_.xmaj, l); }
inline void store_records(const ModelState& s) {
  dvbule_ = s.bulge;
  disk_ = s.disk;
}

// The rows j in jlo..jhi of an n x n mesh, each as its pixels i in ilo..ihi,
// clipped to 1..n: f(y, x, pixels) with the row's centre y = j, the pixels'
// centres x[k] = i and the pixels themselves. Rows are independent parts:
// with `parallel` they run side by side.
template <class F>
void walk_rows(std::span<float> mesh, long n, long ilo, long ihi, long jlo, long jhi, Parallel* parallel, F&& f) {
  ilo = std::max(ilo, 1L);
  jlo = std::max(jlo, 1L);
  ihi = std::min(ihi, n);
  jhi = std::min(jhi, n);
  if (ihi < ilo || jhi < jlo) return;
  const auto width = static_cast<std::size_t>(ihi - ilo + 1);
  std::vector<float> x(width);
  for (std::size_t k = 0; k < width; ++k) x[k] = static_cast<float>(ilo + static_cast<long>(k));
  for_each(parallel, jhi - jlo + 1, [&](long r) {
    const long j = jlo + r;
    f(static_cast<float>(j), std::span<const float>(x), mesh.subspan(static_cast<std::size_t>((j - 1) * n + ilo - 1), width));
  });
}

// True for the IRAF (16-bit, 0-terminated) string "delta": the PSF type
// whose meshes are scaled instead of convolved.
inline bool is_delta(const short* psftype) {
  for (const char* c = "delta"; *c; ++c, ++psftype) {
    if (*psftype != *c) return false;
  }
  return *psftype == 0;
}

}  // namespace c2d
