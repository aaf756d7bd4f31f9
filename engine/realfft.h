// FFT of a real three-dimensional array in place, with its Nyquist plane.
//
// Layout of a transform (the system's one layout of a transformed mesh):
// the n1 n2 n3 reals of `data`, read as n1/2 by n2 by n3 complex values
// (real part first, x fastest), hold F(k1, k2, k3) for k1 < n1/2, where
//   F(k1, k2, k3) = sum over x, y, z of f(x, y, z) exp(+2 pi i (k1 x / n1 +
//                   k2 y / n2 + k3 z / n3)),
// positive exponent, unnormalised; k2 >= n2/2 stands for k2 - n2, likewise k3.
// `nyquist` holds the n2 by n3 complex values F(n1/2, k2, k3); with n3 = 1,
// a column of n2 values. The frequencies above n1/2 follow by conjugate
// symmetry. Forward then inverse multiplies the array by n1 n2 n3 / 2.
#pragma once

#include <span>

namespace c2d {

// direction +1: data holds f; on return data and nyquist hold its transform
// (nyquist is not read). direction -1: data and nyquist hold a transform; on
// return data holds n1 n2 n3 / 2 times its real array and nyquist nothing of
// use. n1 >= 2; n1/2, n2 and n3 powers of two.
void realfft3(std::span<float> data, std::span<float> nyquist, long n1, long n2, long n3, int direction);

}  // namespace c2d

extern "C" {
// REALFFT3 -- FFT of a real 3-D array, Nyquist plane apart.
long realfft3_(float* data, float* nyquist, long* n1, long* n2, long* n3, long* direction);
}
