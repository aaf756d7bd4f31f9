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

#include <array>
#include <cmath>
#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "engine/host.h"
#include "engine/numeric_limits.h"

namespace c2d {

// Points per call of a family's integrand, and integrals run side by side.
inline constexpr std::size_t kRombergBatch = 1024;
inline constexpr std::size_t kRombergLanes = 256;

namespace romberg_detail {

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
    for (std::size_t r = 0; r < lanes; ++r) c[i][r] = d[i][r] = ya[i][r];
  }
  for (std::size_t r = 0; r < lanes; ++r) {
    y[r] = ya[ns - 1][r];
    dy[r] = 0.0f;
  }
  --ns;
  for (int m = 1; m < n; ++m) {
    for (int i = 0; i < n - m; ++i) {
      const float ho = xa[i] - x;
      const float hp = xa[i + m] - x;
      for (std::size_t r = 0; r < lanes; ++r) {
        const float w = c[i + 1][r] - d[i][r];
        const float den = w / (ho - hp);
        d[i][r] = hp * den;
        c[i][r] = ho * den;
      }
    }
    // Take the correction that keeps the path nearest the middle of the tableau.
    const float* correction = 2 * ns < n - m ? c[ns] : d[--ns];
    for (std::size_t r = 0; r < lanes; ++r) {
      dy[r] = correction[r];
      y[r] += dy[r];
    }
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
          for (std::size_t r = 0; r < n; ++r) l.fa[r] = v[r];
        } else {
          for (std::size_t r = 0; r < n; ++r) l.s[0][r] = 0.5f * l.width[r] * (l.fa[r] + v[r]);
        }
      } else {
        for (std::size_t r = 0; r < n; ++r) l.sum[r] += v[r];
        if (fold_row == stage_points(fold_stage) - 1) {
          const float tnm = static_cast<float>(stage_points(fold_stage));
          float* s = l.s[fold_stage - 1];
          const float* previous = l.s[fold_stage - 2];
          for (std::size_t r = 0; r < n; ++r) s[r] = 0.5f * (previous[r] + l.width[r] * l.sum[r] / tnm);
        }
      }
      const long stage_rows = fold_stage == 1 ? 2 : stage_points(fold_stage);
      if (++fold_row == stage_rows) {
        ++fold_stage;
        fold_row = 0;
        for (std::size_t r = 0; r < n; ++r) l.sum[r] = 0.0f;
      }
    }
    rows = 0;
  };
  auto emit_row = [&](const float* xs) {
    if (rows == rows_per_batch) fold();
    for (std::size_t r = 0; r < n; ++r) {
      l.keys[rows * n + r] = l.key[r];
      l.xs[rows * n + r] = xs[r];
    }
    ++rows;
  };
  for (std::size_t r = 0; r < n; ++r) l.sum[r] = 0.0f;
  for (int stage = first; stage <= last; ++stage) {
    if (stage == 1) {
      emit_row(l.a);
      emit_row(l.b);
      continue;
    }
    const long points = stage_points(stage);
    const float tnm = static_cast<float>(points);
    for (std::size_t r = 0; r < n; ++r) {
      l.del[r] = l.width[r] / tnm;
      l.x[r] = l.a[r] + 0.5f * l.del[r];
    }
    for (long k = 0; k < points; ++k) {
      emit_row(l.x);
      for (std::size_t r = 0; r < n; ++r) l.x[r] += l.del[r];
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
