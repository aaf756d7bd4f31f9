#include "estimates/startguess.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

#include "engine/errors.h"
#include "estimates/skyestimate.h"
#include "model/galaxy.h"

namespace c2d {
namespace {

// Centroid thresholds in sky sigmas, tried in turn while a pass counts fewer
// than kCentroidPixels pixels; after them, every galaxy pixel.
constexpr float kThresholds[] = {10.0f, 5.0f, 3.0f};
constexpr long kCentroidPixels = 8;
constexpr double kDegreesPerRadian = 57.29578;
// The flux line of a galaxy fainter than kFaintFlux (value, centre, low,
// high, step); a brighter one steps by its pixel count, at least kMinFluxStep.
constexpr float kFaintFlux = 750.0f;
constexpr std::array<float, kFields> kFaintFluxLine = {375.0f, 375.0f, 1.0f, 1500.0f, 750.0f};
constexpr long kMinFluxStep = 1500;
constexpr float kAngleStep = 60.0f;

struct Centroid {
  float x = 0.0f, y = 0.0f;
};

struct Moments {
  float xx = 0.0f, yy = 0.0f, xy = 0.0f;
  float r1 = 0.0f;  // twice the flux-weighted mean radius
};

// A galaxy pixel: column, row and value.
struct GalaxyPixel {
  float x, y, v;
};
using GalaxyPixels = std::vector<GalaxyPixel>;

// The galaxy's pixels (mask value `galaxy` or -1) in scan order, gathered
// once for the several passes that add up reals in that order.
GalaxyPixels galaxy_pixels(const BandImage& band) {
  const std::vector<float> values = sky::scan_order(band.image, band.nx, band.ny);
  const std::vector<float> codes = sky::scan_order(band.mask, band.nx, band.ny);
  GalaxyPixels out;
  std::size_t p = 0;
  for (long x = 1; x <= band.nx; ++x) {
    for (long y = 1; y <= band.ny; ++y, ++p) {
      if (codes[p] == band.galaxy || codes[p] == kWithGalaxy) {
        out.push_back({static_cast<float>(x), static_cast<float>(y), values[p]});
      }
    }
  }
  return out;
}

// Flux-weighted centroid of the galaxy pixels at or above mean + t sigma of the
// sky, for the first threshold that counts enough pixels; of every galaxy
// pixel when none does or when there are no sky statistics.
Centroid centroid(const GalaxyPixels& galaxy, float sky, const std::optional<sky::Stats>& noise) {
  float sum = 0.0f, sx = 0.0f, sy = 0.0f;
  const auto pass = [&](auto&& counts) {
    sum = sx = sy = 0.0f;
    long n = 0;
    for (const GalaxyPixel& g : galaxy) {
      if (!counts(g.v)) continue;
      const float w = g.v - sky;
      sum += w;
      sx += g.x * w;
      sy += g.y * w;
      ++n;
    }
    return n;
  };
  bool enough = false;
  if (noise) {
    for (float t : kThresholds) {
      const float floor = noise->mean + t * noise->sigma;
      if (pass([floor](float v) { return v >= floor; }) >= kCentroidPixels) {
        enough = true;
        break;
      }
    }
  }
  if (!enough) pass([](float) { return true; });
  return {sx / sum, sy / sum};
}

float flux(const GalaxyPixels& galaxy, float sky) {
  float f = 0.0f;
  for (const GalaxyPixel& g : galaxy) f += g.v - sky;
  return f;
}

Moments moments(const GalaxyPixels& galaxy, float sky, Centroid c, float f) {
  Moments m;
  float radius = 0.0f;
  for (const GalaxyPixel& g : galaxy) {
    const float w = g.v - sky;
    const float dx = g.x - c.x, dy = g.y - c.y;
    m.xx += dx * dx * w;
    m.yy += dy * dy * w;
    m.xy += dx * dy * w;
    radius += static_cast<float>(std::sqrt(static_cast<double>(dx * dx + dy * dy))) * w;
  }
  m.xx /= f;
  m.yy /= f;
  m.xy /= f;
  m.r1 = 2.0f * (radius / f);
  return m;
}

// Major-axis direction of the moment ellipse in degrees from +y towards +x,
// in [0, 180); 90 when the moments have no cross term.
float position_angle(const Moments& m) {
  if (m.xx == m.yy) return 0.0f;
  const float theta = static_cast<float>(
      std::atan(static_cast<double>(2.0f * m.xy / (m.yy - m.xx))) * 0.5 * kDegreesPerRadian);
  const float q = (m.yy - m.xx) * m.xy;
  if (m.xy > 0.0f && q > 0.0f) return theta;
  if (m.xy >= 0.0f) return theta + 90.0f;
  return q > 0.0f ? theta + 90.0f : theta + 180.0f;
}

bool free_line(const ParamTable& t, int line) { return t[at(line, STEP)] != 0.0f; }

// Value and centre := v; the limits of the file become offsets around v.
void centre_on(ParamTable& t, int line, float v) {
  t[at(line, VALUE)] = v;
  t[at(line, CENTRE)] = v;
  t[at(line, LOW)] += v;
  t[at(line, HIGH)] += v;
}

void write_radius(ParamTable& t, int line, float r1) {
  if (!free_line(t, line)) return;
  t[at(line, VALUE)] = r1 / 2.0f;
  t[at(line, CENTRE)] = r1 / 2.0f;
  t[at(line, LOW)] = 0.0f;
  t[at(line, HIGH)] = r1;
  t[at(line, STEP)] = r1;
}

void write_angle(ParamTable& t, int line, float angle) {
  if (!free_line(t, line)) return;
  t[at(line, VALUE)] = angle;
  t[at(line, CENTRE)] = angle;
  t[at(line, STEP)] = kAngleStep;
}

void write_flux(ParamTable& t, float f, long nx, long ny) {
  if (!free_line(t, LTOT)) return;
  const std::array<float, kFields> line =
      f < kFaintFlux ? kFaintFluxLine
                     : std::array<float, kFields>{f, f, 1.0f, 2.0f * f,
                                                  static_cast<float>(std::max(nx * ny, kMinFluxStep))};
  std::copy(line.begin(), line.end(), t.begin() + static_cast<std::ptrdiff_t>(at(LTOT, VALUE)));
}

}  // namespace

void initial_estimates(const BandImage& band, ParamTable& table, float& bkgsig, bool dobkg) {
  std::optional<sky::Stats> noise;
  if (dobkg) {
    const sky::Estimate e = sky::estimate(band.image, band.mask, band.nx, band.ny);
    if (e.stats) {
      sky::mark_rejected(e, band.mask, band.nx);
      sky::flag_outliers(band.image, band.mask, band.nx, band.ny, *e.stats);
      bkgsig = e.stats->sigma;
      centre_on(table, DB, e.stats->mean);
      noise = e.stats;
    }
  }
  // Without a sky estimate in this call the thresholds come from this band's
  // own sky pixels, never from another band or an earlier fit.
  if (!noise) noise = sky::mask_zero_stats(band.image, band.mask, band.nx, band.ny);

  const GalaxyPixels galaxy = galaxy_pixels(band);
  if (galaxy.empty()) {
    throw DomainError("no pixel of the galaxy's mask value or -1 is left to estimate the start values from");
  }
  const float sky = table[at(DB, VALUE)];
  const Centroid c = centroid(galaxy, sky, noise);
  const float f = flux(galaxy, sky);
  if (f > 0.0f) {
    const Moments m = moments(galaxy, sky, c, f);
    write_radius(table, RE, m.r1);
    write_radius(table, RD, m.r1);
    const float angle = position_angle(m);
    write_angle(table, PHIB, angle);
    write_angle(table, PHID, angle);
  }
  // The offsets from the centre pixel, (n - 1) / 2 + 1 in integers.
  if (free_line(table, DX)) centre_on(table, DX, c.x - static_cast<float>((band.nx - 1) / 2 + 1));
  if (free_line(table, DY)) centre_on(table, DY, c.y - static_cast<float>((band.ny - 1) / 2 + 1));
  write_flux(table, f, band.nx, band.ny);
}

}  // namespace c2d
