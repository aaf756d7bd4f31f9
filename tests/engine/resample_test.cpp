/*
 * Tests how FFT meshes are resampled onto the data frame. A centre offset is split into whole fine
 * pixels and a signed fraction. The outer mesh is cropped around its centre, with the sky added.
 * The core is block-summed after the whole-pixel move, or shifted by the fraction through bilinear
 * interpolation of its logarithms. Each test builds the expected frame from its own formula and
 * compares it with both the C++ functions and the pointer-argument wrappers.
 */
#include "engine/resample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "engine/errors.h"
#include "engine/paramtable.h"
#include "tests/engine/random_values.h"

namespace {

// Index of 1-based column x, row y in a row-major mesh nx wide; e.g. (2, 3) with nx = 5 gives (3 -
// 1) * 5 + 1 = 11.
std::size_t at(long x, long y, long nx) { return static_cast<std::size_t>((y - 1) * nx + (x - 1)); }

// Values lie in [0.5, 1.5), so no pixel is zero or negative, and the same seed gives the same
// mesh.
std::vector<float> random_mesh(long nx, long ny, unsigned seed) {
  return c2d::testing::random_values(static_cast<std::size_t>(nx * ny), seed, 0.5f, 1.5f);
}

// A parameter table holding only the centre offset.
std::vector<float> table(float dx, float dy) {
  // Every other line and field stays 0.
  std::vector<float> t(c2d::kLines * c2d::kFields, 0.0f);
  t[c2d::at(c2d::DX, c2d::VALUE)] = dx;
  t[c2d::at(c2d::DY, c2d::VALUE)] = dy;
  return t;
}

TEST(ParameterTable, OffsetFieldsAreTheValuesOfLinesDxAndDy) {
  EXPECT_EQ(static_cast<std::size_t>(c2d::kTableDx), c2d::at(c2d::DX, c2d::VALUE));
  EXPECT_EQ(static_cast<std::size_t>(c2d::kTableDy), c2d::at(c2d::DY, c2d::VALUE));
}

struct OffsetCase {
  long osamp;
  float d;
  long whole;
  float fraction;
};
// At osamp 5, 0.3 data pixels is 1.5 fine pixels: whole 1, fraction 0.5. 0.1 is 0.5 fine pixels,
// so whole 0. At osamp 4, 0.25 is exactly one fine pixel. Negative offsets keep the sign in both
// parts.
constexpr OffsetCase kOffsets[] = {
    {5, 0.3f, 1, 0.5f}, {5, -0.3f, -1, -0.5f}, {5, 0.1f, 0, 0.5f}, {4, 0.25f, 1, 0.0f}, {1, -2.75f, -2, -0.75f}};

TEST(SplitOffset, WholeFinePixelsAndASignedFraction) {
  for (const OffsetCase& c : kOffsets) {
    const c2d::FineOffset o = c2d::split_offset(c.d, c.osamp);
    EXPECT_EQ(o.whole, c.whole) << c.osamp << " " << c.d;
    EXPECT_NEAR(o.fraction, c.fraction, 1e-6f) << c.osamp << " " << c.d;
  }
  // Non-finite and very large offsets are refused.
  for (float bad : {NAN, INFINITY, 1e12f}) EXPECT_THROW(c2d::split_offset(bad, 5), c2d::DomainError) << bad;
}

struct CoverCase {
  long nx, ny, n;
  c2d::FrameCover cover;
};
// The frame's centre column (nx-1)/2+1 reads mesh column n/2. E.g. 12 rows on n = 8 put centre row
// 6 on mesh row 4, so frame row y reads mesh row y - 2, and only rows 3..10 land on the mesh.
const CoverCase kCovers[] = {
    {5, 5, 8, {1, 5, 1, 5}},   // odd: everything
    {6, 4, 8, {1, 5, 1, 3}},   // even: the last column and row are not reached
    {8, 8, 8, {1, 7, 1, 7}},   // as wide as the mesh
    {5, 12, 8, {1, 5, 3, 10}}, // taller than the mesh: rows beyond it are not read
    {12, 5, 8, {3, 10, 1, 5}},
    {2, 3, 2, {1, 1, 2, 3}},   // row 1 would read mesh row 0
};

TEST(OuterCover, ColumnsAndRowsTheOuterMeshReaches) {
  for (const CoverCase& c : kCovers) {
    const c2d::FrameCover got = c2d::outer_cover(c.nx, c.ny, c.n);
    EXPECT_EQ(got.first_column, c.cover.first_column) << c.nx << "x" << c.ny << " on " << c.n;
    EXPECT_EQ(got.last_column, c.cover.last_column) << c.nx << "x" << c.ny << " on " << c.n;
    EXPECT_EQ(got.first_row, c.cover.first_row) << c.nx << "x" << c.ny << " on " << c.n;
    EXPECT_EQ(got.last_row, c.cover.last_row) << c.nx << "x" << c.ny << " on " << c.n;
  }
}

TEST(RebinOuter, CropsAroundTheCentreAndAddsTheSkyEverywhere) {
  const float sky = 0.25f;
  for (const CoverCase& c : kCovers) {
    long n = c.n, nx = c.nx, ny = c.ny;
    float s = sky;
    const std::vector<float> mesh = random_mesh(n, n, 2), before = random_mesh(nx, ny, 3);
    std::vector<float> frame = before;
    EXPECT_EQ(rebin_(const_cast<float*>(mesh.data()), frame.data(), &n, &nx, &ny, &s), 0);
    // Offsets -(nx-1)/2 .. (nx-1)/2 from the frame centre read mesh column n/2 + offset.
    const long cx = (nx - 1) / 2 + 1, cy = (ny - 1) / 2 + 1;
    // The outer mesh values are scaled by 2 / (n n), then added to the frame's previous value
    // along with the sky.
    const float ffac = 2.0f / static_cast<float>(n * n);
    for (long y = 1; y <= ny; ++y)
      for (long x = 1; x <= nx; ++x) {
        const long mx = n / 2 + x - cx, my = n / 2 + y - cy;
        // The first two conditions drop the last column and row of an even frame, and the rest
        // drop frame pixels beyond the mesh; unreached pixels still receive the sky.
        const bool reached = x - cx <= (nx - 1) / 2 && y - cy <= (ny - 1) / 2 && mx >= 1 && mx <= n && my >= 1 && my <= n;
        const float want = reached ? mesh[at(mx, my, n)] * ffac + before[at(x, y, nx)] + sky : before[at(x, y, nx)] + sky;
        EXPECT_EQ(frame[at(x, y, nx)], want) << nx << "x" << ny << " on " << n << ": " << x << "," << y;
      }
  }
}

// Each resampler refuses a mesh side below 2: here 0 for the outer mesh and the shift, and 1 for
// the core.
TEST(Resample, RefusesMeshesSmallerThanTwo) {
  std::vector<float> mesh(4), frame(9);
  EXPECT_THROW(c2d::rebin_outer(mesh, frame, 0, 3, 3, 0.0f), c2d::DomainError);
  EXPECT_THROW(c2d::rebin_core(mesh, frame, 1, 0.0f, 0.0f, 3, 3, 1), c2d::DomainError);
  EXPECT_THROW(c2d::shift_core(mesh, frame, 0, 0.0f, 0.0f, 1), c2d::DomainError);
}

TEST(RebinOuter, FiveColumnsComeFromTheFiveAroundTheMeshCentre) {
  const long n = 16;
  std::vector<float> mesh(n * n, 0.0f), frame(5 * 3, 0.0f);
  // Row n/2 holds x times 128 = n n / 2, which cancels the 2 / (n n) scale. So frame column x of
  // the middle row must read the mesh column number n/2 - 3 + x, e.g. 6 for x = 1.
  for (long x = 1; x <= n; ++x) mesh[at(x, n / 2, n)] = static_cast<float>(x) * 128.0f;  // times n n / 2
  c2d::rebin_outer(mesh, frame, n, 5, 3, 0.0f);
  for (long x = 1; x <= 5; ++x) EXPECT_EQ(frame[at(x, 2, 5)], static_cast<float>(n / 2 - 3 + x)) << x;
}

// Independent oracle of the block sum: each core pixel goes to the frame
// pixel whose block holds it, found by floor division.
std::vector<double> block_sums(const std::vector<float>& core, long m, long xof, long yof, long nx, long ny, long osamp) {
  std::vector<double> frame(static_cast<std::size_t>(nx * ny), 0.0);
  // base is the first core column of the centre block, which keeps m/2 in the middle of its block.
  // For m = 16 and osamp 3, base is 7, and frame offset 0 covers core columns 7..9.
  const long base = m / 2 - (osamp - 1) / 2, cx = (nx - 1) / 2 + 1, cy = (ny - 1) / 2 + 1;
  const auto block = [&](long fine, long off) {
    const long d = fine + off - base;
    // Floor division for negative d as well, because C++ division truncates toward zero: d = -1
    // with osamp 3 gives block -1, not 0.
    return d >= 0 ? d / osamp : -((-d + osamp - 1) / osamp);
  };
  for (long yy = 1; yy <= m; ++yy)
    for (long xx = 1; xx <= m; ++xx) {
      const long i = block(xx, xof), j = block(yy, yof);
      // Blocks outside the frame's half-widths are dropped; kept pixels take the same 2 / (m m)
      // scale as the outer mesh.
      if (std::labs(i) <= (nx - 1) / 2 && std::labs(j) <= (ny - 1) / 2)
        frame[at(cx + i, cy + j, nx)] += core[at(xx, yy, m)] * 2.0 / static_cast<double>(m * m);
    }
  return frame;
}

struct RebinCoreCase {
  long m, osamp, nx, ny;
  float dx, dy;
};
// The cases cover even frames, offsets with a fraction that the block sum ignores (0.4 at osamp 3
// is 1.2 fine pixels, a move of one), and a 10-pixel offset at osamp 2 (20 fine pixels) that
// pushes blocks off the 16-wide core.
constexpr RebinCoreCase kRebinCore[] = {
    {16, 1, 5, 5, 0.0f, 0.0f},  {16, 2, 6, 4, 0.0f, 0.0f},  {16, 3, 5, 6, 0.4f, -0.7f}, {32, 5, 7, 7, 0.3f, -0.3f},
    {16, 4, 9, 9, 2.5f, 0.0f},  {16, 2, 5, 5, 10.0f, 0.0f}, {8, 3, 11, 10, -0.9f, 1.2f}};

TEST(RebinCore, BlockSumsOfTheCoreMovedByTheWholeFinePixels) {
  for (const RebinCoreCase& c : kRebinCore) {
    long m = c.m, nx = c.nx, ny = c.ny, osamp = c.osamp;
    const std::vector<float> core = random_mesh(m, m, 7);
    // The frame starts at 1, so the expected 1 + sum shows the block sums are added to it, not
    // written over it.
    std::vector<float> t = table(c.dx, c.dy), frame(static_cast<std::size_t>(nx * ny), 1.0f);
    EXPECT_EQ(rebine_(const_cast<float*>(core.data()), frame.data(), &m, t.data(), &nx, &ny, &osamp), 0);
    // Only the whole part of each split offset enters the oracle.
    const std::vector<double> want = block_sums(core, m, c2d::split_offset(c.dx, osamp).whole,
                                                c2d::split_offset(c.dy, osamp).whole, nx, ny, osamp);
    for (std::size_t k = 0; k < want.size(); ++k)
      EXPECT_NEAR(frame[k], 1.0 + want[k], 1e-6) << "m " << m << " osamp " << osamp << " element " << k;
  }
}

// shifte_ on a core, with the offset (dx, dy), the shifted buffer filled with
// `stale` before: the core's logarithms and the shifted core.
struct Shifted {
  std::vector<float> logs, out;
};
// The core is taken by value because shifte_ overwrites it with its logarithms; those are returned
// as logs beside the shifted buffer.
Shifted shift(std::vector<float> core, long m, float dx, float dy, long osamp, float stale = 7.0f) {
  std::vector<float> out(core.size(), stale), t = table(dx, dy);
  EXPECT_EQ(shifte_(core.data(), out.data(), &m, t.data(), &osamp), 0);
  return {core, out};
}

TEST(ShiftCore, WholeFinePixelOffsetsGiveBackEachValue) {
  // osamp 5, DX = 0.4, DY = -0.4: fx = fy = 0. The last column and row lack a
  // neighbour: they are cleared, not left with what the buffer held.
  const long m = 8;
  std::vector<float> core = random_mesh(m, m, 1);
  // A value below the 1e-20 floor, a zero and a negative value all take the log floor -46.05 and
  // come back as 0.
  core[at(2, 3, m)] = 1e-25f;
  core[at(4, 4, m)] = 0.0f;
  core[at(5, 1, m)] = -3.0f;
  const Shifted s = shift(core, m, 0.4f, -0.4f, 5);
  for (long y = 1; y <= m; ++y)
    for (long x = 1; x <= m; ++x) {
      const float v = core[at(x, y, m)];
      const float want = x == m || y == m ? 0.0f : v >= 1e-20f ? v : 0.0f;
      EXPECT_NEAR(s.out[at(x, y, m)], want, 1e-6f * want) << x << "," << y;
      EXPECT_FLOAT_EQ(s.logs[at(x, y, m)], v >= 1e-20f ? std::log(v) : -46.05f) << x << "," << y;
    }
}

TEST(ShiftCore, ExponentialProfileMovesExactlyInEveryDirection) {
  // ln v is linear, so the bilinear interpolation of the logarithm is exact:
  // shifted(i, j) = v(i - fx, j - fy). The column and row without neighbours are 0.
  const long m = 16;
  std::vector<float> core(m * m);
  for (long y = 1; y <= m; ++y)
    for (long x = 1; x <= m; ++x) core[at(x, y, m)] = std::exp(0.3f * x - 0.2f * y);
  const struct {
    long osamp;
    float dx, dy;
  } cases[] = {{5, 0.1f, -0.1f}, {5, -0.3f, 0.3f}, {4, 0.6f, 0.1f}, {1, -1.25f, -0.5f}};
  for (const auto& c : cases) {
    const float fx = c2d::split_offset(c.dx, c.osamp).fraction, fy = c2d::split_offset(c.dy, c.osamp).fraction;
    // A positive fraction puts column 1 at position below 1, which has no lower neighbour. A zero
    // or negative fraction puts column m at or past m, which has no upper neighbour. E.g. osamp 4
    // with DX 0.6 gives fx = 0.4, so column 1 is cleared.
    const long skip_x = fx > 0 ? 1 : m, skip_y = fy > 0 ? 1 : m;
    const Shifted s = shift(core, m, c.dx, c.dy, c.osamp);
    for (long y = 1; y <= m; ++y)
      for (long x = 1; x <= m; ++x) {
        const double want = x == skip_x || y == skip_y ? 0.0 : std::exp(0.3 * (x - fx) - 0.2 * (y - fy));
        EXPECT_NEAR(s.out[at(x, y, m)], want, 1e-5 * want) << c.dx << "," << c.dy << ": " << x << "," << y;
      }
  }
}

TEST(ShiftCore, FloorAndCeilingOfTheLogarithm) {
  const long m = 4;
  // Every logarithm sits at the floor, so each output is at most about e^-46.05, just over 1e-20.
  const Shifted zero = shift(std::vector<float>(m * m, 0.0f), m, 0.1f, 0.1f, 5);
  for (float v : zero.out) EXPECT_LE(v, 1.1e-20f);
  // 1e30 is above the ceiling, so every pixel with neighbours reads exactly 1e20. A 0.5 fraction
  // leaves row 1 and column 1 without neighbours, which is why the loops start at 2.
  const Shifted huge = shift(std::vector<float>(m * m, 1e30f), m, 0.1f, 0.1f, 5);
  for (long y = 2; y <= m; ++y)
    for (long x = 2; x <= m; ++x) EXPECT_EQ(huge.out[at(x, y, m)], 1e20f);
}

TEST(ShiftCore, EqualsItsDefinitionWithTheLibrarysLogAndExpBitForBit) {
  // The logarithms (on the vector units) and the intensities must be the
  // reals of the C library's log and exp, over intensities from 0 to 1e30:
  // through the floor 1e-20, the ceiling e^46.05 and everything between.
  const long m = 64;
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> exponent(-25.0f, 30.0f);
  std::vector<float> core(m * m);
  // Exponents from -25 to 30 put values below the floor, above the ceiling and in between.
  for (float& v : core) v = std::pow(10.0f, exponent(rng));
  core[at(3, 3, m)] = 0.0f;
  // A value exactly at the floor must take its own logarithm, not -46.05.
  core[at(4, 3, m)] = 1e-20f;
  const auto log_of = [](float v) { return v >= 1e-20f ? static_cast<float>(std::log(static_cast<double>(v))) : -46.05f; };
  for (const float d : {0.3f, -0.45f, 0.05f}) {
    const Shifted s = shift(core, m, d, -d, 5);
    const float fx = c2d::split_offset(d, 5).fraction, fy = c2d::split_offset(-d, 5).fraction;
    for (long y = 1; y <= m; ++y)
      for (long x = 1; x <= m; ++x) {
        ASSERT_EQ(s.logs[at(x, y, m)], log_of(core[at(x, y, m)]));
        const float sx = static_cast<float>(x) - fx, sy = static_cast<float>(y) - fy;
        // trunc gives the lower neighbour for positions of 1 or more; a position below 1 gives x1
        // = 0, and the pixel stays 0.
        const long x1 = static_cast<long>(std::trunc(sx)), y1 = static_cast<long>(std::trunc(sy));
        const float t = sx - static_cast<float>(x1), u = sy - static_cast<float>(y1);
        float want = 0.0f;
        if (x1 >= 1 && x1 < m && y1 >= 1 && y1 < m) {
          const auto l = [&](long i, long j) { return log_of(core[at(i, j, m)]); };
          const float z = (1.0f - t) * (1.0f - u) * l(x1, y1) + t * (1.0f - u) * l(x1 + 1, y1) +
                          t * u * l(x1 + 1, y1 + 1) + (1.0f - t) * u * l(x1, y1 + 1);
          // Past the ceiling the output is exactly 1e20, and at or below the floor exactly 0;
          // otherwise it is the float of the double exponential.
          want = z >= 46.05f ? 1e20f : z <= -46.05f ? 0.0f : static_cast<float>(std::exp(static_cast<double>(z)));
        }
        ASSERT_EQ(s.out[at(x, y, m)], want) << d << ": " << x << "," << y;
      }
  }
}

}  // namespace
