/*
 * Picks the power-of-two FFT mesh size for an image width.
 */
#include "engine/fftsize.h"

#include <string>

#include "engine/errors.h"

namespace c2d {

long mesh_size(long width) {
  // The width is refused before doubling, so the loop never passes kMaxMeshSize.
  if (width > kMaxMeshSize)
    throw DomainError("image width " + std::to_string(width) + " exceeds the largest FFT mesh, " +
                      std::to_string(kMaxMeshSize) + " pixels");
  // Doubling starts from 2: a width of 100 gives 128.
  long mesh = 2;
  while (mesh < width) mesh *= 2;
  return mesh;
}

}  // namespace c2d

// FFTMEH -- mesh size for an image width.
long fftmeh_(long* mesh, long* width) {
  *mesh = c2d::mesh_size(*width);
  return 0;
}
