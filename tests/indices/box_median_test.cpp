#include "indices/box_median.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

// The median of a sorted copy: element (n + 1) / 2 for odd n, the mean of
// elements n / 2 and n / 2 + 1 (counting from 1) for even n.
float sorted_median(std::vector<float> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) * 0.5f;
}

TEST(BoxLists, MediansOfEveryCountEqualASort) {
  std::mt19937 gen(5);
  std::uniform_real_distribution<float> value(-100.0f, 100.0f);
  std::uniform_int_distribution<int> small(-3, 3);  // many ties
  for (int trial = 0; trial < 400; ++trial) {
    for (int n = 1; n <= c2d::BoxLists::kMaxMembers; ++n) {
      std::vector<float> lists[3];
      c2d::BoxLists box;
      for (int k = 0; k < n; ++k) {
        alignas(16) float v[4] = {value(gen), static_cast<float>(small(gen)), value(gen) * 1e-30f, 0.0f};
        if (trial % 2) v[0] = -v[0] * 1e20f;
        for (int l = 0; l < 3; ++l) lists[l].push_back(v[l]);
        box.add(v);
      }
      const std::array<float, 3> m = box.medians();
      for (int l = 0; l < 3; ++l) EXPECT_EQ(m[l], sorted_median(lists[l])) << "n " << n << " list " << l;
    }
  }
}

}  // namespace
