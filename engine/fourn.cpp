#include "engine/fourn.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "engine/errors.h"
#include "engine/fourn_sse.h"

// Decimation in time after a bit-reversal permutation, as the classic radix-2
// transform, reorganised for speed (bench/fft_bench.cpp):
// - the stages go in radix-4 passes (two radix-2 stages, three complex
//   products per four values instead of four), with one radix-2 pass first
//   when the length is an odd power of two;
// - twiddles come from tables computed once per thread in double precision,
//   instead of the trigonometric recurrence: the same factors, rounded once;
// - along every dimension but the first the butterflies act on whole pieces
//   of contiguous rows with one twiddle per row group, so the column
//   transforms need no gather; they run in strips that stay in the cache
//   through all passes;
// - two complex values per SSE2 register.
// Results agree with the literal transform to single-precision rounding.
// bench/fft_bench.cpp (forward, product, inverse; one thread): 1.1x to 1.3x
// FFTW's time for n = 64 .. 512, against 2.2x with radix-2 passes over whole
// rows and a bit-reversal counter per call.

namespace c2d {
namespace {

using namespace sse;

// Radix-4 twiddles of the pass at h (groups of 4h values): u^1, u^2, u^3 for
// u = exp(direction i pi j / (2h)), j < h. Stored per pair of j as three
// Splits (24 floats), so a line kernel loads two j at once and a strip
// kernel broadcasts one. Built once per pass size, direction and thread.
class TwiddleTables {
 public:
  const float* radix4(long h, int direction) {
    std::vector<float>& table = tables_[direction > 0][std::countr_zero(static_cast<unsigned long>(h))];
    if (table.empty()) fill(table, h, direction);
    return table.data();
  }

 private:
  static void fill(std::vector<float>& table, long h, int direction) {
    const long pairs = (h + 1) / 2;
    table.assign(static_cast<std::size_t>(24 * pairs), 0.0f);
    for (long j = 0; j < 2 * pairs; ++j) {
      float* block = table.data() + 24 * (j / 2) + 2 * (j % 2);
      for (int p = 1; p <= 3; ++p) {
        const double angle = std::numbers::pi * static_cast<double>(p * j) / static_cast<double>(2 * h);
        const auto re = static_cast<float>(std::cos(angle));
        const auto im = static_cast<float>(direction * std::sin(angle));
        float* w = block + 8 * (p - 1);
        w[0] = re;
        w[1] = re;
        w[4] = -im;
        w[5] = im;
      }
    }
  }
  std::vector<float> tables_[2][64];
};

thread_local TwiddleTables twiddles;

// The three twiddles u, u^2, u^3 of j and j + 1 (line kernels)...
struct Radix4Twiddles {
  Split u1, u2, u3;
};
inline Radix4Twiddles pair_twiddles(const float* table, long j) {
  const float* b = table + 24 * (j / 2);
  return {{load(b), load(b + 4)}, {load(b + 8), load(b + 12)}, {load(b + 16), load(b + 20)}};
}
// ...and of j alone in both halves (strip kernels).
inline Radix4Twiddles one_twiddle(const float* table, long j) {
  const float* b = table + 24 * (j / 2) + 2 * (j % 2);
  return {{broadcast(b), broadcast(b + 4)}, {broadcast(b + 8), broadcast(b + 12)}, {broadcast(b + 16), broadcast(b + 20)}};
}

// Radix-4 butterfly on the values j, j + h, j + 2h, j + 3h of a group:
// y_k = sum over q of x_q u^q (direction i)^(k q) for the group's twiddle u.
inline void radix4(Vec& x0, Vec& x1, Vec& x2, Vec& x3, const Radix4Twiddles& w, Vec rotation) {
  const Vec b1 = cmul(x1, w.u2), b2 = cmul(x2, w.u1), b3 = cmul(x3, w.u3);
  const Vec a0 = _mm_add_ps(x0, b1), a1 = _mm_sub_ps(x0, b1);
  const Vec c2 = _mm_add_ps(b2, b3);
  const Vec r3 = _mm_mul_ps(swapped(_mm_sub_ps(b2, b3)), rotation);  // (direction i)(b2 - b3)
  x0 = _mm_add_ps(a0, c2);
  x2 = _mm_sub_ps(a0, c2);
  x1 = _mm_add_ps(a1, r3);
  x3 = _mm_sub_ps(a1, r3);
}

// Multiplying swapped(z) by this gives (direction i) z.
inline Vec rotation(int direction) {
  const auto d = static_cast<float>(direction);
  return _mm_setr_ps(-d, d, -d, d);
}

// The index pairs (i, r), i < r, with r the bit reversal of i among `count`
// indices: the swaps that put a transform's input in bit-reversed order.
// Computed once per length and thread.
using SwapList = std::vector<std::pair<long, long>>;

const SwapList& reversal_swaps(long count) {
  thread_local std::vector<SwapList> by_log2(64);
  SwapList& swaps = by_log2[static_cast<std::size_t>(std::countr_zero(static_cast<unsigned long>(count)))];
  if (swaps.empty() && count > 2) {
    long r = 0;
    for (long i = 0; i < count; ++i) {
      if (i < r) swaps.emplace_back(i, r);
      long bit = count / 2;
      while (bit >= 1 && (r & bit)) {
        r ^= bit;
        bit /= 2;
      }
      r |= bit;
    }
  }
  return swaps;
}

// Bit-reversed order of `count` contiguous complex values.
void bit_reverse_values(float* x, long count) {
  for (const auto& [i, r] : reversal_swaps(count)) {
    std::uint64_t a, b;  // one complex value moved as one 64-bit word
    std::memcpy(&a, x + 2 * i, sizeof a);
    std::memcpy(&b, x + 2 * r, sizeof b);
    std::memcpy(x + 2 * i, &b, sizeof b);
    std::memcpy(x + 2 * r, &a, sizeof a);
  }
}

// Bit-reversed order of `count` rows of `width` complex values (width even).
void bit_reverse_rows(float* x, long count, long width) {
  for (const auto& [i, r] : reversal_swaps(count)) {
    float* a = x + 2 * i * width;
    float* b = x + 2 * r * width;
    for (long c = 0; c < 2 * width; c += 4) {
      const Vec va = load(a + c);
      store(a + c, load(b + c));
      store(b + c, va);
    }
  }
}

// The first radix-2 stage of a line: (x0, x1) -> (x0 + x1, x0 - x1).
void line_radix2(float* x, long length) {
  for (long b = 0; b < length; b += 2) {
    const Vec v = load(x + 2 * b);
    const Vec lo = _mm_movelh_ps(v, v), hi = _mm_movehl_ps(v, v);
    store(x + 2 * b, _mm_add_ps(lo, _mm_xor_ps(hi, _mm_setr_ps(0.0f, 0.0f, -0.0f, -0.0f))));
  }
}

// The first radix-4 pass of a line, where every twiddle is 1.
void line_radix4_first(float* x, long length, int direction) {
  const Vec rot = rotation(direction);
  for (long b = 0; b < length; b += 4) {
    const Vec v01 = load(x + 2 * b), v23 = load(x + 2 * b + 4);
    const Vec lo = _mm_movelh_ps(v01, v23), hi = _mm_movehl_ps(v23, v01);  // (x0, x2), (x1, x3)
    const Vec s = _mm_add_ps(lo, hi), d = _mm_sub_ps(lo, hi);             // (a0, a2), (a1, a3)
    // (a1, (direction i) a3)
    const Vec t = _mm_shuffle_ps(d, _mm_mul_ps(swapped(d), rot), _MM_SHUFFLE(3, 2, 1, 0));
    const Vec p = _mm_movelh_ps(s, t), q = _mm_movehl_ps(t, s);  // (a0, a1), (a2, (direction i) a3)
    store(x + 2 * b, _mm_add_ps(p, q));
    store(x + 2 * b + 4, _mm_sub_ps(p, q));
  }
}

// One-dimensional transform of `length` contiguous complex values.
void transform_line(float* x, long length, int direction) {
  if (length == 1) return;
  bit_reverse_values(x, length);
  long h = 1;
  if (std::countr_zero(static_cast<unsigned long>(length)) % 2 == 1) {
    line_radix2(x, length);
    h = 2;
  } else {
    line_radix4_first(x, length, direction);
    h = 4;
  }
  const Vec rot = rotation(direction);
  for (; h < length; h *= 4) {
    const float* table = twiddles.radix4(h, direction);
    for (long b = 0; b < length; b += 4 * h) {
      float* p = x + 2 * b;
      for (long j = 0; j < h; j += 2) {
        Vec x0 = load(p + 2 * j), x1 = load(p + 2 * (j + h));
        Vec x2 = load(p + 2 * (j + 2 * h)), x3 = load(p + 2 * (j + 3 * h));
        radix4(x0, x1, x2, x3, pair_twiddles(table, j), rot);
        store(p + 2 * j, x0);
        store(p + 2 * (j + h), x1);
        store(p + 2 * (j + 2 * h), x2);
        store(p + 2 * (j + 3 * h), x3);
      }
    }
  }
}

// All passes along the columns of a strip `width` complex values wide (even)
// of `length` rows, `stride` values apart, the rows already in bit-reversed
// order: every butterfly acts on row pieces.
void strip_passes(float* x, long length, long stride, long width, int direction) {
  const long row = 2 * stride;
  const long piece = 2 * width;
  long h = 1;
  if (std::countr_zero(static_cast<unsigned long>(length)) % 2 == 1) {
    for (long b = 0; b < length; b += 2) {
      float* r0 = x + b * row;
      float* r1 = r0 + row;
      for (long c = 0; c < piece; c += 4) {
        const Vec a = load(r0 + c), v = load(r1 + c);
        store(r0 + c, _mm_add_ps(a, v));
        store(r1 + c, _mm_sub_ps(a, v));
      }
    }
    h = 2;
  }
  const Vec rot = rotation(direction);
  for (; h < length; h *= 4) {
    const float* table = twiddles.radix4(h, direction);
    for (long b = 0; b < length; b += 4 * h) {
      for (long j = 0; j < h; ++j) {
        const Radix4Twiddles w = one_twiddle(table, j);
        float* r0 = x + (b + j) * row;
        float* r1 = r0 + h * row;
        float* r2 = r1 + h * row;
        float* r3 = r2 + h * row;
        for (long c = 0; c < piece; c += 4) {
          Vec x0 = load(r0 + c), x1 = load(r1 + c), x2 = load(r2 + c), x3 = load(r3 + c);
          radix4(x0, x1, x2, x3, w, rot);
          store(r0 + c, x0);
          store(r1 + c, x1);
          store(r2 + c, x2);
          store(r3 + c, x3);
        }
      }
    }
  }
}

// Transform along a dimension of `length` rows, each of `width` contiguous
// complex values (width even). The columns go in strips of kStripWidth values
// (128 bytes wide) that stay in the cache through all passes: at n = 512
// strips of 8 and 32 values measured 1.56x and 1.26x FFTW's time, 16 1.18x.
constexpr long kStripWidth = 16;

void transform_rows(float* x, long length, long width, int direction) {
  bit_reverse_rows(x, length, width);
  const long strip = std::min(width, kStripWidth);
  for (long c = 0; c < width; c += strip) strip_passes(x + 2 * c, length, width, strip, direction);
}

bool power_of_two(long n) { return n >= 1 && (n & (n - 1)) == 0; }

}  // namespace

void fourn(std::span<float> data, std::span<const long> lengths, int direction) {
  if (direction != 1 && direction != -1)
    throw DomainError("FFT direction " + std::to_string(direction) + " is neither +1 nor -1");
  long total = 1;
  for (long n : lengths) {
    if (!power_of_two(n)) throw DomainError("FFT length " + std::to_string(n) + " is not a power of two");
    total *= n;
  }
  if (static_cast<long>(data.size()) < 2 * total) throw DomainError("FFT data shorter than its lengths");
  long previous = 1;
  for (long n : lengths) {
    const long remaining = total / (n * previous);
    if (n > 1) {
      for (long block = 0; block < remaining; ++block) {
        float* x = data.data() + 2 * block * n * previous;
        if (previous == 1)
          transform_line(x, n, direction);
        else
          transform_rows(x, n, previous, direction);
      }
    }
    previous *= n;
  }
}

}  // namespace c2d

// FOURN -- complex FFT in place of an ndim-dimensional array.
long fourn_(float* data, long* lengths, long* ndim, long* direction) {
  long total = 1;
  for (long d = 0; d < *ndim; ++d) total *= lengths[d];
  c2d::fourn(std::span<float>(data, static_cast<std::size_t>(2 * total)),
             std::span<const long>(lengths, static_cast<std::size_t>(*ndim)), static_cast<int>(*direction));
  return 0;
}
