// Two complex values per SSE2 register (every x86-64 processor has SSE2):
// the arithmetic kernels of the FFT. Lanes: re0 im0 re1 im1.
#pragma once

#include <emmintrin.h>

namespace c2d::sse {

using Vec = __m128;

inline Vec load(const float* p) { return _mm_loadu_ps(p); }
inline void store(float* p, Vec v) { _mm_storeu_ps(p, v); }
// The two floats at p in both halves.
inline Vec broadcast(const float* p) { return _mm_castpd_ps(_mm_load1_pd(reinterpret_cast<const double*>(p))); }

// The two values in reverse order.
inline Vec reversed(Vec x) { return _mm_shuffle_ps(x, x, _MM_SHUFFLE(1, 0, 3, 2)); }
// Real and imaginary parts swapped in each value.
inline Vec swapped(Vec x) { return _mm_shuffle_ps(x, x, _MM_SHUFFLE(2, 3, 0, 1)); }

inline Vec negate_real(Vec x) { return _mm_xor_ps(x, _mm_setr_ps(-0.0f, 0.0f, -0.0f, 0.0f)); }
inline Vec conj(Vec x) { return _mm_xor_ps(x, _mm_setr_ps(0.0f, -0.0f, 0.0f, -0.0f)); }

// x times w as complex numbers, value by value: (xr wr - xi wi, xi wr + xr wi).
inline Vec cmul(Vec x, Vec w) {
  const Vec wr = _mm_shuffle_ps(w, w, _MM_SHUFFLE(2, 2, 0, 0));
  const Vec wi = _mm_shuffle_ps(w, w, _MM_SHUFFLE(3, 3, 1, 1));
  return _mm_add_ps(_mm_mul_ps(x, wr), negate_real(_mm_mul_ps(swapped(x), wi)));
}

// A twiddle pair prepared for multiplication: re = (wr0, wr0, wr1, wr1),
// im = (-wi0, wi0, -wi1, wi1).
struct Split {
  Vec re;
  Vec im;
};

// x times the prepared twiddles, value by value.
inline Vec cmul(Vec x, Split w) { return _mm_add_ps(_mm_mul_ps(x, w.re), _mm_mul_ps(swapped(x), w.im)); }

}  // namespace c2d::sse
