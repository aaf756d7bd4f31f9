// A first draw of the process with a seed above 150889: 150889 - seed is
// negative, and a remainder that kept its sign would pick a table entry
// outside the table. Its own executable, since only the first draw of a
// process initialises from a non-negative seed.
#include <gtest/gtest.h>

#include "engine/random.h"

namespace {

TEST(Ran2FirstCallOfProcess, SeedAboveTheValidRangeActsAsItsRemainder) {
  // 150889 - 150890 = -1, whose non-negative remainder 714024 is also the
  // first state of the valid seed 150889 - 714024 = -563135.
  long invalid = 150890;
  const float u_invalid = c2d::ran2(invalid);
  long valid = -563135;
  const float u_valid = c2d::ran2(valid);
  EXPECT_EQ(u_invalid, u_valid);
  EXPECT_EQ(invalid, valid);
}

}  // namespace
