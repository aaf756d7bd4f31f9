#include "indices/concentration.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace c2d {
namespace {

// The moments of a galaxy without light among its bright pixels.
constexpr float kNoMoments = -99999.99f;

// A bright target pixel: at least DB + 1.5 sigma, the threshold in double.
bool bright(const IndexFrame& f, std::size_t s) {
  return f.target(s) && static_cast<double>(f.in[s]) >= 1.5 * static_cast<double>(f.sigma) + static_cast<double>(f.sky);
}

float form_at(const IndexFrame& f, const Moments& m, long i, long j) {
  return ellipse_form(i - f.xc, j - f.yc, m.xx, m.yy, m.xy);
}

// What the four passes share.
struct Measured {
  float inner[kPasses] = {};  // light inside the inner ellipse of each pass
  float outer = 0.0f;         // light inside the outer ellipse
  float bright_light = 0.0f;  // light of the bright target pixels
  float asymmetry = 0.0f;     // summed |pixel - mirror| of the bright target pixels
  long bright_pixels = 0;     // aarea
};

Measured measure(const IndexFrame& f) {
  Moments m = bright_moments(f);
  const float scale = ellipse_scale(f, m);
  const float scale2 = scale * scale;
  if (scale == 0.0f) {
    m.xx = m.yy = m.xy = 0.0f;
  } else {
    m.xx = m.xx / scale2;
    m.yy = m.yy / scale2;
    m.xy = m.xy / scale2;
  }
  Measured out;
  for (long i = 1; i <= f.nx; ++i) {
    for (long j = 1; j <= f.ny; ++j) {
      const std::size_t s = f.at(i, j);
      if (!f.target(s)) continue;
      const float rell = form_at(f, m, i, j);
      const float light = f.in[s] - f.sky;
      for (int k = 0; k < kPasses; ++k) {
        if (rell <= 0.1f * static_cast<float>(k + 1)) out.inner[k] += light;
      }
      if (rell <= 1.0f) out.outer += light;
      if (!bright(f, s)) continue;
      out.bright_light += light;
      out.asymmetry += std::fabs(f.in[s] - f.rin[s]);
      ++out.bright_pixels;
    }
  }
  return out;
}

bool any_sky_pair(const IndexFrame& f) {
  for (std::size_t s = 0; s < f.mask.size(); ++s) {
    if (f.sky_pair(s)) return true;
  }
  return false;
}

}  // namespace

Moments bright_moments(const IndexFrame& f) {
  float sumim = 0.0f, sqxx = 0.0f, sqyy = 0.0f, sqxy = 0.0f;
  long npix = 0;
  for (long i = 1; i <= f.nx; ++i) {
    for (long j = 1; j <= f.ny; ++j) {
      const std::size_t s = f.at(i, j);
      if (!bright(f, s)) continue;
      const long dx = i - f.xc, dy = j - f.yc;
      const float v = f.in[s] - f.sky;
      sumim += v;
      sqxx += v * static_cast<float>(dx * dx);
      sqyy += v * static_cast<float>(dy * dy);
      sqxy += v * static_cast<float>(dx) * static_cast<float>(dy);
      ++npix;
    }
  }
  if (sumim == 0.0f) return {kNoMoments, kNoMoments, kNoMoments, npix};
  return {sqxx / sumim, sqyy / sumim, sqxy / sumim, npix};
}

float gellaa(const IndexFrame& f, const Moments& m, float u) {
  long withir = 0;
  for (long i = 1; i <= f.nx; ++i) {
    for (long j = 1; j <= f.ny; ++j) {
      if (f.target(f.at(i, j)) && form_at(f, m, i, j) <= u * u) ++withir;
    }
  }
  return static_cast<float>(withir);
}

float ellipse_scale_by_passes(const IndexFrame& f, const Moments& m) {
  float scale = 0.0f;
  for (long s = 0; s <= f.nx; ++s) {
    if (gellaa(f, m, static_cast<float>(s)) < static_cast<float>(m.npix)) scale = static_cast<float>(s);
  }
  return scale;
}

float ellipse_scale(const IndexFrame& f, const Moments& m) {
  std::vector<float> forms;
  for (long i = 1; i <= f.nx; ++i) {
    for (long j = 1; j <= f.ny; ++j) {
      if (f.target(f.at(i, j))) forms.push_back(form_at(f, m, i, j));
    }
  }
  std::sort(forms.begin(), forms.end());
  // gellaa(s) < npix, compared as reals as gellaa's count is.
  auto fewer = [&](long s) {
    const float u = static_cast<float>(s);
    const auto inside = std::upper_bound(forms.begin(), forms.end(), u * u) - forms.begin();
    return static_cast<float>(inside) < static_cast<float>(m.npix);
  };
  if (!fewer(0)) return 0.0f;
  long lo = 0, hi = f.nx + 1;  // fewer(lo) holds; fewer(hi) does not, or hi lies beyond nx
  while (hi - lo > 1) {
    const long mid = lo + (hi - lo) / 2;
    (fewer(mid) ? lo : hi) = mid;
  }
  return static_cast<float>(lo);
}

std::array<ConcentrationPass, kPasses> concentration_asymmetry(const IndexFrame& f, const BackgroundDraw& draw,
                                                               long& seed) {
  std::array<ConcentrationPass, kPasses> out;
  if (!draw.ok()) {
    out.fill({kMissing, kMissing, kMissing});
    return out;
  }
  const Measured m = measure(f);
  const float a = m.bright_light == 0.0f ? kMissing : 0.5f * m.asymmetry / m.bright_light;
  // Where no sky pixel has a sky mirror no attempt could ever be accepted.
  const bool no_sky = m.bright_pixels > 0 && !any_sky_pair(f);
  const PixelBits sky_pairs(f.mask.size(), [&](std::size_t s) { return f.sky_pair(s); });
  std::vector<std::size_t> drawn;
  for (int k = 0; k < kPasses; ++k) {
    ConcentrationPass& pass = out[k];
    pass.c = m.outer == 0.0f ? kMissing : m.inner[k] / m.outer;
    if (no_sky || !draw.take_into(sky_pairs, m.bright_pixels, seed, drawn)) {
      pass.a = pass.background = kMissing;
      continue;
    }
    // The drawn pixels lie anywhere in the frame: their values are fetched ahead of use.
    constexpr std::size_t kAhead = 16;
    float suma = 0.0f;
    for (std::size_t d = 0; d < drawn.size(); ++d) {
      if (d + kAhead < drawn.size()) {
        __builtin_prefetch(&f.in[drawn[d + kAhead]]);
        __builtin_prefetch(&f.rin[drawn[d + kAhead]]);
      }
      suma += std::fabs(f.in[drawn[d]] - f.rin[drawn[d]]);
    }
    pass.background = m.bright_light == 0.0f ? kMissing : 0.5f * suma / m.bright_light;
    pass.a = a == kMissing ? a : a - pass.background;
  }
  return out;
}

}  // namespace c2d
