// The sampled vector and the sampler's proposal draw.
//
// NEWPAC -- draw a new trial point of the sampled vector.
#pragma once

#include <array>

#include "engine/paramtable.h"

namespace c2d {

// Lower-triangular proposal matrix L, 14 by 14, element (i, j) at
// (j-1)*14 + i-1 (column-major).
using ProposalMatrix = std::array<float, kSampledLines * kSampledLines>;

// The sampled vector: band 1's 12 lines, then band 2's LTOT and BT lines.
SampledVector sampled_vector(const ParamTable& band1, const ParamTable& band2);

// The copy back after a proposal: band 1's lines 1..12 and band 2's LTOT and
// BT from the vector, band 2's shared lines from band 1. Band 2's DB is never
// sampled and keeps its value.
void copy_back(const SampledVector& v, ParamTable& band1, ParamTable& band2);

// One proposal from the current state (the centre fields): 14 uniforms
// u_j = sqrt(3) (2 (r - 0.5)) of unit variance, all drawn before any line
// moves; line i gets dx = sum_j L(i, j) u_j, value = centre + dx clamped to
// low, then to high, and step = dx before clamping.
void propose(SampledVector& v, long& seed, const ProposalMatrix& l);

}  // namespace c2d

// sampled vector (5 x 14 reals), seed variable, proposal matrix.
extern "C" long newpac_(float* vector, long* seed, float* sstep);
