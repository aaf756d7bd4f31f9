/*
 * Checks realfft3 and fourn_/fourn against the defining DFT sum, computed in double precision. The
 * forward realfft3 packs frequencies 0..n1/2-1 in place as interleaved complex pairs and writes
 * the n1/2 frequency of each (k2, k3) row into the separate nyq buffer. Every shape in kShapes
 * goes through both this layout check and a forward-then-inverse round trip, which scales by
 * n1*n2*n3/2. Layout tests fix the sign of the exponent on simple inputs. Refusal tests expect
 * DomainError for lengths that are not powers of two and for direction 0.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "engine/errors.h"
#include "engine/fourn.h"
#include "engine/realfft.h"
#include "tests/engine/random_values.h"

namespace {

using cd = std::complex<double>;

// Independent oracle: the defining sum of a multi-dimensional DFT, in double
// precision, exp(direction 2 pi i sum_d k_d j_d / L_d), first index fastest.
std::vector<cd> naive_dft(const std::vector<cd>& in, const std::vector<long>& lengths, int direction) {
  std::vector<cd> out(in.size());
  // Gives the coordinate along dimension d of a flat index, first dimension fastest; for lengths
  // {4, 8}, flat 13 gives coordinates 1 and 3.
  const auto index = [&](std::size_t flat, std::size_t d) {
    std::size_t stride = 1;
    for (std::size_t e = 0; e < d; ++e) stride *= static_cast<std::size_t>(lengths[e]);
    return static_cast<long>(flat / stride) % lengths[d];
  };
  for (std::size_t k = 0; k < in.size(); ++k) {
    cd sum = 0;
    for (std::size_t j = 0; j < in.size(); ++j) {
      double phase = 0;
      for (std::size_t d = 0; d < lengths.size(); ++d)
        phase += static_cast<double>(index(k, d) * index(j, d) % lengths[d]) / static_cast<double>(lengths[d]);
      sum += in[j] * std::polar(1.0, direction * 2 * std::numbers::pi * phase);
    }
    out[k] = sum;
  }
  return out;
}

std::vector<float> random_reals(std::size_t count, unsigned seed) {
  return c2d::testing::random_values(count, seed, -1.0f, 1.0f);
}

// Single-precision rounding grows with the number of terms: 1e-5 of sum |f|.
double tolerance(const std::vector<float>& f) {
  double s = 0;
  for (float x : f) s += std::fabs(x);
  // The 1e-6 floor keeps an all-zero input from requiring exact equality.
  return 1e-5 * s + 1e-6;
}

struct Shape {
  long n1, n2, n3;
};
// The shapes mix square, non-square and three-dimensional meshes, and every n1 is at least 2.
constexpr Shape kShapes[] = {{2, 1, 1}, {2, 2, 1}, {4, 4, 1}, {2, 8, 1},  {8, 2, 1},   {8, 8, 1},
                             {16, 16, 1}, {32, 8, 1}, {64, 64, 1}, {8, 4, 2}, {4, 2, 4}};

class RealFftShapes : public ::testing::TestWithParam<Shape> {};

TEST_P(RealFftShapes, ForwardIsTheDftInTheHalfLayoutWithItsNyquistPlane) {
  const auto [n1, n2, n3] = GetParam();
  const std::vector<float> f = random_reals(static_cast<std::size_t>(n1 * n2 * n3), 7);
  std::vector<cd> in(f.begin(), f.end());
  const std::vector<cd> want = naive_dft(in, {n1, n2, n3}, +1);
  std::vector<float> data = f;
  // nyq is filled with 99, so any entry realfft3 leaves unwritten fails the check.
  std::vector<float> nyq(static_cast<std::size_t>(2 * n2 * n3), 99.0f);
  c2d::realfft3(data, nyq, n1, n2, n3, 1);
  const double tol = tolerance(f);
  for (long k3 = 0; k3 < n3; ++k3)
    for (long k2 = 0; k2 < n2; ++k2) {
      for (long k1 = 0; k1 < n1 / 2; ++k1) {
        const cd w = want[static_cast<std::size_t>((k3 * n2 + k2) * n1 + k1)];
        // Each (k2, k3) row holds n1/2 complex pairs; for n1 = 8, k2 = 1, k3 = 0, k1 = 2 the index
        // is 2*(4 + 2) = 12.
        const std::size_t at = static_cast<std::size_t>(2 * ((k3 * n2 + k2) * (n1 / 2) + k1));
        EXPECT_NEAR(data[at], w.real(), tol) << k1 << "," << k2 << "," << k3;
        EXPECT_NEAR(data[at + 1], w.imag(), tol) << k1 << "," << k2 << "," << k3;
      }
      const cd w = want[static_cast<std::size_t>((k3 * n2 + k2) * n1 + n1 / 2)];
      // nyq holds one complex pair per (k2, k3) row, at index 2*(k3*n2 + k2).
      const std::size_t at = static_cast<std::size_t>(2 * (k3 * n2 + k2));
      EXPECT_NEAR(nyq[at], w.real(), tol) << "Nyquist " << k2 << "," << k3;
      EXPECT_NEAR(nyq[at + 1], w.imag(), tol) << "Nyquist " << k2 << "," << k3;
    }
}

TEST_P(RealFftShapes, InverseOfForwardScalesByHalfTheSize) {
  const auto [n1, n2, n3] = GetParam();
  const std::vector<float> f = random_reals(static_cast<std::size_t>(n1 * n2 * n3), 11);
  std::vector<float> data = f;
  std::vector<float> nyq(static_cast<std::size_t>(2 * n2 * n3));
  c2d::realfft3(data, nyq, n1, n2, n3, 1);
  c2d::realfft3(data, nyq, n1, n2, n3, -1);
  // For shape 8x4x2 the round trip scales by 32.
  const double scale = static_cast<double>(n1 * n2 * n3) / 2.0;
  for (std::size_t k = 0; k < f.size(); ++k) EXPECT_NEAR(data[k], scale * f[k], scale * tolerance(f)) << k;
}

INSTANTIATE_TEST_SUITE_P(Shapes, RealFftShapes, ::testing::ValuesIn(kShapes));


TEST(RealFftLayout, ConstantMeshPutsEverythingInTheZeroFrequency) {
  for (long n : {2L, 4L, 8L, 32L}) {
    std::vector<float> data(static_cast<std::size_t>(n * n), 3.0f);
    std::vector<float> nyq(static_cast<std::size_t>(2 * n));
    c2d::realfft3(data, nyq, n, n, 1, 1);
    // All the light goes to frequency (0, 0) as 3*n*n; every other entry, including the Nyquist
    // ones, is near zero.
    EXPECT_FLOAT_EQ(data[0], 3.0f * static_cast<float>(n * n));
    for (std::size_t k = 1; k < data.size(); ++k) EXPECT_NEAR(data[k], 0.0f, 1e-4f * n * n) << n << " " << k;
    for (float v : nyq) EXPECT_NEAR(v, 0.0f, 1e-4f * n * n) << n;
  }
}

TEST(RealFftLayout, PixelOneOneGivesOneEverywhere) {
  for (long n : {2L, 4L, 16L}) {
    std::vector<float> data(static_cast<std::size_t>(n * n), 0.0f);
    // A unit value at the first pixel transforms to 1 + 0i at every frequency, Nyquist included.
    data[0] = 1.0f;
    std::vector<float> nyq(static_cast<std::size_t>(2 * n));
    c2d::realfft3(data, nyq, n, n, 1, 1);
    for (std::size_t k = 0; k < data.size(); k += 2) {
      EXPECT_NEAR(data[k], 1.0f, 1e-6f);
      EXPECT_NEAR(data[k + 1], 0.0f, 1e-6f);
    }
    for (std::size_t k = 0; k < nyq.size(); k += 2) {
      EXPECT_NEAR(nyq[k], 1.0f, 1e-6f);
      EXPECT_NEAR(nyq[k + 1], 0.0f, 1e-6f);
    }
  }
}

TEST(RealFftLayout, PositiveExponentOnFourByFour) {
  // Pixel (2, 1): F(k1, k2) = exp(+2 pi i k1 / 4), so x-frequency 1 is +i.
  std::vector<float> data(16, 0.0f);
  data[1] = 1.0f;
  std::vector<float> nyq(8);
  c2d::realfft3(data, nyq, 4, 4, 1, 1);
  for (int row = 0; row < 4; ++row) {
    const float* r = &data[static_cast<std::size_t>(4 * row)];
    EXPECT_NEAR(r[0], 1.0f, 1e-6f);
    EXPECT_NEAR(r[1], 0.0f, 1e-6f);
    EXPECT_NEAR(r[2], 0.0f, 1e-6f);
    EXPECT_NEAR(r[3], 1.0f, 1e-6f);
    EXPECT_NEAR(nyq[static_cast<std::size_t>(2 * row)], -1.0f, 1e-6f);
    EXPECT_NEAR(nyq[static_cast<std::size_t>(2 * row + 1)], 0.0f, 1e-6f);
  }
}

TEST(RealFft, RefusesLengthsThatAreNoPowersOfTwo) {
  std::vector<float> data(64), nyq(32);
  EXPECT_THROW(c2d::realfft3(data, nyq, 6, 4, 1, 1), c2d::DomainError);
  // A length of 1 is refused even though it is 2^0.
  EXPECT_THROW(c2d::realfft3(data, nyq, 1, 4, 1, 1), c2d::DomainError);
  EXPECT_THROW(c2d::realfft3(data, nyq, 4, 3, 1, 1), c2d::DomainError);
  // Direction 0 is refused; only +1 and -1 are tested as valid.
  EXPECT_THROW(c2d::realfft3(data, nyq, 4, 4, 1, 0), c2d::DomainError);
}

// fourn_ through its IRAF-convention door against the naive DFT, both signs.
struct ComplexCase {
  std::vector<long> lengths;
  long direction;
};

TEST(Fourn, MatchesTheNaiveDftInEveryDimensionAndDirection) {
  // The cases include length-1 dimensions and both signs; direction -1 is compared with
  // naive_dft's negative exponent.
  const ComplexCase cases[] = {{{1}, 1},     {{2}, -1},      {{8}, 1},         {{64}, -1},     {{128}, 1},
                               {{4, 8}, 1},  {{16, 2}, -1},  {{1, 8}, 1},      {{8, 1, 4}, -1}, {{2, 4, 8}, 1}};
  for (const ComplexCase& c : cases) {
    long total = 1;
    for (long n : c.lengths) total *= n;
    const std::vector<float> f = random_reals(static_cast<std::size_t>(2 * total), 3);
    std::vector<cd> in(static_cast<std::size_t>(total));
    // fourn_ takes interleaved data: the real part at 2k and the imaginary part at 2k + 1.
    for (long k = 0; k < total; ++k) in[static_cast<std::size_t>(k)] = {f[2 * k], f[2 * k + 1]};
    const std::vector<cd> want = naive_dft(in, c.lengths, static_cast<int>(c.direction));
    std::vector<float> data = f;
    std::vector<long> lengths = c.lengths;
    long ndim = static_cast<long>(lengths.size());
    long direction = c.direction;
    // All arguments are passed by pointer, and 0 means success.
    EXPECT_EQ(fourn_(data.data(), lengths.data(), &ndim, &direction), 0);
    for (long k = 0; k < total; ++k) {
      EXPECT_NEAR(data[2 * k], want[static_cast<std::size_t>(k)].real(), tolerance(f)) << total << " " << k;
      EXPECT_NEAR(data[2 * k + 1], want[static_cast<std::size_t>(k)].imag(), tolerance(f)) << total << " " << k;
    }
  }
}

TEST(Fourn, RefusesLengthsThatAreNoPowersOfTwo) {
  std::vector<float> data(24);
  const long lengths[] = {3, 4};
  // The first length, 3, is not a power of two.
  EXPECT_THROW(c2d::fourn(data, lengths, 1), c2d::DomainError);
}

}  // namespace
