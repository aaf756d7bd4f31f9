// Seeded uniform random test inputs: the same seed, the same values.
#pragma once

#include <cstddef>
#include <random>
#include <vector>

namespace c2d::testing {

inline std::vector<float> random_values(std::size_t count, unsigned seed, float low = 0.0f, float high = 1.0f) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> dist(low, high);
  std::vector<float> v(count);
  for (float& x : v) x = dist(gen);
  return v;
}

}  // namespace c2d::testing
