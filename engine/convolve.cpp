/*
 * Convolves a square mesh with a transformed PSF. A forward real transform leaves the spectrum in
 * mesh, with its Nyquist column in work, and multiply_spectra multiplies both parts by the PSF's.
 * The inverse transform then returns to pixels, and wrap re-centres them. convoe_ turns the
 * pointer arguments into spans for convolve.
 */
#include "engine/convolve.h"

#include <algorithm>
#include <string>

#include "engine/errors.h"
#include "engine/fourn_sse.h"
#include "engine/realfft.h"

namespace c2d {

void multiply_spectra(std::span<float> values, std::span<const float> factors) {
  // Only whole (real, imaginary) pairs are multiplied: lengths 7 and 9 give 6.
  const std::size_t count = std::min(values.size(), factors.size()) / 2 * 2;
  std::size_t k = 0;
  // Two values per SSE2 register: the same products, the same rounding.
  for (; k + 4 <= count; k += 4)
    sse::store(&values[k], sse::cmul(sse::load(&values[k]), sse::load(&factors[k])));
  // This handles the pair left after the four-float steps; for count 6 it runs once, at k = 4.
  for (; k < count; k += 2) {
    const float a = values[k], b = values[k + 1];
    const float c = factors[k], d = factors[k + 1];
    values[k] = a * c - b * d;
    values[k + 1] = a * d + b * c;
  }
}

void convolve(std::span<float> mesh, std::span<float> work, std::span<const float> psf,
              std::span<const float> psf_nyquist, long n) {
  const auto area = static_cast<std::size_t>(n * n);
  const auto column = static_cast<std::size_t>(2 * n);
  // The sizes are checked before any transform touches the buffers.
  if (mesh.size() < area || psf.size() < area || work.size() < column || psf_nyquist.size() < column)
    throw DomainError("convolution buffers shorter than a mesh of " + std::to_string(n));
  realfft3(mesh, work, n, n, 1, 1);
  multiply_spectra(mesh.first(area), psf.first(area));
  // The Nyquist column is a separate part of the spectrum, so it needs the same product.
  multiply_spectra(work.first(column), psf_nyquist.first(column));
  realfft3(mesh, work, n, n, 1, -1);
  wrap(mesh, n, n);
}

}  // namespace c2d

// CONVOE -- convolve a mesh with a transformed PSF by FFT and re-centre it.
long convoe_(float* mesh, float* work, float* psf, float* psf_nyquist, long* n) {
  const long k = *n;
  const auto area = static_cast<std::size_t>(k > 0 ? k * k : 0);
  const auto column = static_cast<std::size_t>(k > 0 ? 2 * k : 0);
  c2d::convolve({mesh, area}, {work, column}, {psf, area}, {psf_nyquist, column}, k);
  return 0;
}
