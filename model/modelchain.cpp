#include "model/modelchain.h"

#include <algorithm>
#include <string>

#include "engine/convolve.h"
#include "engine/errors.h"
#include "engine/resample.h"
#include "engine/surfcore.h"
#include "engine/surfmodel.h"

namespace c2d {
namespace {

constexpr std::string_view kDelta = "delta";
// The PSF type whose detector spreads charge into neighbouring pixels.
constexpr std::string_view kScatteringPsf = "tiny_wfpc";

void check_sizes(const ModelChain& c, long k) {
  auto fits = [](std::size_t size, long want) { return static_cast<long>(size) >= want; };
  const bool ok = k >= 1 && k <= static_cast<long>(c.psf.size()) && k <= static_cast<long>(c.model.size()) &&
                  fits(c.core.size(), c.m * c.m) && fits(c.shifted_core.size(), c.m * c.m) &&
                  fits(c.core_nyquist.size(), 2 * c.m) && fits(c.outer.size(), c.n * c.n) &&
                  fits(c.outer_nyquist.size(), 2 * c.n) && fits(c.accumulator.size(), c.nx * c.ny) &&
                  fits(c.model[k - 1].size(), c.nx * c.ny);
  if (!ok) throw DomainError("model chain of band " + std::to_string(k) + ": a buffer is smaller than its size");
}

// "delta": in place of the convolution, the scale n n / 2 it would leave,
// which the resampling's 2 / (n n) undoes.
void scale_mesh(std::span<float> mesh, long n) {
  const float factor = 0.5f * static_cast<float>(n * n);
  for (float& v : mesh) v *= factor;
}

}  // namespace

void render_band(const ModelChain& c, long k, std::span<const float> table, BrightnessCount* count) {
  check_sizes(c, k);
  const BandPsf& psf = c.psf[k - 1];
  const std::span<float> model = c.model[k - 1].first(c.nx * c.ny);
  const std::span<float> frame = c.accumulator.first(c.nx * c.ny);
  const ModelParams p = model_params(table);
  const float sky = table[at(DB, VALUE)];
  const bool delta = c.psftype == kDelta;
  const std::span<float> core = c.core.first(c.m * c.m);
  const std::span<float> shifted = c.shifted_core.first(c.m * c.m);
  const std::span<float> outer = c.outer.first(c.n * c.n);
  const RenderControls controls{c.nx, c.osamp, delta, c.c_abs, c.parallel};

  std::fill(model.begin(), model.end(), 0.0f);
  std::fill(frame.begin(), frame.end(), 0.0f);

  // The core (drawn, convolved, moved by the offset it is drawn without) and
  // the outer mesh (drawn, convolved) share nothing until they are summed
  // onto the frame, core first: the two run side by side.
  const bool shifted_core = p.dx != 0.0f || p.dy != 0.0f;
  const auto core_mesh = [&] {
    render_core(p, c.m, controls, core, count);
    if (delta) {
      scale_mesh(core, c.m);
    } else {
      convolve(core, c.core_nyquist.first(2 * c.m), psf.core, psf.core_nyquist, c.m);
    }
    if (shifted_core) shift_core(core, shifted, c.m, p.dx, p.dy, c.osamp);
  };
  const auto outer_mesh = [&] {
    render_outer(p, c.n, c.m, controls, outer, count);
    if (delta) {
      scale_mesh(outer, c.n);
    } else {
      convolve(outer, c.outer_nyquist.first(2 * c.n), psf.outer, psf.outer_nyquist, c.n);
    }
  };
  for_each(c.parallel, 2, [&](long mesh) { mesh == 0 ? core_mesh() : outer_mesh(); });
  rebin_core(shifted_core ? shifted : core, frame, c.m, p.dx, p.dy, c.nx, c.ny, c.osamp);
  rebin_outer(outer, frame, c.n, c.nx, c.ny, sky);

  if (c.psftype == kScatteringPsf && c.osamp != 1) {
    scatter(model, frame, c.scatter_kernel, c.nx, c.ny);
  } else {
    std::copy(frame.begin(), frame.end(), model.begin());
  }
}

}  // namespace c2d
