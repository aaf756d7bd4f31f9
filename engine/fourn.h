// Complex FFT of any number of dimensions, each a power of two.
#pragma once

#include <span>

namespace c2d {

// In place: data holds the complex values as (real, imaginary) pairs of
// floats, the first length varying fastest. On return element k is the sum
// over j of the old element j times exp(direction 2 pi i sum_d k_d j_d / L_d),
// unnormalised: direction +1 then -1 multiplies the data by the product of the
// lengths. direction is +1 or -1; every length is a power of two (1 allowed).
void fourn(std::span<float> data, std::span<const long> lengths, int direction);

}  // namespace c2d

extern "C" {
// FOURN -- complex FFT in place of an ndim-dimensional array.
long fourn_(float* data, long* lengths, long* ndim, long* direction);
}
