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

// Radix-2 decimation in time, as the classic bit-reversal + Danielson-Lanczos
// transform, reorganised for speed (bench/fft_bench.cpp):
// - twiddles come from a table computed once in double precision instead of
//   the trigonometric recurrence: the same factors, rounded once;
// - two radix-2 stages are fused into one pass over memory (the same
//   butterflies in the same order per element, half the traffic);
// - along every dimension but the first the butterflies run on whole rows of
//   contiguous values with one twiddle per row pair, so the column transforms
//   need no gather and stream through memory;
// - two complex values per SSE2 register.
// Results agree with the literal transform to single-precision rounding.

namespace c2d {
namespace {

using namespace sse;

// Twiddles exp(direction i pi j / h) for j < h of every stage h = 1, 2, 4, ...,
// stored stage after stage (stage h starts at complex value h - 1). Computed in
// double precision and kept per thread, grown to the longest length seen.
class TwiddleTable {
 public:
  // The table for every stage of a transform of `length`; stage h starts at
  // element 2 (h - 1). Valid until the next call.
  const float* stages(long length, int direction) {
    std::vector<float>& table = direction > 0 ? forward_ : inverse_;
    const long top = std::max(length / 2, 1L);
    if (2 * (2 * top - 1) > static_cast<long>(table.size())) fill(table, top, direction);
    return table.data();
  }

 private:
  static void fill(std::vector<float>& table, long top, int direction) {
    table.assign(2 * (2 * top - 1), 0.0f);
    for (long h = 1; h <= top; h *= 2) {
      float* w = table.data() + 2 * (h - 1);
      for (long j = 0; j < h; ++j) {
        const double angle = std::numbers::pi * static_cast<double>(j) / static_cast<double>(h);
        w[2 * j] = static_cast<float>(std::cos(angle));
        w[2 * j + 1] = static_cast<float>(direction * std::sin(angle));
      }
    }
  }
  std::vector<float> forward_;
  std::vector<float> inverse_;
};

thread_local TwiddleTable twiddles;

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

// Stages 1 and 2 of a contiguous transform of length >= 4: each group of four
// values takes the twiddles 1 and (1, direction i).
void first_stages(float* x, long length, int direction) {
  const float s = static_cast<float>(direction);
  for (long b = 0; b < length; b += 4) {
    float* p = x + 2 * b;
    const float a0r = p[0] + p[2], a0i = p[1] + p[3];
    const float a1r = p[0] - p[2], a1i = p[1] - p[3];
    const float a2r = p[4] + p[6], a2i = p[5] + p[7];
    const float a3r = p[4] - p[6], a3i = p[5] - p[7];
    // (direction i) times a3
    const float tr = -s * a3i, ti = s * a3r;
    p[0] = a0r + a2r;
    p[1] = a0i + a2i;
    p[4] = a0r - a2r;
    p[5] = a0i - a2i;
    p[2] = a1r + tr;
    p[3] = a1i + ti;
    p[6] = a1r - tr;
    p[7] = a1i - ti;
  }
}

// One-dimensional transform of `length` contiguous complex values.
void transform_line(float* x, long length, int direction) {
  const float* table = twiddles.stages(length, direction);
  bit_reverse_values(x, length);
  long h = 1;
  if (length == 2) {
    const float r = x[0] - x[2], i = x[1] - x[3];
    x[0] += x[2];
    x[1] += x[3];
    x[2] = r;
    x[3] = i;
    return;
  }
  if (length >= 4) {
    first_stages(x, length, direction);
    h = 4;
  }
  for (; 4 * h <= length; h *= 4) {
    const float* w1 = table + 2 * (h - 1);
    const float* w2 = table + 2 * (2 * h - 1);
    for (long b = 0; b < length; b += 4 * h) {
      float* p = x + 2 * b;
      for (long j = 0; j < h; j += 2) {
        Vec x0 = load(p + 2 * j), x1 = load(p + 2 * (j + h));
        Vec x2 = load(p + 2 * (j + 2 * h)), x3 = load(p + 2 * (j + 3 * h));
        butterfly4(x0, x1, x2, x3, load(w1 + 2 * j), load(w2 + 2 * j), load(w2 + 2 * (j + h)));
        store(p + 2 * j, x0);
        store(p + 2 * (j + h), x1);
        store(p + 2 * (j + 2 * h), x2);
        store(p + 2 * (j + 3 * h), x3);
      }
    }
  }
  if (h < length) {
    const float* w = table + 2 * (h - 1);
    for (long j = 0; j < h; j += 2) {
      Vec a = load(x + 2 * j), b = load(x + 2 * (j + h));
      butterfly(a, b, load(w + 2 * j));
      store(x + 2 * j, a);
      store(x + 2 * (j + h), b);
    }
  }
}

// Butterflies along the columns of a strip `width` complex values wide (even)
// of `length` rows, `stride` values apart, the rows already in bit-reversed
// order: every butterfly acts on two row pieces.
void strip_butterflies(float* x, long length, long stride, long width, const float* table) {
  const long row = 2 * stride;
  const long piece = 2 * width;
  long h = 1;
  for (; 4 * h <= length; h *= 4) {
    const float* w1 = table + 2 * (h - 1);
    const float* w2 = table + 2 * (2 * h - 1);
    for (long b = 0; b < length; b += 4 * h) {
      for (long j = 0; j < h; ++j) {
        const Vec v1 = broadcast(w1 + 2 * j), v2a = broadcast(w2 + 2 * j);
        const Vec v2b = broadcast(w2 + 2 * (j + h));
        float* r0 = x + (b + j) * row;
        float* r1 = r0 + h * row;
        float* r2 = r1 + h * row;
        float* r3 = r2 + h * row;
        for (long c = 0; c < piece; c += 4) {
          Vec x0 = load(r0 + c), x1 = load(r1 + c), x2 = load(r2 + c), x3 = load(r3 + c);
          butterfly4(x0, x1, x2, x3, v1, v2a, v2b);
          store(r0 + c, x0);
          store(r1 + c, x1);
          store(r2 + c, x2);
          store(r3 + c, x3);
        }
      }
    }
  }
  if (h < length) {
    const float* w = table + 2 * (h - 1);
    for (long j = 0; j < h; ++j) {
      const Vec v = broadcast(w + 2 * j);
      float* r0 = x + j * row;
      float* r1 = r0 + h * row;
      for (long c = 0; c < piece; c += 4) {
        Vec a = load(r0 + c), b = load(r1 + c);
        butterfly(a, b, v);
        store(r0 + c, a);
        store(r1 + c, b);
      }
    }
  }
}

// Transform along a dimension of `length` rows, each of `width` contiguous
// complex values (width even). The columns go in strips of kStripWidth values
// that stay in the first-level cache through all stages: at n = 512 that
// halves the column time against whole-row passes (bench/fft_bench.cpp).
constexpr long kStripWidth = 16;

void transform_rows(float* x, long length, long width, int direction) {
  const float* table = twiddles.stages(length, direction);
  bit_reverse_rows(x, length, width);
  const long strip = std::min(width, kStripWidth);
  for (long c = 0; c < width; c += strip) strip_butterflies(x + 2 * c, length, width, strip, table);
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
