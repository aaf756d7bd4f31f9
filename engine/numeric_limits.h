// Tolerances and iteration limits of the numerical routines, in one place.
// The integrators, Neville's extrapolation and the root finder read them from
// here; nothing else defines them.
#pragma once

namespace c2d {

// Relative accuracy of the three Romberg instances (single precision).
// qromb_: outer (y) integral of the core bulge over a fine pixel, and the
// growth curve of a fitted model.
inline constexpr float kEpsQromb = 1e-5f;
// xqromb_: inner (x) integral of the core bulge, run inside qromb_'s integrand.
inline constexpr float kEpsXqromb = 1e-3f;
// zqromb_: disk light across a one-pixel strip.
inline constexpr float kEpsZqromb = 1e-3f;

// Romberg: at most 20 trapezoid stages, each extrapolation through the last
// 5 of them; the step measure shrinks by 4 per stage (h is the squared step,
// since the trapezoid error is a series in even powers of the step).
inline constexpr int kRombergMaxStages = 20;
inline constexpr int kRombergPoints = 5;
inline constexpr float kRombergStepRatio = 0.25f;

// Neville's extrapolation works on at most this many points.
inline constexpr int kNevilleMaxPoints = 10;

// False position gives up after this many iterations.
inline constexpr int kFalsePositionMaxIterations = 60;

}  // namespace c2d
