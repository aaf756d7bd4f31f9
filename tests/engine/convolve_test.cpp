/*
 * Tests the convolution entry (convoe_ and c2d::convolve), the axis shift wrap_ and the 3x3
 * spreader scattr_ against expectations built by hand. Meshes use 1-based (x, y) addressing with x
 * fastest, through at(). Each PSF is first transformed by realfft3, with its Nyquist values in a
 * separate 2n buffer, before it reaches convoe_. Convolved outputs carry a factor of n*n/2, which
 * every expectation multiplies in. Scatter cases pass a copy of the input so the test can check
 * that scattr_ leaves it unchanged.
 */
#include "engine/convolve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/errors.h"
#include "engine/realfft.h"
#include "tests/engine/random_values.h"

namespace {

std::vector<float> random_mesh(long nx, long ny, unsigned seed) {
  return c2d::testing::random_values(static_cast<std::size_t>(nx * ny), seed);
}

// Maps 1-based (x, y) to a flat index with x fastest; for example, (3, 2) with nx 4 gives 4 + 2 =
// 6.
std::size_t at(long x, long y, long nx) { return static_cast<std::size_t>((y - 1) * nx + (x - 1)); }

// A PSF mesh and its transform, as the builders leave them.
struct TransformedPsf {
  // The nyquist buffer holds one complex value per row of the n x n mesh, which is realfft3's
  // 2*n2*n3 sizing with n3 = 1.
  TransformedPsf(std::vector<float> psf, long n) : mesh(std::move(psf)), nyquist(static_cast<std::size_t>(2 * n)) {
    c2d::realfft3(mesh, nyquist, n, n, 1, 1);
  }
  std::vector<float> mesh, nyquist;
};

std::vector<float> convolved(std::vector<float> mesh, const TransformedPsf& psf, long n) {
  // The work buffer is filled with 7 rather than zero, so an output that read it before writing it
  // would not pass.
  std::vector<float> work(static_cast<std::size_t>(2 * n), 7.0f);
  // The result replaces mesh in place, which is why mesh is taken by value and returned.
  EXPECT_EQ(convoe_(mesh.data(), work.data(), const_cast<float*>(psf.mesh.data()),
                    const_cast<float*>(psf.nyquist.data()), &n),
            0);
  return mesh;
}

TEST(Convolve, DeltaAtTheCentreKeepsEveryPixelInPlace) {
  for (long n : {2L, 4L, 16L, 64L}) {
    std::vector<float> delta(static_cast<std::size_t>(n * n), 0.0f);
    // A unit delta at (n/2, n/2) is the PSF centre, so the convolution reproduces the mesh up to
    // scale; for n = 4 that is pixel (2, 2), flat index 5.
    delta[at(n / 2, n / 2, n)] = 1.0f;
    const std::vector<float> mesh = random_mesh(n, n, 5);
    const std::vector<float> out = convolved(mesh, TransformedPsf(delta, n), n);
    // The scale is n*n/2, for example 128 for n = 16, and the tolerance is relative to it.
    const float scale = static_cast<float>(n * n) / 2.0f;
    for (std::size_t k = 0; k < mesh.size(); ++k) EXPECT_NEAR(out[k], scale * mesh[k], 1e-5f * scale) << n << " " << k;
  }
}

TEST(Convolve, DeltaRightOfTheCentreMovesTheMeshOneColumnCyclically) {
  const long n = 8;
  std::vector<float> delta(n * n, 0.0f);
  // Moving the delta one column right of centre moves every pixel one column right; the factor 32
  // is 8*8/2.
  delta[at(n / 2 + 1, n / 2, n)] = 1.0f;
  const std::vector<float> mesh = random_mesh(n, n, 6);
  const std::vector<float> out = convolved(mesh, TransformedPsf(delta, n), n);
  for (long y = 1; y <= n; ++y)
    for (long x = 1; x <= n; ++x)  // column n re-enters as column 1
      EXPECT_NEAR(out[at(x, y, n)], 32.0f * mesh[at(x == 1 ? n : x - 1, y, n)], 1e-4f) << x << "," << y;
}

TEST(Convolve, MatchesBruteForceCircularConvolution) {
  for (long n : {2L, 4L, 8L, 32L}) {
    const std::vector<float> mesh = random_mesh(n, n, 8), psf = random_mesh(n, n, 9);
    const std::vector<float> out = convolved(mesh, TransformedPsf(psf, n), n);
    // mesh(x, y) = n n / 2 sum mesh(x', y') psf(1 + (x - x' + n/2 - 1) mod n, ...)
    const auto wrapped = [n](long v) { return 1 + ((v % n) + n) % n; };
    for (long y = 1; y <= n; ++y)
      for (long x = 1; x <= n; ++x) {
        double sum = 0;
        for (long yp = 1; yp <= n; ++yp)
          for (long xp = 1; xp <= n; ++xp)
            sum += static_cast<double>(mesh[at(xp, yp, n)]) *
                   psf[at(wrapped(x - xp + n / 2 - 1), wrapped(y - yp + n / 2 - 1), n)];
        const double want = sum * static_cast<double>(n * n) / 2;
        EXPECT_NEAR(out[at(x, y, n)], want, 1e-5 * want) << n << ": " << x << "," << y;
      }
  }
}

TEST(Convolve, RefusesAMeshThatIsNoPowerOfTwo) {
  std::vector<float> mesh(36), work(12), psf(36), nyq(12);
  // 6 is refused because it is not a power of two.
  EXPECT_THROW(c2d::convolve(mesh, work, psf, nyq, 6), c2d::DomainError);
}

// wrap_ on each axis: the old positions found at new positions 1..length.
struct WrapCase {
  long length;
  std::vector<long> order;
};
// For length 8, old position 4 (n/2) lands at 1, a cyclic shift by n/2 - 1; for length 2 that
// shift is zero, so the order is unchanged.
const WrapCase kWrapCases[] = {{2, {1, 2}}, {4, {2, 3, 4, 1}}, {8, {4, 5, 6, 7, 8, 1, 2, 3}}};

TEST(Wrap, MovesPixelHalfMinusOneToTheFirstOnEachAxis) {
  for (const WrapCase& cx : kWrapCases)
    for (const WrapCase& cy : kWrapCases) {
      const long nx = cx.length, ny = cy.length;
      std::vector<float> a(static_cast<std::size_t>(nx * ny));
      for (long y = 1; y <= ny; ++y)
        for (long x = 1; x <= nx; ++x) a[at(x, y, nx)] = static_cast<float>(100 * y + x);
      // wrap_ takes its lengths by pointer, so mutable copies are passed.
      long px = nx, py = ny;
      EXPECT_EQ(wrap_(a.data(), &px, &py), 0);
      for (long y = 1; y <= ny; ++y)
        for (long x = 1; x <= nx; ++x)
          EXPECT_EQ(a[at(x, y, nx)], static_cast<float>(100 * cy.order[y - 1] + cx.order[x - 1])) << nx << "x" << ny;
    }
}

TEST(Wrap, RefusesOddSizes) {
  std::vector<float> a(12);
  // An odd length on either axis is refused.
  EXPECT_THROW(c2d::wrap(a, 3, 4), c2d::DomainError);
  EXPECT_THROW(c2d::wrap(a, 4, 3), c2d::DomainError);
}

// The driver's kernel: 0.75 centre, 0.05 edges, 0.0125 corners (sums to 1).
constexpr float kKernel[9] = {0.0125f, 0.05f, 0.0125f, 0.05f, 0.75f, 0.05f, 0.0125f, 0.05f, 0.0125f};

std::vector<float> scattered(const std::vector<float>& in, long nx, long ny) {
  std::vector<float> out(in.size(), 0.0f);
  std::vector<float> input = in, kernel(kKernel, kKernel + 9);
  // The kernel is indexed as (l + 1)*3 + k + 1, with k the x offset and l the y offset.
  EXPECT_EQ(scattr_(out.data(), input.data(), kernel.data(), &nx, &ny), 0);
  EXPECT_EQ(input, in);
  return out;
}

TEST(Scatter, PointInsideSpreadsOverItsNeighbours) {
  const long nx = 9, ny = 8;
  std::vector<float> in(nx * ny, 0.0f);
  in[at(5, 4, nx)] = 1.0f;
  const std::vector<float> out = scattered(in, nx, ny);
  std::vector<float> want(nx * ny, 0.0f);
  for (long k = -1; k <= 1; ++k)
    for (long l = -1; l <= 1; ++l) want[at(5 + k, 4 + l, nx)] = kKernel[(l + 1) * 3 + k + 1];
  EXPECT_EQ(out, want);
}

TEST(Scatter, BorderPointsStayWhereTheyAre) {
  // Outermost row: reaches only itself. Second column: its own pixel is a
  // plain copy, and the kernel shares it puts on inner pixels stay there.
  const long nx = 8, ny = 8;
  std::vector<float> in(nx * ny, 0.0f);
  in[at(5, 1, nx)] = 1.0f;
  in[at(2, 5, nx)] = 2.0f;
  const std::vector<float> out = scattered(in, nx, ny);
  std::vector<float> want(nx * ny, 0.0f);
  want[at(5, 1, nx)] = 1.0f;
  want[at(2, 5, nx)] = 2.0f;
  // Column 3 gets 2*0.0125 in rows 4 and 6 and 2*0.05 in row 5.
  for (long l = -1; l <= 1; ++l) want[at(3, 5 + l, nx)] = 2.0f * kKernel[(l + 1) * 3 + 2];
  for (std::size_t k = 0; k < want.size(); ++k) EXPECT_FLOAT_EQ(out[k], want[k]) << k;
}

TEST(Scatter, ConstantFrameComesOutUnchangedAndSmallFramesAreCopied) {
  // The kernel sums to 1, so inner pixels stay at 3. Frames such as 2x2 or 3x7 have no inner
  // pixels and are copied whole.
  for (long nx : {2L, 3L, 5L, 9L})
    for (long ny : {2L, 4L, 7L}) {
      const std::vector<float> in(static_cast<std::size_t>(nx * ny), 3.0f);
      const std::vector<float> out = scattered(in, nx, ny);
      for (float v : out) EXPECT_NEAR(v, 3.0f, 1e-6f) << nx << "x" << ny;
    }
}

TEST(Scatter, InnerPixelsAreTheKernelSumAndBordersACopy) {
  const long nx = 11, ny = 9;
  const std::vector<float> in = random_mesh(nx, ny, 4);
  const std::vector<float> out = scattered(in, nx, ny);
  for (long y = 1; y <= ny; ++y)
    for (long x = 1; x <= nx; ++x) {
      // The border is the two outermost rows and columns; for nx 11 these are columns 1, 2, 10 and
      // 11.
      const bool border = x <= 2 || x >= nx - 1 || y <= 2 || y >= ny - 1;
      double want = border ? in[at(x, y, nx)] : 0.0;
      if (!border)
        for (long k = -1; k <= 1; ++k)
          for (long l = -1; l <= 1; ++l) want += in[at(x - k, y - l, nx)] * static_cast<double>(kKernel[(l + 1) * 3 + k + 1]);
      EXPECT_NEAR(out[at(x, y, nx)], want, 1e-6) << x << "," << y;
    }
}

TEST(Scatter, RefusesFramesNarrowerThanTwo) {
  std::vector<float> out(4), in(4);
  // A width or height of 1 is refused.
  EXPECT_THROW(c2d::scatter(out, in, std::span<const float, 9>(kKernel, 9), 1, 4), c2d::DomainError);
  EXPECT_THROW(c2d::scatter(out, in, std::span<const float, 9>(kKernel, 9), 4, 1), c2d::DomainError);
}

}  // namespace
