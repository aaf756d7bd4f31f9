#include "engine/fftsize.h"

#include <gtest/gtest.h>

#include "engine/errors.h"

namespace {

struct MeshCase {
  long width;
  long mesh;
};
// The smallest power of two from 2 up that is not below the width.
constexpr MeshCase kMeshCases[] = {{-5, 2}, {0, 2},     {1, 2},     {2, 2},         {3, 4},
                                   {100, 128}, {128, 128}, {129, 256}, {32767, 32768}, {32768, 32768}};

TEST(MeshSize, SmallestPowerOfTwoNotBelowTheWidth) {
  for (const MeshCase& c : kMeshCases) {
    long mesh = -1, width = c.width;
    EXPECT_EQ(fftmeh_(&mesh, &width), 0);
    EXPECT_EQ(mesh, c.mesh) << "width " << c.width;
  }
}

TEST(MeshSize, RefusesWidthsBeyondTheLargestMesh) {
  // The rule alone would return 32769 itself, no power of two for the FFT.
  long mesh = -1, width = 32769;
  EXPECT_THROW(fftmeh_(&mesh, &width), c2d::DomainError);
  EXPECT_EQ(mesh, -1);
  EXPECT_THROW(c2d::mesh_size(1L << 20), c2d::DomainError);
}

}  // namespace
