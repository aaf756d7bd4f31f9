// MIDPOINTINV -- one stage of the extended midpoint rule on an open interval
// after the change of variable t = 1/x, for integrals of funk from aa to bb
// whose range reaches far out: the integral of funk(1/t)/t^2 over [1/bb, 1/aa].
//
// Stage 1 sets s to one midpoint; every later stage n triples the number of
// sub-intervals, keeping the old midpoints in s and adding two new points
// in each old sub-interval (2 * 3^(n-2) calls of funk), so that after stage n
// s holds the midpoint rule on 3^(n-1) sub-intervals.
//
// Preconditions, which the routine does not check (its object module refers
// to nothing but funk):
// - aa and bb are non-zero and of one sign, so that [1/bb, 1/aa] holds no 0;
//   a zero limit is a division by zero, which traps and ends the task;
// - one integral runs its stages 1, 2, 3, ... in this order on the same s,
//   stage 1 first, and no other integral runs in between: the count of
//   sub-intervals is kept here from one stage to the next.
#pragma once

extern "C" long midpointinv_(float (*funk)(float*), float* aa, float* bb, float* s, long* n);
