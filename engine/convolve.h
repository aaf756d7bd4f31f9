// FFT convolution of a work mesh with a band's transformed PSF, the cyclic
// re-centring that follows it, and the charge-scatter kernel of the model
// image. Pixel (x, y) of an nx by ny array is element (y-1) nx + x, 1-based.
#pragma once

#include <span>

namespace c2d {

// Convolves the n by n mesh in place with the PSF whose transform (layout of
// engine/realfft.h) is psf and psf_nyquist: mesh(x, y) becomes n n / 2 times
// the sum over (x', y') of mesh(x', y') psf(1 + (x - x' + n/2 - 1) mod n,
// 1 + (y - y' + n/2 - 1) mod n), so the PSF's pixel (n/2, n/2) is the origin.
// Cyclic: light crossing one edge re-enters at the opposite one. `work` (n
// complex values) is scratch for the mesh's Nyquist column.
void convolve(std::span<float> mesh, std::span<float> work, std::span<const float> psf,
              std::span<const float> psf_nyquist, long n);

// values[k] times factors[k] for complex values stored as (real, imaginary)
// pairs, in storage order, without conjugation: (a + ib)(c + id) =
// (ac - bd) + i(ad + bc), each part rounded to a real. The product of two
// transforms in the layout of engine/realfft.h.
void multiply_spectra(std::span<float> values, std::span<const float> factors);

// Cyclic shift in place by nx/2 - 1 columns and ny/2 - 1 rows toward lower
// indices: old pixel (nx/2, ny/2) moves to (1, 1).
void wrap(std::span<float> array, long nx, long ny);

// Charge scatter: every pixel (i, j) with 2 <= i <= nx-1 and 2 <= j <= ny-1 of
// `in` adds in(i, j) kernel(k+2, l+2) to out(i+k, j+l) for k, l in -1..1; then
// the two outermost columns and rows on each side are copied from `in`
// unspread. `out` is zero on entry; kernel is 3 by 3, x fastest. nx, ny >= 2.
void scatter(std::span<float> out, std::span<const float> in, std::span<const float, 9> kernel, long nx, long ny);

}  // namespace c2d

extern "C" {
// CONVOE -- convolve a mesh with a transformed PSF by FFT and re-centre it.
long convoe_(float* mesh, float* work, float* psf, float* psf_nyquist, long* n);
// WRAP -- cyclic shift that puts the convolved mesh back on its centre pixel.
long wrap_(float* array, long* nx, long* ny);
// SCATTR -- spread the model image with the charge-scatter kernel.
long scattr_(float* out, float* in, float* kernel, long* nx, long* ny);
}
