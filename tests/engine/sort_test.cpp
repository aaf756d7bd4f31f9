#include "engine/sort.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

// IRAF's Mem common, as the linked task provides it, for vecsort_.
extern "C" {
alignas(8192) char mem_[1 << 16];
}

namespace {

// The literal straight insertion: each element moves down past the elements
// strictly greater than it.
std::vector<float> insertion_sorted(std::vector<float> v) {
  for (std::size_t j = 1; j < v.size(); ++j) {
    const float a = v[j];
    std::size_t i = j;
    while (i > 0 && v[i - 1] > a) {
      v[i] = v[i - 1];
      --i;
    }
    v[i] = a;
  }
  return v;
}

std::vector<std::uint32_t> bits(const std::vector<float>& v) {
  std::vector<std::uint32_t> b;
  for (float x : v) b.push_back(std::bit_cast<std::uint32_t>(x));
  return b;
}

const float kNan = std::nanf("");
const float kInf = INFINITY;

// Arrays with ties, signed zeros and NaNs, whose bit patterns show any
// departure from the insertion sort's order.
std::vector<std::vector<float>> cases() {
  std::vector<std::vector<float>> c = {
      {},
      {3.0f},
      {0.0f, -0.0f, 0.0f, -0.0f, -1.0f, 1.0f},
      {-0.0f, 0.0f, -0.0f},
      {5.0f, 4.0f, 3.0f, 2.0f, 1.0f},
      {1.0f, 2.0f, 2.0f, 3.0f},
      {kInf, -kInf, 0.0f, 1e-45f, -1e-45f},
      {3.0f, kNan, 2.0f, 1.0f, -kNan, 0.5f, 0.0f, kNan},
      {kNan},
      {kNan, 2.0f, 1.0f},
      {2.0f, 1.0f, kNan},
  };
  std::mt19937 rng(20261217);
  // From 512 values on the sort is a radix sort: 1000 and 5000 go there
  // (5000 in stretches of 2500 on each side of its NaN).
  for (std::size_t n : {2u, 17u, 1000u, 5000u}) {
    std::vector<float> v(n);
    std::uniform_int_distribution<int> pick(-5, 5);  // many ties
    for (float& x : v) {
      const int k = pick(rng);
      x = k == 0 ? (rng() % 2 ? 0.0f : -0.0f) : static_cast<float>(k) * 0.25f;
    }
    c.push_back(v);
    std::uniform_real_distribution<float> wide(-1e6f, 1e6f);
    for (float& x : v) x = wide(rng);
    if (n > 4) {
      v[1] = kInf, v[2] = -kInf, v[3] = 1e-45f, v[4] = -1e-45f;
    }
    v[n / 2] = kNan;
    c.push_back(v);
  }
  return c;
}

TEST(SortAscending, EqualsStraightInsertion) {
  for (const std::vector<float>& input : cases()) {
    std::vector<float> v = input;
    c2d::sort_ascending(v);
    EXPECT_EQ(bits(v), bits(insertion_sorted(input))) << "n = " << input.size();
  }
}

TEST(Vecsort, SortsTheGivenStretchOfMemInPlace) {
  // Memr[p] is the float at byte (p - 1) * 4 of mem_; the neighbours of the
  // stretch stay as they are.
  for (const std::vector<float>& input : cases()) {
    for (long p : {1L, 2L, 1001L}) {
      float* base = reinterpret_cast<float*>(mem_);
      const long n = static_cast<long>(input.size());
      if (p > 1) base[p - 2] = 7.5f;
      base[p - 1 + n] = -7.5f;
      std::memcpy(base + p - 1, input.data(), input.size() * sizeof(float));
      long pp = p;
      long nn = n;
      vecsort_(&pp, &nn);
      const std::vector<float> sorted(base + p - 1, base + p - 1 + n);
      EXPECT_EQ(bits(sorted), bits(insertion_sorted(input))) << "p = " << p << ", n = " << n;
      if (p > 1) {
        EXPECT_EQ(base[p - 2], 7.5f);
      }
      EXPECT_EQ(base[p - 1 + n], -7.5f);
    }
  }
}

TEST(Vecsort, NonPositiveLengthChangesNothing) {
  float* base = reinterpret_cast<float*>(mem_);
  base[0] = 2.0f;
  base[1] = 1.0f;
  for (long n : {0L, -3L, 1L}) {
    long p = 1;
    vecsort_(&p, &n);
    EXPECT_EQ(base[0], 2.0f);
    EXPECT_EQ(base[1], 1.0f);
  }
}

}  // namespace
