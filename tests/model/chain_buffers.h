// The buffers a driver allocates for the model chain of one band, owned by
// vectors, with the band's Gaussian or image PSF built on them: for tests and
// benchmarks of the chain.
#pragma once

#include <array>
#include <string_view>
#include <vector>

#include "engine/fftsize.h"
#include "engine/psf.h"
#include "engine/surfcore.h"
#include "model/modelchain.h"

namespace c2d_test {

// The driver's charge-scatter kernel: 0.75 kept, 0.05 to each side, 0.0125 to
// each corner.
inline constexpr std::array<float, 9> kScatterKernel = {0.0125f, 0.05f,   0.0125f, 0.05f,  0.75f,
                                                        0.05f,   0.0125f, 0.05f,   0.0125f};

struct ChainBuffers {
  long nx, ny, n, m, osamp;
  std::vector<float> core, core_nyquist, shifted, outer, outer_nyquist, accumulator, model;
  std::vector<float> psf_core, psf_core_nyquist, psf_outer, psf_outer_nyquist;
  c2d::BandPsf band_psf;
  std::span<float> model_span;

  // Meshes for an nx x ny frame and a PSF image psf_width wide; the core mesh
  // as the driver sizes it.
  ChainBuffers(long nx_, long ny_, long psf_width, long osamp_, bool delta)
      : nx(nx_), ny(ny_), n(c2d::mesh_size(nx_)), osamp(osamp_) {
    m = c2d::core_mesh_size(c2d::mesh_size(psf_width), {nx, osamp, delta, 1.0f});
    core.assign(m * m, 0.0f);
    shifted.assign(m * m, 0.0f);
    core_nyquist.assign(2 * m, 0.0f);
    psf_core.assign(m * m, 0.0f);
    psf_core_nyquist.assign(2 * m, 0.0f);
    outer.assign(n * n, 0.0f);
    outer_nyquist.assign(2 * n, 0.0f);
    psf_outer.assign(n * n, 0.0f);
    psf_outer_nyquist.assign(2 * n, 0.0f);
    accumulator.assign(nx * ny, 0.0f);
    model.assign(nx * ny, 0.0f);
    band_psf = {psf_core, psf_core_nyquist, psf_outer, psf_outer_nyquist};
    model_span = model;
  }

  c2d::PsfMeshes psf_meshes() { return {psf_outer, psf_outer_nyquist, n, psf_core, psf_core_nyquist, m}; }

  // The chain of this one band (k = 1).
  c2d::ModelChain chain(std::string_view psftype, float c_abs) {
    return {.core = core,
            .core_nyquist = core_nyquist,
            .shifted_core = shifted,
            .outer = outer,
            .outer_nyquist = outer_nyquist,
            .accumulator = accumulator,
            .psf = {&band_psf, 1},
            .model = {&model_span, 1},
            .scatter_kernel = kScatterKernel,
            .nx = nx,
            .ny = ny,
            .n = n,
            .m = m,
            .osamp = osamp,
            .c_abs = c_abs,
            .psftype = psftype};
  }
};

}  // namespace c2d_test
