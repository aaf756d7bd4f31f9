// CHOLDC -- perturbed Cholesky decomposition (Dennis and Schnabel, A5.5.2).
#include "fit/cholesky.h"

#include <cmath>
#include <cstddef>
#include <string>

#include "engine/errors.h"

namespace c2d {

float perturbed_cholesky(long nr, long n, std::span<float> a, float diagmx, float tol) {
  if (n < 0 || nr < n || (n > 0 && a.size() < static_cast<std::size_t>(nr * (n - 1) + n)))
    throw DomainError("Cholesky: the matrix is smaller than its order.");
  // Element (i, j), both from 1, column-major.
  auto m = [&](long i, long j) -> float& { return a[static_cast<std::size_t>((j - 1) * nr + (i - 1))]; };
  float addmax = 0.0f;
  const float aminl = static_cast<float>(std::sqrt(static_cast<double>(diagmx * tol)));
  const float amnlsq = aminl * aminl;
  for (long j = 1; j <= n; ++j) {
    float s = 0.0f;
    for (long k = 1; k < j; ++k) s = s + m(j, k) * m(j, k);
    const float t = m(j, j) - s;
    if (t >= amnlsq) {
      m(j, j) = static_cast<float>(std::sqrt(static_cast<double>(t)));
    } else {
      // The column below the diagonal still holds A here: it is rewritten
      // only in the loop that follows.
      float offmax = 0.0f;
      for (long i = j + 1; i <= n; ++i)
        if (std::fabs(m(i, j)) > offmax) offmax = std::fabs(m(i, j));
      if (offmax <= amnlsq) offmax = amnlsq;
      m(j, j) = static_cast<float>(std::sqrt(static_cast<double>(offmax)));
      const float raise = offmax - t;
      if (raise > addmax) addmax = raise;
    }
    if (m(j, j) == 0.0f && j < n)
      throw DomainError("Cholesky: zero pivot in column " + std::to_string(j) +
                        "; the largest diagonal element times the tolerance is 0.");
    for (long i = j + 1; i <= n; ++i) {
      float si = 0.0f;
      for (long k = 1; k < j; ++k) si = si + m(i, k) * m(j, k);
      m(i, j) = (m(i, j) - si) / m(j, j);
    }
  }
  return addmax;
}

}  // namespace c2d

// CHOLDC -- perturbed Cholesky decomposition (Dennis and Schnabel, A5.5.2).
extern "C" long choldc_(long* nr, long* n, float* a, float* diagmx, float* tol, float* addmax) {
  const long size = (*n > 0) ? *nr * (*n - 1) + *n : 0;
  *addmax = c2d::perturbed_cholesky(*nr, *n, {a, static_cast<std::size_t>(size)}, *diagmx, *tol);
  return 0;
}
