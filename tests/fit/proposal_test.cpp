/*
 * Checks how propose moves the sampled vector. Each of the 14 lines gets a step equal to its row
 * of the lower-triangular matrix L times 14 unit-variance uniforms drawn from ran2, and a value of
 * centre plus step kept within the line's limits. Other tests count the deviates drawn, check how
 * sampled_vector packs band one's twelve lines with band two's LTOT and BT and how copy_back
 * spreads them, and compare propose with the newpac_ door.
 */
#include "fit/proposal.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/random.h"
#include "seed_steps.h"

namespace {

using c2d::at;

// The 14 unit-variance uniforms that a proposal from seed -5 uses: a negative
// seed refills the generator's table, so the same deviates come again.
std::array<float, 14> uniforms_from(long seed) {
  std::array<float, 14> u{};
  for (float& x : u)
    x = static_cast<float>(std::sqrt(3.0) * (2.0 * (static_cast<double>(c2d::ran2(seed)) - 0.5)));
  return u;
}

// Limits of plus or minus 1e6 keep every proposal unclamped, so value minus centre is exactly the
// step.
c2d::SampledVector open_vector() {
  c2d::SampledVector v{};
  for (int r = 1; r <= c2d::kSampledLines; ++r) {
    v[at(r, c2d::CENTRE)] = 10.0f * r;
    v[at(r, c2d::LOW)] = -1.0e6f;
    v[at(r, c2d::HIGH)] = 1.0e6f;
  }
  return v;
}

TEST(Proposal, StepIsTheRowOfLTimesFourteenUniformsOfUnitVariance) {
  c2d::ProposalMatrix l{};
  for (int i = 1; i <= 14; ++i)
    for (int j = 1; j <= i; ++j) l[static_cast<std::size_t>((j - 1) * 14 + i - 1)] = 0.5f * i + j;
  c2d::SampledVector v = open_vector();
  long seed = -5;
  c2d::propose(v, seed, l);
  const auto u = uniforms_from(-5);
  for (float x : u) {
    EXPECT_GE(x, -1.7320509f);
    EXPECT_LT(x, 1.7320509f);
  }
  for (int i = 1; i <= 14; ++i) {
    double dx = 0.0;
    for (int j = 1; j <= i; ++j) dx += (0.5 * i + j) * u[static_cast<std::size_t>(j - 1)];
    EXPECT_NEAR(v[at(i, c2d::STEP)], dx, 1e-4 * (1.0 + std::fabs(dx))) << "line " << i;
    EXPECT_EQ(v[at(i, c2d::VALUE)], v[at(i, c2d::CENTRE)] + v[at(i, c2d::STEP)]);
  }
}

TEST(Proposal, DrawsExactlyFourteenUniforms) {
  long seed = -9;
  c2d::ran2(seed);  // seeded: from here every deviate is one step of the seed
  const long before = seed;
  c2d::SampledVector v = open_vector();
  c2d::ProposalMatrix l{};
  c2d::propose(v, seed, l);
  EXPECT_EQ(c2d::test::draws_between(before, seed), 14);
}

TEST(Proposal, ValuesAreClampedButTheStepKeepsTheUnclampedMove) {
  c2d::ProposalMatrix l{};
  // Index (i - 1) 15 is the diagonal, so each step is exactly 100 u_i and no line mixes in
  // another's uniform.
  for (int i = 1; i <= 14; ++i) l[static_cast<std::size_t>((i - 1) * 15)] = 100.0f;
  c2d::SampledVector v = open_vector();
  for (int r = 1; r <= 14; ++r) {  // a window of +-1 around the centre
    v[at(r, c2d::LOW)] = v[at(r, c2d::CENTRE)] - 1.0f;
    v[at(r, c2d::HIGH)] = v[at(r, c2d::CENTRE)] + 1.0f;
  }
  v[at(3, c2d::LOW)] = v[at(3, c2d::HIGH)] = 7.0f;   // low = high
  v[at(4, c2d::LOW)] = 50.0f;                        // low above high: ends on high
  v[at(4, c2d::HIGH)] = 45.0f;
  long seed = -5;
  c2d::propose(v, seed, l);
  const auto u = uniforms_from(-5);
  for (int r = 1; r <= 14; ++r) {
    const float step = v[at(r, c2d::STEP)];
    EXPECT_EQ(step, 100.0f * u[static_cast<std::size_t>(r - 1)]);
    if (r == 3) {
      EXPECT_EQ(v[at(r, c2d::VALUE)], 7.0f);
    } else if (r == 4) {
      EXPECT_EQ(v[at(r, c2d::VALUE)], 45.0f);
    } else if (std::fabs(step) > 1.0f) {
      EXPECT_EQ(v[at(r, c2d::VALUE)], v[at(r, c2d::CENTRE)] + (step > 0 ? 1.0f : -1.0f));
    }
  }
}

TEST(SampledVector, HoldsBandOneThenBandTwoLtotAndBtAndCopiesBack) {
  c2d::ParamTable t1{}, t2{};
  for (std::size_t e = 0; e < t1.size(); ++e) {
    t1[e] = static_cast<float>(e);
    t2[e] = 1000.0f + static_cast<float>(e);
  }
  c2d::SampledVector v = c2d::sampled_vector(t1, t2);
  for (int f = 1; f <= 5; ++f) {
    EXPECT_EQ(v[at(5, f)], t1[at(5, f)]);
    EXPECT_EQ(v[at(13, f)], t2[at(c2d::LTOT, f)]);
    EXPECT_EQ(v[at(14, f)], t2[at(c2d::BT, f)]);
  }
  // Negating makes each value differ from both originals, so the source of every value copy_back
  // writes can be told apart.
  for (float& x : v) x = -x;
  c2d::copy_back(v, t1, t2);
  for (int r = 1; r <= 12; ++r)
    for (int f = 1; f <= 5; ++f) {
      EXPECT_EQ(t1[at(r, f)], v[at(r, f)]);
      if (r == c2d::DB)  // band 2's sky is never sampled
        EXPECT_EQ(t2[at(r, f)], 1000.0f + static_cast<float>(at(r, f)));
      else if (r == c2d::LTOT || r == c2d::BT)
        EXPECT_EQ(t2[at(r, f)], v[at(r == c2d::LTOT ? 13 : 14, f)]);
      else
        EXPECT_EQ(t2[at(r, f)], t1[at(r, f)]);
    }
}

TEST(Proposal, IrafDoorMatches) {
  c2d::ProposalMatrix l{};
  l[0] = 2.0f;
  l[1] = 1.0f;
  c2d::SampledVector v = open_vector(), w = v;
  // Equal starting seeds must give equal vectors and equal final seeds, so the door draws the same
  // deviates.
  long s1 = -3, s2 = -3;
  c2d::propose(v, s1, l);
  EXPECT_EQ(newpac_(w.data(), &s2, l.data()), 0);
  EXPECT_EQ(v, w);
  EXPECT_EQ(s1, s2);
}

}  // namespace
