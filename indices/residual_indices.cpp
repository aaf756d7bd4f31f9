#include "indices/residual_indices.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "indices/box_median.h"

namespace c2d {
namespace {

// The three box medians of a pixel: of in - DB, of res + mirror res and of
// res - mirror res, each over the box's members.
struct Medians {
  float light, sum, diff;
};

// The same three values of one pixel, a lane each for the box medians.
struct alignas(16) Values {
  float light, sum, diff, unused;
};

// Pixel classes: a good pair; a background pair (0 or -1 at the pixel and
// its mirror), which is always a good pair too.
enum Class : std::uint8_t { kGood = 1, kBackground = 2 };

// The pixel values the indices read, in scan order, and the pixel classes.
struct Pixels {
  const IndexFrame& f;
  std::vector<float> radius;  // from the centre, in double, rounded to a real
  std::vector<Values> values;
  std::vector<std::uint8_t> classes;
  PixelBits background_pairs;

  explicit Pixels(const IndexFrame& frame)
      : f(frame),
        radius(f.in.size()),
        values(f.in.size()),
        classes(f.in.size()),
        background_pairs(f.in.size(), [&](std::size_t s) { return f.background_pair(s); }) {
    for (long i = 1; i <= f.nx; ++i) {
      for (long j = 1; j <= f.ny; ++j) {
        const std::size_t s = f.at(i, j);
        const long dx = i - f.xc, dy = j - f.yc;
        radius[s] = static_cast<float>(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
        values[s] = {f.in[s] - f.sky, f.res[s] + f.rres[s], f.res[s] - f.rres[s], 0.0f};
        classes[s] = static_cast<std::uint8_t>((f.good_pair(s) ? kGood : 0) | (f.background_pair(s) ? kBackground : 0));
      }
    }
  }

  bool good(std::size_t s) const { return classes[s] & kGood; }
  bool background(std::size_t s) const { return classes[s] & kBackground; }

  // Medians over the members of the box of half-width `half` about (i, j):
  // the pixels of the box inside the frame of class `member`. `alike` tells
  // whether the box holds no good pair that is not a background pair, so
  // that its medians are the same for both classes.
  Medians box_medians(long i, long j, long half, Class member, bool& alike) const {
    BoxLists lists;
    alike = true;
    for (long x = std::max(i - half, 1L); x <= std::min(i + half, f.nx); ++x) {
      for (long y = std::max(j - half, 1L); y <= std::min(j + half, f.ny); ++y) {
        const std::size_t s = f.at(x, y);
        if (classes[s] == kGood) alike = false;
        if (classes[s] & member) lists.add(&values[s].light);
      }
    }
    const std::array<float, 3> m = lists.medians();
    return {m[0], m[1], m[2]};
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

// The box medians of one box size: of the good pairs the largest aperture
// reaches, all computed at the start, and the halves that the background
// sums take of the background pixels. Those are set at the start too where
// the box holds no good pair that is not a background pair (its members are
// then the same for both classes), the others when the pixel is first drawn.
class BoxMedians {
 public:
  explicit BoxMedians(const Pixels& px) : px_(px), good_(px.f.in.size()), halves_(good_.size()) {}

  void compute(long half, float largest) {
    const IndexFrame& f = px_.f;
    half_ = half;
    std::fill(halves_.begin(), halves_.end(), Half{kUnknown, kUnknown});
    const Window all = window(f, static_cast<double>(largest) + 0.5);
    for (long i = all.i0; i <= all.i1; ++i) {
      for (long j = all.j0; j <= all.j1; ++j) {
        const std::size_t s = f.at(i, j);
        if (!px_.good(s) || aperture_weight(px_.radius[s], largest) == 0.0f) continue;
        bool alike = true;  // a box of one pixel holds the same member for both classes
        if (half == 0) {
          const Values& v = px_.values[s];
          good_[s] = {v.light, v.sum, v.diff};
        } else {
          good_[s] = px_.box_medians(i, j, half, kGood, alike);
        }
        if (alike && px_.background(s)) halves_[s] = halves_of(good_[s]);
      }
    }
  }

  const Medians& good(std::size_t s) const { return good_[s]; }

  // cpossm and cnegsm over the drawn pixels, in the order drawn. The draws
  // land anywhere in the frame: the pixels' values are fetched ahead of use.
  void add_background(const std::vector<std::size_t>& drawn, float& cpossm, float& cnegsm) {
    constexpr std::size_t kAhead = 32;
    for (std::size_t d = 0; d < drawn.size(); ++d) {
      if (d + kAhead < drawn.size()) __builtin_prefetch(&halves_[drawn[d + kAhead]]);
      const std::size_t s = drawn[d];
      Half& h = halves_[s];
      if (h.sum == kUnknown) {
        bool alike;
        h = halves_of(px_.box_medians(px_.f.column(s), px_.f.row(s), half_, kBackground, alike));
      }
      cpossm += h.sum;
      cnegsm += h.diff;
    }
  }

 private:
  // Half the absolute medians of res + mirror res and res - mirror res.
  struct Half {
    float sum, diff;
  };
  static constexpr float kUnknown = -1.0f;  // halves of absolute values are never negative

  static Half halves_of(const Medians& m) { return {0.5f * std::fabs(m.sum), 0.5f * std::fabs(m.diff)}; }

  const Pixels& px_;
  std::vector<Medians> good_;
  std::vector<Half> halves_;
  long half_ = 0;
};

// RT and RA of every box size and aperture. A pixel's medians do not depend
// on the aperture: they are computed once per box size.
void apertures(const Pixels& px, float rhalf, const BackgroundDraw& draw, long& seed, ResidualIndices& out) {
  const IndexFrame& f = px.f;
  BoxMedians medians(px);
  std::vector<std::size_t> drawn;
  for (int b = 0; b < kBoxSizes; ++b) {
    medians.compute(kBoxSize[b] / 2, static_cast<float>(kApertures) * rhalf);
    for (int k = 0; k < kApertures; ++k) {
      const float radius = static_cast<float>(k + 1) * rhalf;
      float sumim = 0.0f, possum = 0.0f, negsum = 0.0f, schara = 0.0f;
      const Window win = window(f, static_cast<double>(radius) + 0.5);
      for (long i = win.i0; i <= win.i1; ++i) {
        for (long j = win.j0; j <= win.j1; ++j) {
          const std::size_t s = f.at(i, j);
          if (!px.good(s)) continue;
          const float w = aperture_weight(px.radius[s], radius);
          if (w == 0.0f) continue;
          const Medians& m = medians.good(s);
          sumim += w * m.light;
          possum += (0.5f * w) * std::fabs(m.sum);
          negsum += (0.5f * w) * std::fabs(m.diff);
          schara += w;
        }
      }
      // As many background pixels as the weight rounded up, each counted once.
      const auto needed = static_cast<long>(std::ceil(static_cast<double>(schara)));
      const bool complete = draw.take_into(px.background_pairs, needed, seed, drawn);
      float cpossm = 0.0f, cnegsm = 0.0f;
      medians.add_background(drawn, cpossm, cnegsm);
      out.rt[b][k] = complete ? ratio_or_missing(possum - cpossm, sumim) : kMissing;
      out.ra[b][k] = complete ? ratio_or_missing(negsum - cnegsm, sumim) : kMissing;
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
  // Bit t: the residual is above its mirror's by at least threshold t.
  std::vector<std::uint8_t> above(f.in.size());
  for (std::size_t s = 0; s < f.in.size(); ++s) {
    if (!(f.res[s] > f.rres[s])) continue;
    for (int t = 0; t < kThresholds; ++t) {
      if (static_cast<double>(px.values[s].diff) >= threshold[t]) above[s] |= static_cast<std::uint8_t>(1 << t);
    }
  }
  auto exceeds = [&](std::size_t s, int t) { return (above[s] >> t) & 1; };

  std::array<float, kThresholds> bkgaz{};
  float bkgaza = 0.0f;
  for (std::size_t s = 0; s < f.in.size(); ++s) {
    if (!px.background(s)) continue;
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
        if (!px.good(s)) continue;
        const float w = annulus_weight(px.radius[s], rhalf, rout);
        if (w == 0.0f) continue;
        for (int t = 0; above[s] && t < kThresholds; ++t) {
          if (exceeds(s, t)) rawaz[t] += w * f.res[s];
        }
        sumim += w * px.values[s].light;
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
    sumim += w * px.values[s].light;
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
