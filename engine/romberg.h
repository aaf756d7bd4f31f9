// Romberg integration: extended trapezoid stages extrapolated to zero step by
// Neville's algorithm. All working values belong to one call, so an integral
// may run inside the integrand of another (the core bulge integrates over x
// inside its integral over y).
//
// The model renderers run millions of integrals per fit, most of them of one
// integrand at many points (the strips of a mesh row, the rows of a fine
// pixel). romberg_each runs such a family side by side, one integral per lane
// of a set of arrays: every stage forms the abscissae, sums and refinements
// of all lanes at once, and the integrand receives its points in batches, so
// both the integrand and the stage arithmetic run on vectors. Each lane does
// exactly the arithmetic of a lone integral, in the same order.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "engine/host.h"
#include "engine/numeric_limits.h"

namespace c2d {

// Points per call of a family's integrand: a hundred vectors or more per
// call, and the batch's three arrays (12 KB) stay in the first-level cache.
inline constexpr std::size_t kRombergBatch = 1024;
// Integrals run side by side: a mesh row of strips, a stage's rows of a pixel.
inline constexpr std::size_t kRombergLanes = 256;

namespace romberg_detail {

// Loops over the lanes of a family. Each takes its arrays as restrict
// pointers: the build keeps strict aliasing off (for IRAF's Mem common), and
// without them the compiler would reload every pointer at every lane and
// vectorise nothing.
inline void lanes_copy(float* __restrict to, const float* __restrict from, std::size_t n) {
  for (std::size_t r = 0; r < n; ++r) to[r] = from[r];
}
inline void lanes_add(float* __restrict sum, const float* __restrict v, std::size_t n) {
  for (std::size_t r = 0; r < n; ++r) sum[r] += v[r];
}
// One step of Neville's tableau: w = c(i+1) - d(i), den = w/(ho - hp),
// d(i) = hp den, c(i) = ho den.
inline void lanes_tableau(float* __restrict ci, float* __restrict di, const float* __restrict ci1, float ho,
                          float hp, std::size_t n) {
  for (std::size_t r = 0; r < n; ++r) {
    const float w = ci1[r] - di[r];
    const float den = w / (ho - hp);
    di[r] = hp * den;
    ci[r] = ho * den;
  }
}

// Neville's algorithm in `lanes` tableaux at once: for each lane r, y[r] is
// the value at x of the polynomial through the n <= 10 points
// (xa[i], ya[i][r]), built up from the tabulated point nearest to x (the
// first of equally near ones), and dy[r] the last correction added, an
// estimate of y's error. The lanes share the abscissae, and so the path
// through the tableau. c and d are workspaces of n rows of `lanes`.
inline void neville(const float* xa, const float* const* ya, int n, float x, std::size_t lanes, float* y,
                    float* dy, float (*c)[kRombergLanes], float (*d)[kRombergLanes]) {
  int ns = 1;  // 1-based: the entries below the current path through the tableau
  float dif = std::fabs(x - xa[0]);
  for (int i = 0; i < n; ++i) {
    const float dift = std::fabs(x - xa[i]);
    if (dift < dif) {
      ns = i + 1;
      dif = dift;
    }
    lanes_copy(c[i], ya[i], lanes);
    lanes_copy(d[i], ya[i], lanes);
  }
  lanes_copy(y, ya[ns - 1], lanes);
  --ns;
  for (int m = 1; m < n; ++m) {
    for (int i = 0; i < n - m; ++i) lanes_tableau(c[i], d[i], c[i + 1], xa[i] - x, xa[i + m] - x, lanes);
    // Take the correction that keeps the path nearest the middle of the tableau.
    const float* correction = 2 * ns < n - m ? c[ns] : d[--ns];
    lanes_copy(dy, correction, lanes);
    lanes_add(y, dy, lanes);
  }
}

// Step measures of the stages: h(1) = 1, h(j+1) = h(j)/4. Powers of 4, so
// every one is an exact real.
inline constexpr auto kSteps = [] {
  std::array<float, kRombergMaxStages> h{};
  h[0] = 1.0f;
  for (int j = 1; j < kRombergMaxStages; ++j) h[j] = kRombergStepRatio * h[j - 1];
  return h;
}();

// The integrals in progress of one family, one per lane: the extended
// trapezoid rule's stages, extrapolated to zero step after each from the
// fifth on. Stage 1 takes the two ends (f(a) first); stage n > 1 adds the
// 2^(n-2) midpoints that halve every interval of the stages before and
// refines their estimate, so each stage costs as many evaluations as all the
// earlier ones together. The abscissae advance by repeated addition of the
// spacing, rounded to a real each time.
struct Lanes {
  std::size_t count = 0;
  std::size_t task[kRombergLanes];
  float a[kRombergLanes], b[kRombergLanes], width[kRombergLanes], key[kRombergLanes];
  float s[kRombergMaxStages][kRombergLanes];  // the stages' estimates
  float x[kRombergLanes], del[kRombergLanes], sum[kRombergLanes], fa[kRombergLanes];
  float ss[kRombergLanes], dss[kRombergLanes];  // the last extrapolation and its error
  float c[kRombergPoints][kRombergLanes], d[kRombergPoints][kRombergLanes];
  // The batch: rows of `count` points, lane order within a row.
  float keys[kRombergBatch], xs[kRombergBatch], values[kRombergBatch];
};

// The lanes of one thread, one set per nesting level (an integrand may run
// integrals of its own), kept from call to call: the renderers' integrals
// allocate nothing.
class Level {
 public:
  Level() {
    if (stack_.size() <= depth_) stack_.push_back(std::make_unique<Lanes>());
    lanes_ = stack_[depth_].get();
    ++depth_;
  }
  ~Level() { --depth_; }
  Level(const Level&) = delete;
  Level& operator=(const Level&) = delete;
  Lanes& lanes() { return *lanes_; }

 private:
  static inline thread_local std::vector<std::unique_ptr<Lanes>> stack_;
  static inline thread_local std::size_t depth_ = 0;
  Lanes* lanes_;
};

// Midpoints of stage `stage` (from 2).
inline long stage_points(int stage) { return 1L << (stage - 2); }

// Stage 1 of every lane: s = (b - a)/2 (f(a) + f(b)).
inline void lanes_first(float* __restrict s, const float* __restrict width, const float* __restrict fa,
                        const float* __restrict fb, std::size_t n) {
  for (std::size_t r = 0; r < n; ++r) s[r] = 0.5f * width[r] * (fa[r] + fb[r]);
}
// Stage n > 1: s = (previous + (b - a) sum / tnm)/2, sum over its tnm midpoints.
inline void lanes_refine(float* __restrict s, const float* __restrict previous, const float* __restrict width,
                         const float* __restrict sum, float tnm, std::size_t n) {
  for (std::size_t r = 0; r < n; ++r) s[r] = 0.5f * (previous[r] + width[r] * sum[r] / tnm);
}
// The first midpoint of a stage of tnm midpoints, and their spacing.
inline void lanes_start(float* __restrict x, float* __restrict del, const float* __restrict a,
                        const float* __restrict width, float tnm, std::size_t n) {
  for (std::size_t r = 0; r < n; ++r) {
    del[r] = width[r] / tnm;
    x[r] = a[r] + 0.5f * del[r];
  }
}
// A row of the batch: every lane's key and abscissa.
inline void lanes_emit(float* __restrict keys, float* __restrict xs, const float* __restrict key,
                       const float* __restrict x, std::size_t n) {
  for (std::size_t r = 0; r < n; ++r) {
    keys[r] = key[r];
    xs[r] = x[r];
  }
}

// Runs stages first..last of every lane without a stop test between them:
// emits each stage's abscissae row by row (a row holds one point of every
// lane), evaluates full batches with f(keys, xs, values), and folds the
// values of each row into its stage, in order.
template <class Batch>
void run_stages(Lanes& l, int first, int last, Batch& f) {
  const std::size_t n = l.count;
  const std::size_t rows_per_batch = kRombergBatch / n;
  std::size_t rows = 0;
  int fold_stage = first;  // the stage the next row to fold belongs to
  long fold_row = 0;
  auto fold = [&] {
    f(std::span<const float>(l.keys, rows * n), std::span<const float>(l.xs, rows * n),
      std::span<float>(l.values, rows * n));
    for (std::size_t row = 0; row < rows; ++row) {
      const float* v = &l.values[row * n];
      if (fold_stage == 1) {
        if (fold_row == 0) {
          lanes_copy(l.fa, v, n);
        } else {
          lanes_first(l.s[0], l.width, l.fa, v, n);
        }
      } else {
        lanes_add(l.sum, v, n);
        if (fold_row == stage_points(fold_stage) - 1) {
          lanes_refine(l.s[fold_stage - 1], l.s[fold_stage - 2], l.width, l.sum,
                       static_cast<float>(stage_points(fold_stage)), n);
        }
      }
      const long stage_rows = fold_stage == 1 ? 2 : stage_points(fold_stage);
      if (++fold_row == stage_rows) {
        ++fold_stage;
        fold_row = 0;
        std::fill_n(l.sum, n, 0.0f);
      }
    }
    rows = 0;
  };
  auto emit_row = [&](const float* xs) {
    if (rows == rows_per_batch) fold();
    lanes_emit(&l.keys[rows * n], &l.xs[rows * n], l.key, xs, n);
    ++rows;
  };
  std::fill_n(l.sum, n, 0.0f);
  for (int stage = first; stage <= last; ++stage) {
    if (stage == 1) {
      emit_row(l.a);
      emit_row(l.b);
      continue;
    }
    const long points = stage_points(stage);
    lanes_start(l.x, l.del, l.a, l.width, static_cast<float>(points), n);
    for (long k = 0; k < points; ++k) {
      emit_row(l.x);
      lanes_add(l.x, l.del, n);
    }
  }
  fold();
}

// Extrapolates every lane through its last 5 stages (`stages` made) and
// hands the lanes that meet |dss| <= eps*|ss| (inclusive, so an integrand
// that is zero everywhere stops at stage 5 after 17 evaluations), or have
// made their last stage, to finish(lane); keeps the others, packed.
template <class Finish>
void extrapolate(Lanes& l, int stages, float eps, Finish&& finish) {
  const int first = stages - kRombergPoints;
  const float* ya[kRombergPoints];
  for (int i = 0; i < kRombergPoints; ++i) ya[i] = l.s[first + i];
  neville(&kSteps[first], ya, kRombergPoints, 0.0f, l.count, l.ss, l.dss, l.c, l.d);
  std::size_t kept = 0;
  for (std::size_t r = 0; r < l.count; ++r) {
    const bool converged = std::fabs(l.dss[r]) <= eps * std::fabs(l.ss[r]);
    if (converged || stages == kRombergMaxStages) {
      finish(r, converged);
      continue;
    }
    l.task[kept] = l.task[r];
    l.a[kept] = l.a[r];
    l.b[kept] = l.b[r];
    l.width[kept] = l.width[r];
    l.key[kept] = l.key[r];
    for (int j = 0; j < stages; ++j) l.s[j][kept] = l.s[j][r];
    ++kept;
  }
  l.count = kept;
}

}  // namespace romberg_detail

// One integral of a family: the integral from a to b of f(key, x), where the
// key (a row's height, a strip's major-axis coordinate) selects the member.
struct RombergTask {
  float a, b, key;
  float value;  // out
};

// Integrates every task to the relative accuracy eps, each with exactly the
// abscissae, sums, extrapolations and stop test of romberg() below, side by
// side: f(keys, xs, values) writes values[i] = f(keys[i], xs[i]) for a batch
// of points of any tasks. An integral that has not met its tolerance after
// 20 stages (524289 evaluations) keeps its last extrapolation and is
// reported as "Too many steps." (engine/host.h).
template <class Batch>
void romberg_each(std::span<RombergTask> tasks, float eps, Batch&& f) {
  romberg_detail::Level level;
  romberg_detail::Lanes& l = level.lanes();
  for (std::size_t first = 0; first < tasks.size(); first += kRombergLanes) {
    l.count = std::min(kRombergLanes, tasks.size() - first);
    for (std::size_t r = 0; r < l.count; ++r) {
      const RombergTask& t = tasks[first + r];
      l.task[r] = first + r;
      l.a[r] = t.a;
      l.b[r] = t.b;
      l.width[r] = t.b - t.a;
      l.key[r] = t.key;
    }
    auto finish = [&](std::size_t r, bool converged) {
      tasks[l.task[r]].value = l.ss[r];
      if (!converged) note_too_many_steps();
    };
    // No stop test comes before stage 5: its 17 points go in one run.
    romberg_detail::run_stages(l, 1, kRombergPoints, f);
    romberg_detail::extrapolate(l, kRombergPoints, eps, finish);
    for (int stage = kRombergPoints + 1; l.count > 0; ++stage) {
      romberg_detail::run_stages(l, stage, stage, f);
      romberg_detail::extrapolate(l, stage, eps, finish);
    }
  }
}

// The integral of f (any callable float(float)) from a to b, to the relative
// accuracy eps: romberg_each of one task, f evaluated point by point in the
// order of the stages.
template <class F>
float romberg(F&& f, float a, float b, float eps) {
  RombergTask task{a, b, 0.0f, 0.0f};
  romberg_each({&task, 1}, eps, [&](std::span<const float>, std::span<const float> xs, std::span<float> values) {
    for (std::size_t i = 0; i < xs.size(); ++i) values[i] = f(xs[i]);
  });
  return task.value;
}

}  // namespace c2d

// The three instances IRAF code links by name. Each integrates func (which
// receives its abscissa by reference) from *a to *b into *ss; the working
// values of each call are its own, so qromb_'s integrand may run xqromb_.
extern "C" {
// QROMB -- Romberg integral of func from a to b to relative accuracy 1e-5.
long qromb_(float (*func)(float*), float* a, float* b, float* ss);
// XQROMB -- Romberg integral of funcx from ax to bx to relative accuracy 1e-3.
long xqromb_(float (*funcx)(float*), float* ax, float* bx, float* ssx);
// ZQROMB -- Romberg integral of funcz from az to bz to relative accuracy 1e-3.
long zqromb_(float (*funcz)(float*), float* az, float* bz, float* ssz);
}
