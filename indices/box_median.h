// Medians of three lists of up to 25 reals at once, one list per SSE2 lane
// (every x86-64 processor has SSE2): the box medians of the residual
// indices. The members are sorted by Batcher's odd-even merge network on 16
// or 32 registers, padded with +inf; a network sorts exactly, so the medians
// are those of sorting each list, and one pass serves all three lists.
// Full 3 by 3 and 5 by 5 boxes, the common case, run networks cut down at
// compile time to the comparators that reach the median and touch no padding.
// bench/indices_bench, BM_Rart/1024, one thread: the padded networks in place
// of three scalar selections took it from 10.0 s to 7.1 s, the cut-down ones
// from 2.5 s to 2.1 s (with the other speed-ups between).
#pragma once

#include <emmintrin.h>

#include <array>
#include <cstddef>
#include <limits>
#include <utility>

namespace c2d {

namespace box_median_detail {

using Pair = std::pair<unsigned char, unsigned char>;

// Calls f(low, high) for the compare-exchange pairs of Batcher's network on
// n = 2^k inputs, in order.
template <class F>
constexpr void batcher(std::size_t n, F f) {
  for (std::size_t p = 1; p < n; p *= 2)
    for (std::size_t k = p; k >= 1; k /= 2)
      for (std::size_t j = k % p; j + k < n; j += 2 * k)
        for (std::size_t i = 0; i < k && i + j + k < n; ++i)
          if ((i + j) / (2 * p) == (i + j + k) / (2 * p)) f(i + j, i + j + k);
}

template <std::size_t N>
constexpr std::size_t batcher_size() {
  std::size_t c = 0;
  batcher(N, [&](std::size_t, std::size_t) { ++c; });
  return c;
}

template <std::size_t N>
constexpr auto batcher_pairs() {
  std::array<Pair, batcher_size<N>()> pairs{};
  std::size_t c = 0;
  batcher(N, [&](std::size_t a, std::size_t b) { pairs[c++] = {static_cast<unsigned char>(a), static_cast<unsigned char>(b)}; });
  return pairs;
}

// Batcher's network on N inputs of which the last N - n are +inf, kept to
// the comparators that decide sorted positions lo and hi. Values stay in
// their slots: a comparator with +inf above does nothing, one with +inf
// below only swaps which slot a position names; the others compare slots.
template <std::size_t N, std::size_t n>
struct Trimmed {
  static constexpr std::size_t lo = (n - 1) / 2, hi = n / 2;  // the two middle positions (equal for odd n)

  struct Plan {
    std::array<Pair, batcher_size<N>()> ops{};
    std::size_t count = 0;
    unsigned char lo_slot = 0, hi_slot = 0;
  };

  static constexpr Plan plan() {
    Plan all;
    std::array<unsigned char, N> slot{};  // the slot that holds each position
    for (std::size_t k = 0; k < N; ++k) slot[k] = static_cast<unsigned char>(k);
    for (const Pair& c : batcher_pairs<N>()) {
      const unsigned char a = slot[c.first], b = slot[c.second];
      if (b >= n) continue;
      if (a >= n) {
        slot[c.first] = b;
        slot[c.second] = a;
        continue;
      }
      all.ops[all.count++] = {a, b};
    }
    // Backwards from the two middle slots: keep what writes a needed slot.
    Plan kept;
    kept.lo_slot = slot[lo];
    kept.hi_slot = slot[hi];
    std::array<bool, N> needed{};
    needed[kept.lo_slot] = needed[kept.hi_slot] = true;
    std::array<Pair, batcher_size<N>()> reversed{};
    for (std::size_t k = all.count; k-- > 0;) {
      const Pair& c = all.ops[k];
      if (!needed[c.first] && !needed[c.second]) continue;
      needed[c.first] = needed[c.second] = true;
      reversed[kept.count++] = c;
    }
    for (std::size_t k = 0; k < kept.count; ++k) kept.ops[k] = reversed[kept.count - 1 - k];
    return kept;
  }
  static constexpr Plan kPlan = plan();
};

inline void compare_exchange(__m128& a, __m128& b) {
  const __m128 lo = _mm_min_ps(a, b);
  b = _mm_max_ps(a, b);
  a = lo;
}

template <const auto& Ops, std::size_t... I>
inline void run(__m128* v, std::index_sequence<I...>) {
  (compare_exchange(v[Ops[I].first], v[Ops[I].second]), ...);
}

template <std::size_t N>
inline void sort_padded(__m128* v) {
  static constexpr auto kOps = batcher_pairs<N>();
  run<kOps>(v, std::make_index_sequence<kOps.size()>());
}

template <std::size_t N, std::size_t n>
inline __m128 median_of_full(__m128* v) {
  static constexpr auto kPlan = Trimmed<N, n>::kPlan;
  static constexpr auto& kOps = kPlan.ops;
  run<kOps>(v, std::make_index_sequence<kPlan.count>());
  if constexpr (n % 2 == 1) return v[kPlan.lo_slot];
  return _mm_mul_ps(_mm_add_ps(v[kPlan.lo_slot], v[kPlan.hi_slot]), _mm_set1_ps(0.5f));
}

}  // namespace box_median_detail

// The members of one box, three values each.
class BoxLists {
 public:
  static constexpr int kMaxMembers = 25;

  // Three values (and a fourth, ignored) at `values`, 16-byte aligned.
  void add(const float* values) { v_[n_++] = _mm_load_ps(values); }

  // The median of each list (lanes 0 to 2): the middle value for an odd
  // count, the mean of the two middle values, (lower + upper) * 0.5, for an
  // even one; zeros for an empty box.
  std::array<float, 3> medians() {
    using namespace box_median_detail;
    if (n_ == 0) return {};
    __m128 m;
    if (n_ == 25) {
      m = median_of_full<32, 25>(v_);
    } else if (n_ == 9) {
      m = median_of_full<16, 9>(v_);
    } else {
      if (n_ > 1) {
        const int width = n_ <= 16 ? 16 : 32;
        const __m128 inf = _mm_set1_ps(std::numeric_limits<float>::infinity());
        for (int k = n_; k < width; ++k) v_[k] = inf;
        if (width == 16) {
          sort_padded<16>(v_);
        } else {
          sort_padded<32>(v_);
        }
      }
      m = v_[n_ / 2];
      if (n_ % 2 == 0) m = _mm_mul_ps(_mm_add_ps(v_[n_ / 2 - 1], m), _mm_set1_ps(0.5f));
    }
    alignas(16) float out[4];
    _mm_store_ps(out, m);
    return {out[0], out[1], out[2]};
  }

 private:
  __m128 v_[32];  // the first n_ are members; the rest is scratch for the padding
  int n_ = 0;
};

}  // namespace c2d
