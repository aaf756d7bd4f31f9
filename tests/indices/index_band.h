// A band as the structural indices read it, built pixel by pixel, and a check
// for the arithmetic faults that would end a task (its traps are on there).
#pragma once

#include <cfenv>
#include <cmath>
#include <vector>

#include "engine/paramtable.h"
#include "indices/index_frame.h"

namespace c2d::test {

struct TestBand {
  long nx, ny;
  std::vector<float> in, res, mask;
  ParamTable table{};
  float galaxy = 1.0f;
  float bkgsig = 1.0f;

  // A flat sky (DB = sky) of mask value `code`, no residual, no offset.
  TestBand(long w, long h, float sky = 10.0f, float code = 0.0f)
      : nx(w), ny(h), in(static_cast<std::size_t>(w * h), sky), res(in.size(), 0.0f), mask(in.size(), code) {
    set(DB, sky);
  }
  std::size_t p(long i, long j) const { return static_cast<std::size_t>((j - 1) * nx + (i - 1)); }
  void set(int line, float v) { table[at(line, VALUE)] = v; }
  IndexBand view() { return {in, res, mask, nx, ny, galaxy, table, bkgsig}; }

  // Pixels at most `radius` from (cx, cy) take the mask value `code` and the
  // light `light` above the sky.
  void disc(long cx, long cy, double radius, float code, float light) {
    for (long i = 1; i <= nx; ++i) {
      for (long j = 1; j <= ny; ++j) {
        if (std::hypot(i - cx, j - cy) > radius) continue;
        mask[p(i, j)] = code;
        in[p(i, j)] = table[at(DB, VALUE)] + light;
      }
    }
  }
};

// n pixels of mask value `code` placed in mirror pairs about the centre
// (cx, cy) of an odd frame, the centre itself first when n is odd, the pairs
// in scan order from the first column.
inline void mirror_pairs(TestBand& band, long n, float code) {
  const long cx = (band.nx + 1) / 2, cy = (band.ny + 1) / 2;
  if (n % 2 == 1) band.mask[band.p(cx, cy)] = code;
  long pairs = n / 2;
  for (long i = 1; i <= cx && pairs > 0; ++i) {
    for (long j = 1; j <= band.ny && pairs > 0; ++j) {
      if (i == cx && j >= cy) break;
      band.mask[band.p(i, j)] = band.mask[band.p(2 * cx - i, 2 * cy - j)] = code;
      --pairs;
    }
  }
}

// Whether f raises an overflow, an invalid operation or a division by zero.
template <class F>
bool raises_fault(F&& f) {
  std::feclearexcept(FE_ALL_EXCEPT);
  f();
  return std::fetestexcept(FE_OVERFLOW | FE_INVALID | FE_DIVBYZERO) != 0;
}

}  // namespace c2d::test
