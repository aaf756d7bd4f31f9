// The first draw of a process fills the shuffle table whatever the seed, so
// this executable makes exactly one test, and its first draw uses seed 0.
#include <gtest/gtest.h>

#include "engine/random.h"

namespace {

TEST(Ran2FirstCallOfProcess, InitialisesFromANonNegativeSeed) {
  // Seed 0 starts from the state 150889 - 0; the deviate as printed to
  // seven decimals.
  long seed = 0;
  const float first = c2d::ran2(seed);
  EXPECT_NEAR(first, 0.4803782, 0.5e-7);
  EXPECT_EQ(seed, 557175);
  // The table stays: seed 0 again continues instead of starting over.
  seed = 0;
  EXPECT_NE(c2d::ran2(seed), first);
}

}  // namespace
