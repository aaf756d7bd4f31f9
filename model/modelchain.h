// The model image of one band: the galaxy on the core and outer meshes, each
// convolved with the band's PSF, brought onto the data frame with the sky,
// and spread by the charge-scatter kernel where the PSF type asks for it.
// The same chain serves the initial-condition search, the sampler's start,
// every trial and the final model; only the table differs.
#pragma once

#include <span>
#include <string_view>

#include "engine/brightness.h"
#include "engine/parallel.h"

namespace c2d {

// A band's transformed PSFs (built once per fit), read only.
struct BandPsf {
  std::span<const float> core;           // m x m (psfbf2)
  std::span<const float> core_nyquist;   // m complex values (cpsfb2)
  std::span<const float> outer;          // n x n (psfbf)
  std::span<const float> outer_nyquist;  // n complex values (cpsfbf)
};

// The driver's buffers and sizes the chain works with; it allocates nothing.
// The meshes, their Nyquist columns and the accumulator are scratch: chains
// that run at once need scratch of their own.
struct ModelChain {
  std::span<float> core;                     // m x m (gmodb2)
  std::span<float> core_nyquist;             // m complex values (cgmod2)
  std::span<float> shifted_core;             // m x m (sgmod2)
  std::span<float> outer;                    // n x n (gmodbf)
  std::span<float> outer_nyquist;            // n complex values (cgmodf)
  std::span<float> accumulator;              // nx x ny (outbf2)
  std::span<const BandPsf> psf;              // entry k - 1 for band k
  std::span<const std::span<float>> model;   // entry k - 1: band k's model, nx x ny (outbf(k))
  std::span<const float, 9> scatter_kernel;  // 3 x 3, x fastest (scfbf)
  long nx, ny;
  long n;  // outer mesh (psfmeh)
  long m;  // core mesh (psfme2), from core_mesh_size (engine/surfcore.h)
  long osamp;
  float c_abs;
  std::string_view psftype;
  Parallel* parallel = nullptr;  // threads for the renderers' pixels and rows
};

// Writes band k's model of the parameter table (value fields read; the sky is
// line DB) into chain.model[k - 1]. Counts brightness evaluations into
// `count` when given.
void render_band(const ModelChain& chain, long k, std::span<const float> table, BrightnessCount* count = nullptr);

}  // namespace c2d
