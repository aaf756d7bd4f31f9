// A band as the structural indices read it, built pixel by pixel, and a check
// for the arithmetic faults that would end a task (its traps are on there).
#pragma once

#include <cfenv>
#include <vector>

#include "engine/paramtable.h"
#include "fit/index_frame.h"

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
};

// Whether f raises an overflow, an invalid operation or a division by zero.
template <class F>
bool raises_fault(F&& f) {
  std::feclearexcept(FE_ALL_EXCEPT);
  f();
  return std::fetestexcept(FE_OVERFLOW | FE_INVALID | FE_DIVBYZERO) != 0;
}

}  // namespace c2d::test
