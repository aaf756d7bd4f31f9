// Galaxy model on the outer mesh, in data pixels (object module surfmodel).
#pragma once

#include <span>

#include "engine/brightness.h"

namespace c2d {

// Draws the bulge sampled at pixel centres and the disk integrated across
// pixel strips on the n x n outer mesh (every pixel written), around
// (n/2 + DX, n/2 + DY): the whole part of the offset moves the centre, the
// fraction shifts the drawn box by linear interpolation. The squares the core
// mesh (ncore, render_core) draws are left empty. Returns the state it drew
// with; counts brightness evaluations into `count` when given.
ModelState render_outer(const ModelParams& p, long n, long ncore, const RenderControls& c, std::span<float> mesh,
                        BrightnessCount* count = nullptr);

}  // namespace c2d

extern "C" {
// G2DMOL -- galaxy model outside the core on the outer mesh.
long g2dmol_(float* model, float* par, long* nbox, long* n, long* ncore, long* osamp, short* psftype, float* c_abs);
// DSBB -- bulge brightness at (x, ypt of dvbule_).
float dsbb_(float* x);
// DSBD -- disk light of the one-pixel strip centred on (x, ypt of disk_).
float dsbd_(float* x);
// EXPDIK -- face-on disk brightness at the disk-plane point (xmaj of disk_, l).
float expdik_(float* l);
}
