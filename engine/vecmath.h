// Double-precision exp and log for batches: branch-free, built from IEEE
// additions, multiplications, one division and integer operations on the bit
// patterns only, so a loop over them vectorises and every lane rounds exactly
// as a scalar call does, on any x86-64 and at any vector width.
//
// Accuracy, measured against glibc's exp and log over 10^7 arguments
// (tests/engine/vecmath_test.cpp): at most 1 ulp apart, so each is within
// 1.6 ulp of the exact value (glibc's own bound is 0.52 ulp). The brightness
// kernels (engine/brightness_batch.h) rely on 4 ulp, with a wide margin.
//
// No lane can trap with the task's traps on: exp clamps its argument to
// [-708, 709] (outside it the result is that of the bound), and log is for
// positive normal arguments; a kernel substitutes a safe argument in a lane
// it does not use, then selects.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

namespace c2d::vecmath {

inline std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }
inline double from_bits(std::uint64_t u) { return std::bit_cast<double>(u); }

// c ? a : b through bit masks. Written so, the compiler keeps it a blend: a
// conditional expression on doubles becomes a branch that stops
// vectorisation, since a comparison may trap.
inline double select(bool c, double a, double b) {
  const std::uint64_t m = -static_cast<std::uint64_t>(c);
  return from_bits((bits(a) & m) | (bits(b) & ~m));
}
inline float select(bool c, float a, float b) {
  const std::uint32_t m = -static_cast<std::uint32_t>(c);
  return std::bit_cast<float>((std::bit_cast<std::uint32_t>(a) & m) | (std::bit_cast<std::uint32_t>(b) & ~m));
}

// 1.5 * 2^52: adding it to a double below 2^51 in magnitude rounds that
// double to an integer, which the low bits of the sum then hold.
inline constexpr double kShift = 0x1.8p52;

// exp(x): x = k ln 2 + r with |r| <= ln 2 / 2 (Cody and Waite: the high part
// of ln 2 has 32 significant bits, so k ln2_hi is exact), exp(r) by its
// Taylor series to r^13 (the next term is below 4e-18), and 2^k put into the
// exponent field. The series is summed as r + r^2 (1/2 + r (1/6 + ...)) and
// 1 is added last, so the rounding errors of the small terms hardly count.
inline double exp(double x) {
  constexpr double kLog2e = 0x1.71547652b82fep0;
  constexpr double kLn2Hi = 0x1.62e42fee00000p-1;
  constexpr double kLn2Lo = 0x1.a39ef35793c76p-33;
  x = select(x < -708.0, -708.0, x);
  x = select(x > 709.0, 709.0, x);
  const double t = x * kLog2e + kShift;
  const double kd = t - kShift;
  const double r = (x - kd * kLn2Hi) - kd * kLn2Lo;
  double p = 1.0 / 6227020800.0;  // 1/13!
  p = p * r + 1.0 / 479001600.0;
  p = p * r + 1.0 / 39916800.0;
  p = p * r + 1.0 / 3628800.0;
  p = p * r + 1.0 / 362880.0;
  p = p * r + 1.0 / 40320.0;
  p = p * r + 1.0 / 5040.0;
  p = p * r + 1.0 / 720.0;
  p = p * r + 1.0 / 120.0;
  p = p * r + 1.0 / 24.0;
  p = p * r + 1.0 / 6.0;
  p = p * r + 0.5;
  p = r + (r * r) * p;
  // k + 1023 in the exponent field: k lies in -1021..1023, so 2^k is normal.
  const double scale = from_bits((bits(t) - bits(kShift) + 1023) << 52);
  return (1.0 + p) * scale;
}

// log(x) for a positive normal x (the algorithm of fdlibm's e_log.c, whose
// coefficients these are): x = 2^k m with m in [sqrt(1/2), sqrt(2)),
// f = m - 1 (exact), s = f / (2 + f), and
// log(1 + f) = f - f^2/2 + s (f^2/2 + R(s^2)) with R a minimax polynomial.
inline double log(double x) {
  constexpr double kLn2Hi = 6.93147180369123816490e-01;
  constexpr double kLn2Lo = 1.90821492927058770002e-10;
  constexpr double kLg1 = 6.666666666666735130e-01, kLg2 = 3.999999999940941908e-01,
                   kLg3 = 2.857142874366239149e-01, kLg4 = 2.222219843214978396e-01,
                   kLg5 = 1.818357216161805012e-01, kLg6 = 1.531383769920937332e-01,
                   kLg7 = 1.479819860511658591e-01;
  constexpr std::uint64_t kSqrtHalf = 0x3fe6a09e667f3bcdull;
  constexpr std::uint64_t kMantissa = (std::uint64_t{1} << 52) - 1;
  // x = 2^k m: the top 12 bits of bits(x) - bits(sqrt(1/2)) hold k as a
  // signed number; adding 2^63 makes it k + 2048, read by a logical shift.
  const std::uint64_t rel = bits(x) - kSqrtHalf;
  const std::uint64_t k2048 = (rel + (std::uint64_t{1} << 63)) >> 52;
  const double m = from_bits((rel & kMantissa) + kSqrtHalf);
  const double kd = (from_bits(bits(kShift) + k2048) - kShift) - 2048.0;
  const double f = m - 1.0;
  const double hfsq = 0.5 * f * f;
  const double s = f / (2.0 + f);
  const double z = s * s;
  const double w = z * z;
  const double t1 = w * (kLg2 + w * (kLg4 + w * kLg6));
  const double t2 = z * (kLg1 + w * (kLg3 + w * (kLg5 + w * kLg7)));
  const double r = t2 + t1;
  return kd * kLn2Hi - ((hfsq - (s * (hfsq + r) + kd * kLn2Lo)) - f);
}

// The reals that exp and log round to, exactly as the C library's exp and
// log rounded to a real, unless `unsure`: set where a rounding boundary lies
// within 2^-46 of the value (this exp or log and the library's differ by 2.1
// ulp at most: a margin of 30), or where exp leaves the reals, whose
// rounding must then raise the library's overflow. The caller computes those
// lanes again with the library; a lane it does not use may set it freely.
inline float exp_real(double x, bool& unsure) {
  const double e = exp(x);
  const bool big = !(e < 3.0e38);
  const double ec = select(big, 1.0, e);
  const double margin = 0x1p-46 * ec;
  unsure = big | (static_cast<float>(ec - margin) != static_cast<float>(ec + margin));
  return static_cast<float>(ec);
}
inline float log_real(double x, bool& unsure) {
  const double l = log(x);
  const double margin = 0x1p-46 * std::fabs(l);
  unsure = static_cast<float>(l - margin) != static_cast<float>(l + margin);
  return static_cast<float>(l);
}

// Below SSE4.2 (x86-64's baseline SSE2 lacks 64-bit compares) loops over the
// functions above do not vectorise and cost twice the library's functions:
// callers then use the library's.
inline bool vector_units() {
  static const bool supported = __builtin_cpu_supports("sse4.2");
  return supported;
}

}  // namespace c2d::vecmath

// A loop over the functions above compiled for AVX-512, AVX2, SSE4.2 and the
// x86-64 baseline, chosen at run time. IEEE operations only: every version
// gives the same bits. The translation unit needs C2D_VECTORIZE_OPTIONS
// (CMakeLists.txt) for the loops to vectorise.
#define C2D_VECTOR_CLONES \
  __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "arch=x86-64-v2", "default")))
