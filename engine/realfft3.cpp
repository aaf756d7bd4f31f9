#include "engine/realfft.h"

#include <cmath>
#include <string>
#include <vector>

#include "engine/errors.h"
#include "engine/fourn.h"
#include "engine/fourn_sse.h"

namespace c2d {
namespace {

struct Complex {
  float re;
  float im;
};

inline Complex conj(Complex a) { return {a.re, -a.im}; }
inline Complex operator+(Complex a, Complex b) { return {a.re + b.re, a.im + b.im}; }
inline Complex operator-(Complex a, Complex b) { return {a.re - b.re, a.im - b.im}; }
inline Complex operator*(Complex a, Complex b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }

// w = exp(i theta (i1 - 1)) for the untangling passes i1 = 1 .. n1/4 + 1, from
// the double-precision recurrence with theta = 2 pi / (direction n1), each
// rounded to a real. Kept per thread so a transform allocates only once.
const std::vector<Complex>& pass_twiddles(long n1, int direction) {
  thread_local std::vector<Complex> w;
  const long passes = n1 / 4 + 1;
  w.resize(static_cast<std::size_t>(passes));
  const double theta = 6.28318530717959 / static_cast<double>(direction * n1);
  const double wpr = -2.0 * std::sin(0.5 * theta) * std::sin(0.5 * theta);
  const double wpi = std::sin(theta);
  double wr = 1.0, wi = 0.0;
  for (long p = 0; p < passes; ++p) {
    w[p] = {static_cast<float>(wr), static_cast<float>(wi)};
    const double wtemp = wr;
    wr = wr * wpr - wi * wpi + wr;
    wi = wi * wpr + wtemp * wpi + wi;
  }
  return w;
}

// The untangling of passes 1 .. count (count even) of one row in SSE, two
// passes at a time: row[i1] with its mirror value mirror_end[-i1], the scalar
// formulas of untangle() value by value. c1 (a + b) is (a + b) / 2, and
// c2 (a - b) is (-c dy, c dx) for a - b = (dx, dy) and c2 = (0, c).
void untangle_passes(Complex* row, Complex* mirror_end, const Complex* w, long count, int direction) {
  using namespace sse;
  const float c = -0.5f * static_cast<float>(direction);
  const Vec half = _mm_set1_ps(0.5f), rotation = _mm_setr_ps(-c, c, -c, c);
  for (long i1 = 1; i1 < count; i1 += 2) {
    float* r = &row[i1].re;
    float* m = &mirror_end[-i1 - 1].re;
    const Vec a = load(r);
    const Vec b = sse::conj(reversed(load(m)));
    const Vec h1 = _mm_mul_ps(_mm_add_ps(a, b), half);
    const Vec h2 = _mm_mul_ps(swapped(_mm_sub_ps(a, b)), rotation);
    const Vec wh2 = cmul(h2, load(&w[i1].re));
    store(r, _mm_add_ps(h1, wh2));
    store(m, reversed(sse::conj(_mm_sub_ps(h1, wh2))));
  }
}

// Turns the complex transform of the array read as n1/2 complex values per row
// into the transform of the real array (direction +1), or back (-1).
// The passes run row by row rather than column by column: every pass i1 but
// the middle one touches elements no other pass touches, and the middle one
// keeps its ascending row order, so the result is the column-wise one.
void untangle(Complex* data, Complex* nyquist, long n1, long n2, long n3, int direction) {
  const long half = n1 / 2;
  const long passes = n1 / 4 + 1;
  const Complex c1{0.5f, 0.0f};
  const Complex c2{0.0f, -0.5f * static_cast<float>(direction)};
  const Complex* w = pass_twiddles(n1, direction).data();
  // Passes below the middle one, whose mirror is itself, in pairs.
  const long below_middle = passes - 2;
  const long paired = below_middle > 0 ? below_middle - below_middle % 2 : 0;
  for (long i3 = 0; i3 < n3; ++i3) {
    const long j3 = i3 == 0 ? 0 : n3 - i3;
    for (long i2 = 0; i2 < n2; ++i2) {
      const long j2 = i2 == 0 ? 0 : n2 - i2;
      Complex* row = data + (i3 * n2 + i2) * half;
      Complex* mirror = data + (j3 * n2 + j2) * half;
      Complex& nyq = nyquist[j3 * n2 + j2];
      {
        const Complex a = row[0], b = conj(nyq);
        const Complex h1 = c1 * (a + b), h2 = c2 * (a - b);
        row[0] = h1 + h2;
        nyq = conj(h1 - h2);
      }
      untangle_passes(row, mirror + half, w, paired, direction);
      for (long i1 = paired + 1; i1 < passes; ++i1) {
        const long j1 = half - i1;
        const Complex a = row[i1], b = conj(mirror[j1]);
        const Complex h1 = c1 * (a + b), h2 = c2 * (a - b);
        const Complex wh2 = w[i1] * h2;
        row[i1] = h1 + wh2;
        mirror[j1] = conj(h1 - wh2);
      }
    }
  }
}

bool power_of_two(long n) { return n >= 1 && (n & (n - 1)) == 0; }

// The complex transform goes through fourn_'s door: the object module
// realfft3 refers to that symbol and the program links it in.
void complex_transform(float* data, long n1, long n2, long n3, long direction) {
  long lengths[3] = {n1 / 2, n2, n3};
  long ndim = 3;
  fourn_(data, lengths, &ndim, &direction);
}

}  // namespace

void realfft3(std::span<float> data, std::span<float> nyquist, long n1, long n2, long n3, int direction) {
  if (n1 < 2 || !power_of_two(n1 / 2) || !power_of_two(n2) || !power_of_two(n3))
    throw DomainError("real FFT lengths " + std::to_string(n1) + " x " + std::to_string(n2) + " x " +
                      std::to_string(n3) + " are not powers of two");
  if (static_cast<long>(data.size()) < n1 * n2 * n3 || static_cast<long>(nyquist.size()) < 2 * n2 * n3)
    throw DomainError("real FFT buffers shorter than their lengths");
  auto* view = reinterpret_cast<Complex*>(data.data());
  auto* nyq = reinterpret_cast<Complex*>(nyquist.data());
  if (direction == 1) {
    complex_transform(data.data(), n1, n2, n3, 1);
    for (long r = 0; r < n2 * n3; ++r) nyq[r] = view[r * (n1 / 2)];
  } else if (direction != -1) {
    throw DomainError("FFT direction " + std::to_string(direction) + " is neither +1 nor -1");
  }
  untangle(view, nyq, n1, n2, n3, direction);
  if (direction == -1) complex_transform(data.data(), n1, n2, n3, -1);
}

}  // namespace c2d

// REALFFT3 -- FFT of a real 3-D array, Nyquist plane apart.
long realfft3_(float* data, float* nyquist, long* n1, long* n2, long* n3, long* direction) {
  const long size = *n1 * *n2 * *n3;
  c2d::realfft3(std::span<float>(data, static_cast<std::size_t>(size)),
                std::span<float>(nyquist, static_cast<std::size_t>(2 * *n2 * *n3)), *n1, *n2, *n3,
                static_cast<int>(*direction));
  return 0;
}
