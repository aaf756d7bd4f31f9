/*
 * Tests galaxy_value on masks of zeros with a few pixels set: it returns the centre pixel's value
 * unless that is -2. Past a -2 it tries the neighbours in turn, left, right, the row above, then
 * the row below, and returns the first value that is not -2. If every pixel it reads is -2, it
 * returns -2.
 */
#include "model/galaxy.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Column i and row j, counted from 1.
struct Pixel {
  long i, j;
  float value;
};

struct GalaxyCase {
  const char* what;
  long nx, ny;
  std::vector<Pixel> set;  // on a mask of zeros
  float expected;
};

// (cx, cy) = ((nx-1)/2+1, (ny-1)/2+1): 100x100 -> (50,50), 101x101 -> (51,51), 100x101 -> (50,51).
const GalaxyCase kCases[] = {
    {"even centre", 100, 100, {{50, 50, 4}}, 4},
    {"odd centre", 101, 101, {{51, 51, 4}, {50, 50, 9}}, 4},
    {"mixed centre", 100, 101, {{50, 51, 4}}, 4},
    {"centre 0 stops at once", 5, 5, {{3, 3, 0}, {2, 3, 7}}, 0},
    {"left -2, right 7", 5, 5, {{3, 3, -2}, {2, 3, -2}, {4, 3, 7}}, 7},
    {"last neighbour", 5, 5,
     {{3, 3, -2}, {2, 3, -2}, {4, 3, -2}, {2, 4, -2}, {3, 4, -2}, {4, 4, -2}, {4, 2, -2}, {3, 2, -2},
      {2, 2, 5}},
     5},
    {"all nine excluded", 3, 3,
     {{1, 1, -2}, {2, 1, -2}, {3, 1, -2}, {1, 2, -2}, {2, 2, -2}, {3, 2, -2}, {1, 3, -2}, {2, 3, -2},
      {3, 3, -2}},
     -2},
    {"1 by 1 mask", 1, 1, {{1, 1, -2}}, -2},
    {"2 by 1 mask reads inside only", 2, 1, {{1, 1, -2}, {2, 1, 3}}, 3},
};

TEST(GalaxyValue, CentreThenNeighboursInOrder) {
  for (const GalaxyCase& c : kCases) {
    std::vector<float> mask(static_cast<std::size_t>(c.nx * c.ny), 0.0f);
    // Row-major storage from 1-based indices: (2, 3) on a 5-wide mask is element 2 * 5 + 1 = 11.
    for (const Pixel& p : c.set) mask[static_cast<std::size_t>((p.j - 1) * c.nx + p.i - 1)] = p.value;
    EXPECT_EQ(c2d::galaxy_value(mask, c.nx, c.ny), c.expected) << c.what;
  }
}

}  // namespace
