#include "iraf/realvalue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(RealValue, RealsAreNumbersInTheRangeOfRealsButNotIndef) {
  const double max = std::numeric_limits<float>::max();
  struct Case {
    double v;
    const char* fault;
  };
  const Case cases[] = {
      {0.0, ""},
      {-2.5, ""},
      {3.4e38, ""},
      {max, ""},
      {1.0e-50, ""},  // rounds to 0
      {1.6e38, "is INDEF"},
      {static_cast<double>(1.6e38f), "is INDEF"},
      {1.6e308, "is INDEF"},  // the word INDEF read as a double
      {3.5e38, "is beyond the range of reals"},
      {-1.0e39, "is beyond the range of reals"},
      {HUGE_VAL, "is beyond the range of reals"},
      {std::nan(""), "is not a number"},
  };
  for (const Case& c : cases) EXPECT_EQ(iraf::real_fault(c.v), c.fault) << c.v;
}

TEST(RealValue, RequireRealNamesTheParameter) {
  EXPECT_NO_THROW(iraf::require_real("ccdgain", 4.0f));
  try {
    iraf::require_real("ccdgain", iraf::kIndefReal);
    FAIL();
  } catch (const iraf::Error& e) {
    EXPECT_STREQ(e.what(), "ccdgain is INDEF: give a number");
    EXPECT_EQ(e.code(), iraf::kTaskError);
  }
}

}  // namespace
