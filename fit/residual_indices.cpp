#include "fit/residual_indices.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace c2d {
namespace {

// The three box medians of a pixel: of in - DB, of res + mirror res and of
// res - mirror res, each over the box's members.
struct Medians {
  float light, sum, diff;
};

// The median of n > 0 values (scrambled): the middle one for odd n, the mean
// of the two middle ones for even n. The values are those of the sorted
// list, so a selection serves as well as a sort.
float median(float* v, int n) {
  if (n == 1) return v[0];
  const int mid = n / 2;
  std::nth_element(v, v + mid, v + n);
  if (n % 2 == 1) return v[mid];
  const float below = *std::max_element(v, v + mid);
  return (below + v[mid]) * 0.5f;
}

// The pixel values the indices read, in scan order, and the pixel classes.
struct Pixels {
  const IndexFrame& f;
  std::vector<float> radius;  // from the centre, in double, rounded to a real
  std::vector<float> light;   // in - DB
  std::vector<float> sum;     // res + mirror res
  std::vector<float> diff;    // res - mirror res
  std::vector<std::uint8_t> good, background;

  explicit Pixels(const IndexFrame& frame) : f(frame) {
    const std::size_t n = f.in.size();
    radius.resize(n);
    light.resize(n);
    sum.resize(n);
    diff.resize(n);
    good.resize(n);
    background.resize(n);
    for (long i = 1; i <= f.nx; ++i) {
      for (long j = 1; j <= f.ny; ++j) {
        const std::size_t s = f.at(i, j);
        const long dx = i - f.xc, dy = j - f.yc;
        radius[s] = static_cast<float>(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
        light[s] = f.in[s] - f.sky;
        sum[s] = f.res[s] + f.rres[s];
        diff[s] = f.res[s] - f.rres[s];
        good[s] = f.good_pair(s);
        background[s] = f.background_pair(s);
      }
    }
  }

  // Medians over the members of the box of half-width `half` about (i, j):
  // the pixels of the box inside the frame whose `member` flag is set.
  Medians box_medians(long i, long j, long half, const std::vector<std::uint8_t>& member) const {
    constexpr int kMaxMembers = 25;
    float a[kMaxMembers], b[kMaxMembers], c[kMaxMembers];
    int n = 0;
    for (long x = std::max(i - half, 1L); x <= std::min(i + half, f.nx); ++x) {
      for (long y = std::max(j - half, 1L); y <= std::min(j + half, f.ny); ++y) {
        const std::size_t s = f.at(x, y);
        if (!member[s]) continue;
        a[n] = light[s];
        b[n] = sum[s];
        c[n] = diff[s];
        ++n;
      }
    }
    return {median(a, n), median(b, n), median(c, n)};
  }
};

// The columns and rows of the pixels closer to the centre than `reach`
// (a bound on r), clipped to the frame.
struct Window {
  long i0, i1, j0, j1;
};

Window window(const IndexFrame& f, double reach) {
  // A pixel's r is at least its column's (and row's) distance from the centre.
  const auto d = static_cast<long>(std::min(std::floor(reach), static_cast<double>(f.nx + f.ny)));
  return {std::max(f.xc - d, 1L), std::min(f.xc + d, f.nx), std::max(f.yc - d, 1L), std::min(f.yc + d, f.ny)};
}

// Weights: the share of a pixel at distance r counted in a region. Radii
// are reals; the differences are taken in double and rounded to a real.
float aperture_weight(float r, float radius) {
  const double rd = r, edge = radius;
  if (rd <= edge - 0.5) return 1.0f;
  if (rd < edge + 0.5) return static_cast<float>(edge + 0.5 - rd);
  return 0.0f;
}

// The annulus from rhalf to rout: inside, 1; across the outer edge, the
// aperture's ramp; just outside rhalf, a ramp from 0.5 up; later rules win.
float annulus_weight(float r, float rhalf, float rout) {
  const double rd = r, inner = rhalf, outer = rout;
  float w = 0.0f;
  if (inner < rd && rd <= outer - 0.5) w = 1.0f;
  if (outer - 0.5 < rd && rd < outer + 0.5) w = static_cast<float>(outer + 0.5 - rd);
  if (inner < rd && rd < inner + 0.5) w = static_cast<float>(rd - inner + 0.5);
  return w;
}

float outer_weight(float r, float rhalf) {
  const double rd = r, inner = rhalf;
  if (rd <= inner) return 0.0f;
  if (rd < inner + 0.5) return static_cast<float>(rd - inner + 0.5);
  return 1.0f;
}

float ratio_or_missing(float num, float den) { return den == 0.0f ? kMissing : num / den; }

// RT and RA of every box size and aperture. A pixel's medians do not depend
// on the aperture: they are computed once per box size for every good pair
// the largest aperture reaches, and once for a drawn background pixel.
void apertures(const Pixels& px, float rhalf, const BackgroundDraw& draw, long& seed, ResidualIndices& out) {
  const IndexFrame& f = px.f;
  const std::size_t n = f.in.size();
  std::vector<Medians> good_medians(n), background_medians(n);
  std::vector<std::uint8_t> known(n);
  const float largest = static_cast<float>(kApertures) * rhalf;
  for (int b = 0; b < kBoxSizes; ++b) {
    const long half = kBoxSize[b] / 2;
    const Window all = window(f, static_cast<double>(largest) + 0.5);
    for (long i = all.i0; i <= all.i1; ++i) {
      for (long j = all.j0; j <= all.j1; ++j) {
        const std::size_t s = f.at(i, j);
        if (px.good[s] && aperture_weight(px.radius[s], largest) > 0.0f) {
          good_medians[s] = px.box_medians(i, j, half, px.good);
        }
      }
    }
    std::fill(known.begin(), known.end(), 0);

    for (int k = 0; k < kApertures; ++k) {
      const float radius = static_cast<float>(k + 1) * rhalf;
      float sumim = 0.0f, possum = 0.0f, negsum = 0.0f, schara = 0.0f;
      const Window win = window(f, static_cast<double>(radius) + 0.5);
      for (long i = win.i0; i <= win.i1; ++i) {
        for (long j = win.j0; j <= win.j1; ++j) {
          const std::size_t s = f.at(i, j);
          if (!px.good[s]) continue;
          const float w = aperture_weight(px.radius[s], radius);
          if (w == 0.0f) continue;
          const Medians& m = good_medians[s];
          sumim += w * m.light;
          possum += (0.5f * w) * std::fabs(m.sum);
          negsum += (0.5f * w) * std::fabs(m.diff);
          schara += w;
        }
      }
      float cpossm = 0.0f, cnegsm = 0.0f;
      const auto needed = static_cast<long>(std::ceil(static_cast<double>(schara)));
      const bool drawn = draw.take(needed, seed, [&](std::size_t s) {
        if (!px.background[s]) return false;
        if (!known[s]) {
          background_medians[s] = px.box_medians(f.column(s), f.row(s), half, px.background);
          known[s] = 1;
        }
        cpossm += 0.5f * std::fabs(background_medians[s].sum);
        cnegsm += 0.5f * std::fabs(background_medians[s].diff);
        return true;
      });
      out.rt[b][k] = drawn ? ratio_or_missing(possum - cpossm, sumim) : kMissing;
      out.ra[b][k] = drawn ? ratio_or_missing(negsum - cnegsm, sumim) : kMissing;
    }
  }
}

// AZ2, AZ3, AZ5 of the nine annuli. The background's sums are the same for
// every annulus and are taken once.
void annuli(const Pixels& px, float rhalf, ResidualIndices& out) {
  const IndexFrame& f = px.f;
  std::array<double, kThresholds> threshold;
  for (int t = 0; t < kThresholds; ++t) {
    threshold[t] = std::sqrt(2.0) * static_cast<double>(kThresholdSigmas[t]) * static_cast<double>(f.sigma);
  }
  // A residual above its mirror's by at least the threshold.
  auto exceeds = [&](std::size_t s, int t) {
    return f.res[s] > f.rres[s] && static_cast<double>(px.diff[s]) >= threshold[t];
  };

  std::array<float, kThresholds> bkgaz{};
  float bkgaza = 0.0f;
  for (std::size_t s = 0; s < f.in.size(); ++s) {
    if (!px.background[s]) continue;
    for (int t = 0; t < kThresholds; ++t) {
      if (exceeds(s, t)) bkgaz[t] += f.res[s];
    }
    bkgaza += 1.0f;
  }

  for (int k = 0; k < kAnnuli; ++k) {
    const float rout = static_cast<float>(k + 2) * rhalf;
    std::array<float, kThresholds> rawaz{};
    float sumim = 0.0f, rawaza = 0.0f;
    const Window win = window(f, static_cast<double>(rout) + 0.5);
    for (long i = win.i0; i <= win.i1; ++i) {
      for (long j = win.j0; j <= win.j1; ++j) {
        const std::size_t s = f.at(i, j);
        if (!px.good[s]) continue;
        const float w = annulus_weight(px.radius[s], rhalf, rout);
        if (w == 0.0f) continue;
        for (int t = 0; t < kThresholds; ++t) {
          if (exceeds(s, t)) rawaz[t] += w * f.res[s];
        }
        sumim += w * px.light[s];
        rawaza += w;
      }
    }
    for (int t = 0; t < kThresholds; ++t) {
      out.az[t][k] = ratio_or_missing(rawaz[t] - (rawaza / bkgaza) * bkgaz[t], sumim);
    }
  }
}

// DZ over the whole frame: the galaxy's pixels outside rhalf, and the
// residual of those whose mirror is not the galaxy's.
float outer_residual(const Pixels& px, float rhalf) {
  const IndexFrame& f = px.f;
  float sumim = 0.0f, dz = 0.0f;
  for (std::size_t s = 0; s < f.in.size(); ++s) {
    if (!f.target(s)) continue;
    const float w = outer_weight(px.radius[s], rhalf);
    sumim += w * px.light[s];
    if (f.rmask[s] != f.galaxy) dz += w * f.res[s];
  }
  return ratio_or_missing(dz, sumim);
}

}  // namespace

ResidualIndices missing_residual_indices() {
  ResidualIndices out;
  for (auto& line : out.rt) line.fill(kMissing);
  for (auto& line : out.ra) line.fill(kMissing);
  for (auto& line : out.az) line.fill(kMissing);
  out.dz = kMissing;
  return out;
}

ResidualIndices residual_indices(const IndexFrame& frame, float rhalf, const BackgroundDraw& draw, long& seed) {
  const Pixels px(frame);
  ResidualIndices out;
  apertures(px, rhalf, draw, seed, out);
  annuli(px, rhalf, out);
  out.dz = outer_residual(px, rhalf);
  return out;
}

}  // namespace c2d
