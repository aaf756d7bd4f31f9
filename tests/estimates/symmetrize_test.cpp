#include "estimates/symmetrize.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using c2d::at;
using c2d::ParamTable;

struct Frame {
  long nx, ny;
  std::vector<float> data, sym, mask;
  Frame(long w, long h)
      : nx(w), ny(h), data(static_cast<std::size_t>(w * h), 0.0f), sym(data.size(), 1.0f), mask(data.size(), 0.0f) {}
  std::size_t p(long x, long y) const { return static_cast<std::size_t>((y - 1) * nx + x - 1); }
};

ParamTable table(float dx, float dy, float sky) {
  ParamTable t{};
  t[at(c2d::DX, c2d::VALUE)] = dx;
  t[at(c2d::DY, c2d::VALUE)] = dy;
  t[at(c2d::DB, c2d::VALUE)] = sky;
  return t;
}

TEST(Symmetrize, CentreRoundsHalvesAwayFromZero) {
  struct Case {
    long n;
    float offset;
    long centre;
  };
  const Case cases[] = {{100, 0.0f, 51}, {101, 0.0f, 51}, {101, 0.5f, 52}, {101, -0.5f, 51},
                        {101, -0.6f, 50}, {100, -1.0f, 50}, {1, 0.0f, 1},    {101, -51.5f, -1}};
  for (const Case& c : cases) {
    const auto centre = c2d::symmetry_centre(c.n, 7, table(c.offset, 0.0f, 0.0f));
    EXPECT_EQ(centre.x, c.centre) << c.n << " " << c.offset;
    EXPECT_EQ(centre.y, 4);
  }
}

TEST(Symmetrize, PointSymmetricImageIsUnchanged) {
  Frame f(9, 7);
  for (long x = 1; x <= 9; ++x) {
    for (long y = 1; y <= 7; ++y) {
      const long u = x - 5, v = y - 4;
      f.data[f.p(x, y)] = static_cast<float>(100 - u * u - 2 * v * v + u * v);
    }
  }
  f.mask[f.p(2, 2)] = 7.0f;  // another object: used like any pixel
  c2d::symmetrize(f.data, f.sym, f.mask, f.nx, f.ny, table(0, 0, 0), 1.0f);
  EXPECT_EQ(f.sym, f.data);
  EXPECT_EQ(f.mask, std::vector<float>(f.data.size(), -1.0f));
}

TEST(Symmetrize, BrightExcessTakesTheMirrorValue) {
  // Centre (3, 3) of a 5 by 5 frame; threshold t = 2 * 1.5 + 2 = 5.
  Frame f(5, 5);
  std::fill(f.data.begin(), f.data.end(), 10.0f);
  f.data[f.p(1, 3)] = 30.0f;   // 20 above its mirror (5, 3): takes 10
  f.data[f.p(2, 2)] = 15.0f;   // exactly t above its mirror (4, 4): keeps 15
  f.data[f.p(3, 1)] = 15.5f;   // just over t: takes 10
  f.data[f.p(1, 1)] = 4.0f;    // fainter than its mirror: keeps 4
  f.data[f.p(4, 2)] = -9999.0f;  // no mirror value for (2, 4)
  f.data[f.p(2, 4)] = 50.0f;
  c2d::symmetrize(f.data, f.sym, f.mask, f.nx, f.ny, table(0, 0, 2.0f), 1.5f);
  EXPECT_EQ(f.sym[f.p(1, 3)], 10.0f);
  EXPECT_EQ(f.sym[f.p(2, 2)], 15.0f);
  EXPECT_EQ(f.sym[f.p(3, 1)], 10.0f);
  EXPECT_EQ(f.sym[f.p(1, 1)], 4.0f);
  EXPECT_EQ(f.sym[f.p(2, 4)], 50.0f);
  EXPECT_EQ(f.sym[f.p(3, 3)], 10.0f);  // its own mirror
  EXPECT_EQ(f.sym[f.p(5, 5)], 4.0f);   // 6 above its mirror (1, 1): takes 4
}

TEST(Symmetrize, ExcludedMirrorsAndPixelsOutsideTheFrame) {
  // Even width: centre column 51 of 100 leaves column 1 without a mirror.
  Frame f(100, 3);
  std::fill(f.data.begin(), f.data.end(), 1.0f);
  f.mask[f.p(40, 2)] = -2.0f;  // its mirror (62, 2) goes too
  f.mask[f.p(10, 1)] = 5.0f;
  c2d::symmetrize(f.data, f.sym, f.mask, f.nx, f.ny, table(0, 0, 0), 0.0f);
  for (const auto& [x, y] : {std::pair{1L, 1L}, {1L, 3L}, {40L, 2L}, {62L, 2L}}) {
    EXPECT_EQ(f.mask[f.p(x, y)], -2.0f) << x << "," << y;
    EXPECT_EQ(f.sym[f.p(x, y)], -9999.0f) << x << "," << y;
  }
  EXPECT_EQ(f.mask[f.p(10, 1)], -1.0f);
  EXPECT_EQ(f.mask[f.p(92, 3)], -1.0f);
  EXPECT_EQ(std::count(f.mask.begin(), f.mask.end(), -2.0f), 3 + 2);
}

TEST(Symmetrize, OffsetMovesTheCentre) {
  // DX = 1.4 puts the centre at column 6 of 9 (6.4 rounded): columns 1 and 2
  // mirror outside.
  Frame f(9, 1);
  for (long x = 1; x <= 9; ++x) f.data[f.p(x, 1)] = static_cast<float>(x);
  c2d::symmetrize(f.data, f.sym, f.mask, f.nx, f.ny, table(1.4f, 0, 0), 0.0f);
  // Brighter pixels right of the centre take their mirror's value.
  EXPECT_EQ(f.sym, (std::vector<float>{-9999, -9999, 3, 4, 5, 6, 5, 4, 3}));
}

}  // namespace
