// Size of a work mesh.
#pragma once

namespace c2d {

// The largest mesh the transforms take: 2^15 pixels on a side.
inline constexpr long kMaxMeshSize = 32768;

// The smallest power of two from 2 to kMaxMeshSize not below `width` (2 for
// any width up to 2). A wider image is refused with a DomainError: the mesh
// must be a power of two for the FFT.
long mesh_size(long width);

}  // namespace c2d

extern "C" {
// FFTMEH -- mesh size for an image width.
long fftmeh_(long* mesh, long* width);
}
