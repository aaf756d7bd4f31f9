// CHOLDC -- perturbed Cholesky decomposition (Dennis and Schnabel, A5.5.2).
#pragma once

#include <span>

namespace c2d {

// Factors the symmetric n by n matrix `a` (column-major, leading dimension
// nr; its lower triangle and diagonal are read) in place into a lower
// triangular L with L L^T = A + D, D diagonal and non-negative: a pivot below
// amnlsq = (sqrt(diagmx * tol))^2 is raised to the largest off-diagonal
// magnitude of its column, at least amnlsq. Elements above the diagonal are
// neither read nor written. Returns addmax, the largest raise (0 when none).
// A pivot of 0 with rows below it (diagmx * tol = 0): DomainError.
float perturbed_cholesky(long nr, long n, std::span<float> a, float diagmx, float tol);

}  // namespace c2d

extern "C" long choldc_(long* nr, long* n, float* a, float* diagmx, float* tol, float* addmax);
