#include "fit/paramcheck.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <sstream>
#include <vector>

#include "engine/brightness.h"
#include "engine/resample.h"

namespace c2d {
namespace {

LineFault fault(int line, const std::string& format, std::initializer_list<float> reals) {
  return LineFault{line, DomainError(format, reals)};
}

// What a line of a band's table can take during a fit: its start value and
// every value from low to high.
struct Reach {
  float start, low, high;
  float least() const { return std::min(start, low); }
  float most() const { return std::max(start, high); }
  bool only(float v) const { return start == v && low == v && high == v; }
};

Reach reach(const ParamTable& t, int line) { return {t[at(line, VALUE)], t[at(line, LOW)], t[at(line, HIGH)]}; }

// Whether the outer mesh (data pixels) or the core mesh (osamp fine pixels
// per data pixel) draws a component whose radius reaches `most`.
bool drawn_somewhere(float most, long osamp) {
  return drawn_radius(most, 1.0f) || drawn_radius(most, static_cast<float>(osamp));
}

// The inclinations at which cos(I)^C_ABS is looked at: the ends of the reach
// and every multiple of 90 degrees within it with the reals on either side.
// The cosine is monotonic between those multiples and changes sign next to
// the odd ones, so a failing stretch that holds no end holds one of these.
// A reach wider than 720 degrees shows every case in its first 720.
std::vector<float> inclination_probes(const Reach& r) {
  std::vector<float> probes = {r.start, r.low, r.high};
  constexpr int kMultiples = 9;
  double k = std::ceil(static_cast<double>(r.low) / 90.0);
  for (int n = 0; n < kMultiples && k * 90.0 <= r.high; ++n, k += 1.0) {
    const auto m = static_cast<float>(k * 90.0);
    for (float probe : {std::nextafter(m, -HUGE_VALF), m, std::nextafter(m, HUGE_VALF)}) {
      if (probe >= r.low && probe <= r.high) probes.push_back(probe);
    }
  }
  return probes;
}

// The largest brightness the bulge may have at its centre, per data pixel.
// The innermost pixels' integrals rise above it (their extrapolations by
// some 10^4): at NB 30 and 40 rendering overflowed a real from a centre of
// 1e35 to 5e35 on. The bound leaves room for the factor by which the
// search's flux normalisation may raise LTOT beyond the line's values.
constexpr double kMostBulgePeak = 1.0e30;

// The brightest centre a bulge of the table can have: LTOT at twice the
// largest of its start value, its centre (the search's flux target) and its
// high limit (the sampler's LTOT reaches twice the value the search leaves),
// the largest BT and E, the smallest RE that is drawn, and NB at either end
// of its reach, in data pixels (the core mesh's fine pixels hold less).
// LTOT is doubled in double precision: a high limit near the largest real
// would overflow here, where the check runs with the traps on.
struct BrightestBulge {
  ModelParams p;  // at unit LTOT
  float ltot_half;  // LTOT is twice this
  float re;
  double log_peak;  // ln of the brightness
};

BrightestBulge brightest_bulge(const ParamTable& t, const Reach& ltot, const Reach& bt, const Reach& e,
                               const Reach& nb) {
  BrightestBulge b{};
  b.ltot_half = std::max(ltot.most(), t[at(LTOT, CENTRE)]);
  b.p.ltot = 1.0f;
  b.p.bt = bt.most();
  b.p.e = e.most();
  b.re = std::max(reach(t, RE).least(), kMinRadius);
  b.log_peak = -HUGE_VAL;
  ModelParams p = b.p;
  for (float n : {nb.least(), nb.most()}) {
    p.nb = n;
    const double log_peak = bulge_log_peak(p, b.re) + std::log(2.0 * static_cast<double>(b.ltot_half));
    if (log_peak > b.log_peak) b.p.nb = n, b.log_peak = log_peak;
  }
  return b;
}

// 10^k for ln x, k to the nearest whole number: "10^39".
std::string power_of_ten(double ln) {
  std::ostringstream s;
  s << "10^" << std::fixed << std::setprecision(0) << ln / std::log(10.0);
  return s.str();
}

// The checks of one band's table, in line order.
std::optional<LineFault> band_fault(const ParamTable& t, float c_abs, long osamp) {
  const Reach ltot = reach(t, LTOT), bt = reach(t, BT), e = reach(t, E), incl = reach(t, I), nb = reach(t, NB);
  const bool bulge = !bt.only(0.0f) && drawn_somewhere(reach(t, RE).most(), osamp);
  const bool disk = !bt.only(1.0f) && drawn_somewhere(reach(t, RD).most(), osamp);

  const float target = t[at(LTOT, CENTRE)];
  if (!(ltot.start > 0.0f && target > 0.0f)) {
    return fault(LTOT,
                 "the value %g and the centre %g (the search's flux target) must be positive: "
                 "the search renders both",
                 {ltot.start, target});
  }
  if (bulge && !(ltot.low > 0.0f)) {
    return fault(LTOT,
                 "the low limit %g lets the sampler reach a flux of 0 or less, which no bulge can have: "
                 "give a positive low limit",
                 {ltot.low});
  }
  if (disk && ltot.low < 0.0f) {
    return fault(LTOT, "the low limit %g lets the sampler reach a negative disk flux", {ltot.low});
  }
  if (bulge && bt.least() < 0.0f) {
    return fault(BT, "BT can reach %g, a bulge of negative light", {bt.least()});
  }
  if (disk && bt.most() > 1.0f) {
    return fault(BT, "BT can reach %g, a disk of negative light (1 - BT) LTOT", {bt.most()});
  }
  if (bulge && !(e.most() < 1.0f)) {
    return fault(E, "E can reach %g: the bulge ellipticity must stay below 1", {e.most()});
  }
  if (disk) {
    for (float i : inclination_probes(incl)) {
      if (!disk_dimming(radians(i), c_abs)) {
        return fault(I,
                     "at I = %g the disk's dimming cos(I)^C_ABS is no real for C_ABS = %g "
                     "(cos 90 is below 0 in single precision)",
                     {i, c_abs});
      }
    }
  }
  for (int line : {DX, DY}) {
    const Reach d = reach(t, line);
    const float most = std::max({std::fabs(d.start), std::fabs(d.low), std::fabs(d.high)});
    if (!usable_offset(most, osamp)) {
      return fault(line, "an offset of %g pixels puts the galaxy off every mesh", {most});
    }
  }
  if (bulge && !(sersic_bn(nb.least()) > 0.0f)) {
    return fault(NB, "NB can reach %g: the Sersic index must exceed 0.1636", {nb.least()});
  }
  if (bulge) {
    const BrightestBulge b = brightest_bulge(t, ltot, bt, e, nb);
    if (b.log_peak > std::log(kMostBulgePeak)) {
      return fault(NB,
                   "NB can reach %g: with LTOT up to twice %g, BT %g, E %g and RE down to %g the bulge's centre "
                   "would reach a brightness of " + power_of_ten(b.log_peak) + " per pixel, beyond the " +
                       power_of_ten(std::log(kMostBulgePeak)) +
                       " that the model's integrals can hold: lower NB's high limit",
                   {b.p.nb, b.ltot_half, b.p.bt, b.p.e, b.re});
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<LineFault> limits_fault(const ParamTable& table) {
  for (int r = 1; r <= kLines; ++r) {
    const Reach line = reach(table, r);
    if (line.low > line.high) {
      return fault(r, "the low limit %g lies above the high limit %g", {line.low, line.high});
    }
  }
  return std::nullopt;
}

std::optional<LineFault> model_fault(const ParamTable& band1, const ParamTable& band2, float c_abs, long osamp) {
  if (auto fault = band_fault(band1, c_abs, osamp)) return fault;
  return band_fault(band2, c_abs, osamp);
}

}  // namespace c2d
