// Centre of the galaxy model on the oversampled core mesh, in fine pixels
// (object module surfcore).
#pragma once

#include <span>

#include "engine/brightness.h"

namespace c2d {

// Half-widths in fine pixels of the core's squares around the centre pixel
// ncore/2: the bulge (sampled at fine-pixel centres), its integrated part
// (each fine pixel integrated) and the disk (strip integrals). Each square
// runs from -half to half + upper_extra: for an even osamp the data pixels the
// outer mesh leaves out end one fine pixel further up than down, so the core
// draws that row and column too and the meshes tile without a gap.
struct CoreSquares {
  long bulge;
  long integrated;
  long disk;
  long upper_extra;
};
CoreSquares core_squares(long ncore, const RenderControls& c);

// Draws the bulge and disk within their squares on the ncore x ncore core
// mesh (every pixel written), centred on pixel (ncore/2, ncore/2); lengths in
// fine pixels. A component below 0.2 data pixels becomes a point source in
// the centre pixel. Returns the state it drew with; counts brightness
// evaluations into `count` when given.
ModelState render_core(const ModelParams& p, long ncore, const RenderControls& c, std::span<float> core,
                       BrightnessCount* count = nullptr);

// The smallest power of two whose core mesh holds the core's squares;
// DomainError when that would pass the largest FFT mesh.
long core_mesh_needed(const RenderControls& c);

// Core mesh size: the PSF rule's size `psf_rule_size`, or the smallest power
// of two whose mesh holds the core's squares when that is larger (the PSF
// image is then narrower than the oversampled core needs, and the squares
// would be clipped, losing light). Warns on the host's error stream when it
// enlarges the mesh. The driver calls it once per fit, after the PSF rule,
// and uses the result for the core mesh, the core PSFs and the model chain.
long core_mesh_size(long psf_rule_size, const RenderControls& c);

}  // namespace c2d

extern "C" {
// G2DCOE -- centre of the galaxy model on the oversampled core mesh.
long g2dcoe_(float* core, float* par, long* nbox, long* ncore, long* osamp, short* psftype, float* c_abs);
// CBULGF -- bulge brightness integrated across a fine pixel along x at height y.
float cbulgf_(float* y);
// CDSBB -- core instance of dsbb_.
float cdsbb_(float* x);
// CDSBD -- core instance of dsbd_.
float cdsbd_(float* x);
// CEXPDK -- core instance of expdik_.
float cexpdk_(float* l);
}
