#include "engine/random.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace {

struct Draw {
  float deviate;
  long seed_after;
};

// The sequence for seed -1, deviates as printed to seven decimals.
constexpr Draw kFromMinusOne[] = {{0.2209825f, 134611}, {0.1670922f, 525090}, {0.5601877f, 542729}};

void expect_sequence_from_minus_one(float (*draw)(long&)) {
  long seed = -1;
  for (const Draw& d : kFromMinusOne) {
    EXPECT_NEAR(draw(seed), d.deviate, 0.5e-7);
    EXPECT_EQ(seed, d.seed_after);
  }
}

TEST(Ran2, SeedMinusOneGivesTheKnownSequence) {
  expect_sequence_from_minus_one(c2d::ran2);
  expect_sequence_from_minus_one([](long& seed) { return ran2_(&seed); });
}

TEST(Ran2, NegativeSeedRestartsNonNegativeSeedContinues) {
  long seed = -1;
  std::vector<float> first;
  for (int i = 0; i < 50; ++i) first.push_back(c2d::ran2(seed));
  const long saved = seed;
  const float next = c2d::ran2(seed);

  // A negative seed at any later call starts again from that seed.
  seed = -1;
  for (int i = 0; i < 50; ++i) EXPECT_EQ(c2d::ran2(seed), first[i]) << "draw " << i;
  // A non-negative seed does not refill the table: the saved state continues.
  seed = saved;
  EXPECT_EQ(c2d::ran2(seed), next);
}

TEST(Ran2, SeedVariablesShareTheTableButKeepTheirStates) {
  // Drawing alternately with two seed variables interleaves one table with
  // two congruential states: the first seed's draws are not those it would
  // give alone, yet each variable advances only by its own draws.
  long alone = -7;
  std::vector<float> solo;
  for (int i = 0; i < 10; ++i) solo.push_back(c2d::ran2(alone));

  long a = -7;
  c2d::ran2(a);
  long b = 12345;
  const long b_before = b;
  bool differs = false;
  for (int i = 1; i < 10; ++i) {
    c2d::ran2(b);
    differs |= c2d::ran2(a) != solo[i];
  }
  EXPECT_TRUE(differs);
  EXPECT_NE(b, b_before);
  EXPECT_EQ(a, alone);  // the congruential state ignores the other variable
}

TEST(Ran2, DeviatesLieInTheHalfOpenUnitInterval) {
  long seed = -3;
  double sum = 0.0;
  constexpr int kDraws = 100000;
  for (int i = 0; i < kDraws; ++i) {
    const float u = c2d::ran2(seed);
    ASSERT_GE(u, 0.0f);
    ASSERT_LE(u, 0.99999863f);
    ASSERT_GE(seed, 0);
    ASSERT_LE(seed, 714024);
    sum += u;
  }
  // Mean of 1e5 uniforms: 0.5 with standard error 0.0009.
  EXPECT_NEAR(sum / kDraws, 0.5, 0.005);
}

// The deviate and state after `seed`, drawn right after the table was
// filled from -5 (a negative seed refills it, so every call starts alike).
Draw draw_after_fill(long seed) {
  long fill = -5;
  c2d::ran2(fill);
  long state = seed;
  const float u = c2d::ran2(state);
  return {u, state};
}

TEST(Ran2, InvalidSeedsActLikeTheirRemainders) {
  // Below -2147332758, 150889 - seed overflows 32 bits; a continuing state
  // above 714024 lies outside the generator's range (and above 1.57e6 would
  // overflow a 32-bit product). Each acts as the valid seed that differs
  // from it by a multiple of 714025.
  struct Pair {
    long invalid;
    long valid;
  };
  constexpr long kM = 714025;
  constexpr Pair kPairs[] = {
      {-2147332759L, -2147332759L + kM}, {LONG_MIN, LONG_MIN % kM}, {LONG_MIN + 1, LONG_MIN % kM + 1},
      {714024 + 3 * kM, 714024},          {LONG_MAX, LONG_MAX % kM}, {1L << 40, (1L << 40) % kM},
  };
  for (const Pair& p : kPairs) {
    const Draw invalid = draw_after_fill(p.invalid);
    const Draw valid = draw_after_fill(p.valid);
    EXPECT_EQ(invalid.deviate, valid.deviate) << "seed " << p.invalid;
    EXPECT_EQ(invalid.seed_after, valid.seed_after) << "seed " << p.invalid;
    EXPECT_GE(invalid.seed_after, 0);
    EXPECT_LE(invalid.seed_after, 714024);
  }
}

}  // namespace
