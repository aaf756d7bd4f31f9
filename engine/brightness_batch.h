// The brightness laws of brightness.h at many points at once, and the
// renderers' integrals built on them with their points in batches
// (romberg_each), so that exp and log run on vectors (engine/vecmath.h).
//
// Every result equals, bit for bit, what the law gives point by point with
// the C library's pow and exp (BulgeLaw::value, DiskLaw::face_on): a kernel
// computes each point with vecmath and a bound on how far its double values
// (the exponent d and the brightness) can lie from the library's; where the
// real that either rounds to could differ within that bound, the law computes
// the point again. Over the points of a default fit's models that is about
// one in 10^5 (tests/engine/brightness_batch_test.cpp).
//
// The translation units that call these are compiled with vectorisation on
// and math errno off (C2D_VECTORIZE_OPTIONS); other flags give the same
// results, more slowly.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "engine/brightness.h"
#include "engine/romberg.h"
#include "engine/vecmath.h"

namespace c2d {
namespace batch_detail {

// One lane of ExponentCut for a d within d_error of the library's value:
// writes the brightness; true when the law must compute the lane again (the
// library's d or exp could round to another real, or d is out of range).
// Every lane computes every value, so none may trap: a lane whose value is
// not used computes on a harmless stand-in.
inline bool cut_lane(const ExponentCut& cut, double d, double d_error, float& out) {
  // More than 2 below the cut, d is below it whatever its last bits: 0.
  const bool dead = d < cut.cut - 2.0;
  const bool wild = !(d < 1.0e30);  // b_n beyond any fitted index: the law's case
  const double dc = vecmath::select(dead | wild, 0.0, d);
  const bool d_exact = static_cast<float>(dc - d_error) == static_cast<float>(dc + d_error);
  const float dr = static_cast<float>(dc);
  const bool live = !(dead | wild) & !(dr < cut.cut);
  const float t = static_cast<float>(cut.ln_peak + static_cast<double>(vecmath::select(live, dr, 0.0f)));
  bool e_unsure;
  const float e = vecmath::exp_real(static_cast<double>(t), e_unsure);
  out = vecmath::select(live, e, 0.0f);
  return wild | (!dead & !d_exact) | (live & e_unsure);
}

C2D_VECTOR_CLONES inline void bulge_lanes(const BulgeLaw law, const float* x, const float* y, float* out,
                                          std::uint8_t* redo, std::size_t n) {
  const double inv_n = law.inv_n;
  const double bn = law.bn;
  for (std::size_t i = 0; i < n; ++i) {
    const double q = law.radius_ratio(x[i], y[i]);
    // The cusp: pow(0, 1/NB) = 0, as the library gives it.
    const bool cusp = q == 0.0;
    const double l = inv_n * vecmath::log(vecmath::select(cusp, 1.0, q));
    const double power = vecmath::select(cusp, 0.0, vecmath::exp(l));
    const double d = law.exponent(power);
    // power = e^l with l off by 1.6 ulp of log and the product's rounding,
    // exp's own 1.6 ulp and pow's 0.52 ulp: |power - pow| < 2^-50 (|l| + 1)
    // power; d adds two roundings of |d|. The bound is 32 times that.
    const double d_error = 0x1p-45 * (bn * power * (std::fabs(l) + 1.0) + std::fabs(d));
    redo[i] = cut_lane(law.cut, d, d_error, out[i]);
  }
}

// The disk's d is a real, exact in every lane.
C2D_VECTOR_CLONES inline void face_on_lanes(const DiskLaw law, const float* xmaj, const float* l, float* out,
                                            std::uint8_t* redo, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    redo[i] = cut_lane(law.cut, static_cast<double>(law.exponent(xmaj[i], l[i])), 0.0, out[i]);
  }
}

// The chords of the strips centred on (x[i], y).
C2D_VECTOR_CLONES inline void chord_lanes(const DiskLaw law, const float* x, float y, float* xmaj, float* lmin,
                                          float* lmax, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const DiskLaw::Chord c = law.chord(x[i], y);
    xmaj[i] = c.xmaj;
    lmin[i] = c.lmin;
    lmax[i] = c.lmax;
  }
}

// out[i] = exact(a[i], b[i]) for every i: the kernel `lanes` over chunks of
// kRombergBatch points, then `exact` again at the points it flags; without
// vector kernels, `exact` at every point. The law counts them all.
template <class Law, class Exact>
void evaluate(const Law& law, void (*lanes)(Law, const float*, const float*, float*, std::uint8_t*, std::size_t),
              Exact&& exact, std::span<const float> a, std::span<const float> b, std::span<float> out) {
  const std::size_t n = a.size();
  if (law.count) law.count->fetch_add(static_cast<long>(n), std::memory_order_relaxed);
  if (!vecmath::vector_units()) {
    for (std::size_t i = 0; i < n; ++i) out[i] = exact(a[i], b[i]);
    return;
  }
  std::uint8_t redo[kRombergBatch];
  for (std::size_t first = 0; first < n; first += kRombergBatch) {
    const std::size_t m = std::min(kRombergBatch, n - first);
    lanes(law, &a[first], &b[first], &out[first], redo, m);
    // Flags are rare: find them a word at a time.
    for (std::size_t i = 0; i < m; ++i) {
      const void* flagged = std::memchr(redo + i, 1, m - i);
      if (flagged == nullptr) break;
      i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(flagged) - redo);
      out[first + i] = exact(a[first + i], b[first + i]);
    }
  }
}

}  // namespace batch_detail

// out[i] = law(x[i], y[i]) for every i.
inline void bulge_batch(const BulgeLaw& law, std::span<const float> x, std::span<const float> y,
                        std::span<float> out) {
  batch_detail::evaluate(law, batch_detail::bulge_lanes, [&](float xi, float yi) { return law.value(xi, yi); },
                         x, y, out);
}

// out[i] = law.face_on(xmaj[i], l[i]) for every i.
inline void face_on_batch(const DiskLaw& law, std::span<const float> xmaj, std::span<const float> l,
                          std::span<float> out) {
  batch_detail::evaluate(law, batch_detail::face_on_lanes,
                         [&](float xm, float li) { return law.cut(law.exponent(xm, li)); }, xmaj, l, out);
}

// The bulge brightness integrated over the unit square with lower corner
// (xlo, ylo): Romberg over y (1e-5) of Romberg over x (1e-3), the integral
// cbulgf_ and qromb_ make, with the rows of each batch of heights run side
// by side.
inline float pixel_light(const BulgeLaw& law, float xlo, float ylo) {
  const float xhi = xlo + 1.0f;
  RombergTask pixel{ylo, ylo + 1.0f, 0.0f, 0.0f};
  romberg_each({&pixel, 1}, kEpsQromb, [&](std::span<const float>, std::span<const float> ys, std::span<float> rows) {
    std::array<RombergTask, kRombergBatch> row;
    for (std::size_t i = 0; i < ys.size(); ++i) row[i] = {xlo, xhi, ys[i], 0.0f};
    romberg_each(std::span(row.data(), ys.size()), kEpsXqromb,
                 [&](std::span<const float> heights, std::span<const float> xs, std::span<float> values) {
                   bulge_batch(law, xs, heights, values);
                 });
    for (std::size_t i = 0; i < ys.size(); ++i) rows[i] = row[i].value;
  });
  return pixel.value;
}

// out[i] = law.strip(x[i], y) for every i: the strips of a mesh row,
// integrated side by side.
inline void strips(const DiskLaw& law, std::span<const float> x, float y, std::span<float> out) {
  const std::size_t n = x.size();
  std::vector<float> xmaj(n), lmin(n), lmax(n);
  batch_detail::chord_lanes(law, x.data(), y, xmaj.data(), lmin.data(), lmax.data(), n);
  std::vector<RombergTask> tasks;
  std::vector<std::size_t> lit;
  tasks.reserve(n);
  lit.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = 0.0f;
    if (lmin[i] == lmax[i]) continue;
    tasks.push_back({lmin[i], lmax[i], xmaj[i], 0.0f});
    lit.push_back(i);
  }
  romberg_each(std::span(tasks), kEpsZqromb,
               [&](std::span<const float> xmaj, std::span<const float> ls, std::span<float> values) {
                 face_on_batch(law, xmaj, ls, values);
               });
  for (std::size_t t = 0; t < tasks.size(); ++t) out[lit[t]] = tasks[t].value;
}

// The pixels of a mesh row that a pass draws: their centres (from x, where
// drawn(x[k])) and their places in the row.
struct DrawnPixels {
  std::vector<float> x;
  std::vector<std::size_t> at;
  template <class Drawn>
  DrawnPixels(std::span<const float> row_x, Drawn&& drawn) {
    x.reserve(row_x.size());
    at.reserve(row_x.size());
    for (std::size_t k = 0; k < row_x.size(); ++k) {
      if (!drawn(row_x[k])) continue;
      x.push_back(row_x[k]);
      at.push_back(k);
    }
  }
};

// row[k] = law(x[k], y) for the pixels of a mesh row where drawn(x[k]);
// the others keep their value.
template <class Drawn>
void sample_row(const BulgeLaw& law, std::span<const float> x, float y, std::span<float> row, Drawn&& drawn) {
  const DrawnPixels p(x, drawn);
  const std::vector<float> ys(p.x.size(), y);
  std::vector<float> values(p.x.size());
  bulge_batch(law, p.x, ys, values);
  for (std::size_t t = 0; t < p.at.size(); ++t) row[p.at[t]] = values[t];
}

// row[k] += law.strip(x[k], y) for the pixels of a mesh row where drawn(x[k]).
template <class Drawn>
void add_strips(const DiskLaw& law, std::span<const float> x, float y, std::span<float> row, Drawn&& drawn) {
  const DrawnPixels p(x, drawn);
  std::vector<float> light(p.x.size());
  strips(law, p.x, y, light);
  for (std::size_t t = 0; t < p.at.size(); ++t) row[p.at[t]] += light[t];
}

}  // namespace c2d
