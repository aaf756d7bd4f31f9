// RART -- measure the structural and residual indices of one band and log them.
#include "indices/ra_rt.h"

#include <optional>

#include "indices/halflight.h"

namespace c2d {

IndexLines rart(const IndexBand& band, long& seed) {
  const IndexFrame frame = mirror_band(band);
  const std::optional<float> rhalf = half_light_radius(radial_model(band.table), band.nx);
  // The draw holds a reference to frame, so frame must outlive it.
  const BackgroundDraw draw(frame);
  IndexLines lines;
  lines.rhalf = rhalf.value_or(kMissing);
  // The residual indices draw from seed before the concentration passes do, so the statement order
  // fixes which deviates each one gets.
  lines.residual = rhalf && draw.ok() ? residual_indices(frame, *rhalf, draw, seed) : missing_residual_indices();
  lines.passes = concentration_asymmetry(frame, draw, seed);
  return lines;
}

namespace {

// Writes the box size followed by the ten per-aperture values as a single log line.
void aperture_line(LogSink& log, std::string_view format, long size, const std::array<float, kApertures>& a) {
  log.line(format, {size, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9]});
}

}  // namespace

void write_index_lines(LogSink& log, const IndexLines& x) {
  log.line("RHALF %0.2f\n", {x.rhalf});
  const ResidualIndices& r = x.residual;
  for (int b = 0; b < kBoxSizes; ++b) {
    // kBoxSize gives 1, 3 and 5, which yields the lines RT1, RA1, RT3, RA3, RT5, RA5.
    aperture_line(log, "RT%d %0.2f %0.2f %0.2f %0.2f %0.2f %0.2f %0.2f %0.2f %0.2f %0.2f\n", kBoxSize[b], r.rt[b]);
    aperture_line(log, "RA%d %0.2f %0.2f %0.2f %0.2f %0.2f %0.2f %0.2f %0.2f %0.2f %0.2f\n", kBoxSize[b], r.ra[b]);
  }
  constexpr const char* kAzFormats[kThresholds] = {"AZ2 %0.2f %0.2f %0.2f %0.2f %0.2f %0.2f %0.2f %0.2f %0.2f\n",
                                                   "AZ3 %0.2f %0.2f %0.2f %0.2f %0.2f %0.2f %0.2f %0.2f %0.2f\n",
                                                   "AZ5 %0.2f %0.2f %0.2f %0.2f %0.2f %0.2f %0.2f %0.2f %0.2f\n"};
  for (int t = 0; t < kThresholds; ++t) {
    const auto& a = r.az[t];
    // Each AZ line holds one value per annulus, nine in all.
    log.line(kAzFormats[t], {a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]});
  }
  log.line("DZ %0.2f\n", {r.dz});
  for (int k = 0; k < kPasses; ++k) {
    const ConcentrationPass& p = x.passes[k];
    // k + 1 numbers the passes from 1, giving the lines C1A to C4A.
    log.line("C%dA %g %g %g\n", {static_cast<long>(k + 1), p.c, p.a, p.background});
  }
}

}  // namespace c2d
