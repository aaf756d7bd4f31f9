// An independent rendering of the bulge-plus-disk model onto the data frame,
// for tests: double precision, analytic normalisations (std::tgamma), the
// orientation taken from its definition (PHI = 0 along +y, 90 along +x) and
// plain midpoint sums in place of Romberg. It knows the model's definition,
// not the renderers' code: which data pixels the fine mesh draws and how
// (integrated or sampled fine pixels, disk strips), by their data-pixel
// offsets from the centre.
#pragma once

#include <cmath>
#include <numbers>
#include <vector>

#include "engine/paramtable.h"

namespace c2d_test {

struct Galaxy {
  double ltot, bt, re, e, phib, rd, incl, phid, nb;
};

inline c2d::ParamTable table_of(const Galaxy& g, double dx = 0.0, double dy = 0.0, double db = 0.0) {
  c2d::ParamTable t{};
  const double v[c2d::kLines] = {g.ltot, g.bt, g.re, g.e, g.phib, g.rd, g.incl, g.phid, dx, dy, db, g.nb};
  for (int line = 1; line <= c2d::kLines; ++line) t[c2d::at(line, c2d::VALUE)] = static_cast<float>(v[line - 1]);
  return t;
}

// Major-axis and minor-axis coordinates of (dx, dy) for a position angle PHI
// in degrees: the major axis points along (sin PHI, cos PHI).
inline void axes(double phi, double dx, double dy, double& xmaj, double& ymin) {
  const double p = phi * std::numbers::pi / 180.0;
  xmaj = dx * std::sin(p) + dy * std::cos(p);
  ymin = -dx * std::cos(p) + dy * std::sin(p);
}

// Sersic bulge of total light BT LTOT, lengths in units of 1/unit data pixels.
inline double bulge_sb(const Galaxy& g, double unit, double dx, double dy) {
  const double re = g.re * unit;
  const double b = 1.9992 * g.nb - 0.3271;
  const double light = 2.0 * std::numbers::pi * g.nb * std::exp(b) * std::pow(b, -2.0 * g.nb) *
                       std::tgamma(2.0 * g.nb) * re * re * (1.0 - g.e);
  double xm, ym;
  axes(g.phib, dx, dy, xm, ym);
  const double a = std::hypot(xm, ym / (1.0 - g.e));
  return g.bt * g.ltot / light * std::exp(-b * (std::pow(a / re, 1.0 / g.nb) - 1.0));
}

inline double bulge_pixel_integral(const Galaxy& g, double unit, double dx, double dy, int sub) {
  double sum = 0.0;
  for (int a = 0; a < sub; ++a) {
    for (int b = 0; b < sub; ++b) sum += bulge_sb(g, unit, dx - 0.5 + (a + 0.5) / sub, dy - 0.5 + (b + 0.5) / sub);
  }
  return sum / (sub * sub);
}

// Light of the inclined thin disk (cos(I)^C_ABS dimmed) in the sky strip of
// width 1 along the minor axis at (dx, dy): the disk-plane integral of
// I0 exp(-r/RD) over l from (y' - 1/2)/cos I to (y' + 1/2)/cos I.
inline double disk_strip(const Galaxy& g, double c_abs, double unit, double dx, double dy) {
  const double rd = g.rd * unit;
  const double ci = std::cos(g.incl * std::numbers::pi / 180.0);
  const double i0 = std::pow(ci, c_abs) * (1.0 - g.bt) * g.ltot / (2.0 * std::numbers::pi * rd * rd);
  double xm, ym;
  axes(g.phid, dx, dy, xm, ym);
  const double l0 = (ym - 0.5) / ci, l1 = (ym + 0.5) / ci;
  const int steps = 256;
  double sum = 0.0;
  for (int k = 0; k < steps; ++k) {
    const double l = l0 + (k + 0.5) * (l1 - l0) / steps;
    sum += std::exp(-std::hypot(xm, l) / rd);
  }
  return i0 * sum * (l1 - l0) / steps;
}

// What the model puts on data pixel (k, l) from the centre, before the PSF.
// Within the half-widths (in data pixels) the data pixel is its osamp x osamp
// block of fine pixels (block k: fine offsets k osamp - (osamp-1)/2 onward):
// the bulge sampled at fine centres, or integrated over fine pixels within
// `integrated`; the disk as fine strips. Elsewhere data-pixel samples/strips.
struct Holes {
  long bulge, integrated, disk;
};

inline double frame_pixel(const Galaxy& g, double c_abs, long osamp, const Holes& holes, long k, long l) {
  const double u = static_cast<double>(osamp);
  const long hm = (osamp - 1) / 2;
  auto in = [](long k, long l, long r) { return std::labs(k) <= r && std::labs(l) <= r; };
  double v = 0.0;
  for (long a = 0; a < osamp; ++a) {
    for (long b = 0; b < osamp; ++b) {
      const double p = static_cast<double>(k * osamp - hm + a);
      const double q = static_cast<double>(l * osamp - hm + b);
      if (g.bt != 0.0 && in(k, l, holes.bulge)) {
        v += in(k, l, holes.integrated) ? bulge_pixel_integral(g, u, p, q, 32) : bulge_sb(g, u, p, q);
      }
      if (g.bt != 1.0 && in(k, l, holes.disk)) v += disk_strip(g, c_abs, u, p, q);
    }
  }
  if (g.bt != 0.0 && !in(k, l, holes.bulge)) v += bulge_sb(g, 1.0, k, l);
  if (g.bt != 1.0 && !in(k, l, holes.disk)) v += disk_strip(g, c_abs, 1.0, k, l);
  return v;
}

}  // namespace c2d_test
