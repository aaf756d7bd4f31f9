// SYMMEE -- point-symmetrised data of one band. A pixel brighter than its
// mirror through the galaxy centre by more than 2 bkgsig + sky takes the
// mirror's value; a pixel whose mirror lies outside the image or is excluded
// is excluded itself. The mask is left with -1 (used) and -2 (excluded) only.
#pragma once

#include <span>

#include "engine/paramtable.h"

namespace c2d {

// The value of an excluded pixel in the symmetrised data.
inline constexpr float kNoMirror = -9999.0f;

// The centre of symmetry: the pixel nearest the frame centre moved by DX, DY.
struct SymmetryCentre {
  long x, y;
};
SymmetryCentre symmetry_centre(long nx, long ny, const ParamTable& table);

// Reads `data`, writes every pixel of `sym`, rewrites `mask`. The table gives
// the centre (DX, DY) and the sky (DB).
void symmetrize(std::span<const float> data, std::span<float> sym, std::span<float> mask, long nx, long ny,
                const ParamTable& table, float bkgsig);

}  // namespace c2d

extern "C" long symmee_(long* inbf, long* symbf, long* mskbf, long* nx, long* ny, float* mdpar,
                        float* bkgsig);
