/*
 * Tests for three checks on real values: real_fault sorts a double into in range, INDEF, beyond
 * the range of reals, or not a number; require_real throws an iraf::Error that names the
 * parameter; fits_real reads a FITS card's value field with an E or D exponent. Each table case
 * pairs an input with the exact result expected.
 */
#include "iraf/realvalue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace {

TEST(RealValue, RealsAreNumbersInTheRangeOfRealsButNotIndef) {
  // Float's largest finite value, held as a double, passes, while 3.5e38 just above it is beyond
  // the range.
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
  // require_real must throw on INDEF, so FAIL() is reached only if the call returns.
  try {
    iraf::require_real("ccdgain", iraf::kIndefReal);
    FAIL();
  } catch (const iraf::Error& e) {
    EXPECT_STREQ(e.what(), "ccdgain is INDEF: give a number");
    EXPECT_EQ(e.code(), iraf::kTaskError);
  }
}

TEST(RealValue, FitsCardsHoldRealsWithEOrDExponents) {
  struct Case {
    const char* field;
    std::optional<double> value;
  };
  // Exponents that overflow read as plus or minus HUGE_VAL and those that underflow as 0; quoted
  // strings, logicals, pairs, hex, a bare exponent, two numbers, an empty field and a lone dot
  // read as no value.
  const Case cases[] = {
      {"                 1.5", 1.5},
      {"                 1D5 / a comment", 1e5},  // IRAF's imgetr read 1.08
      {"1.5d-3", 1.5e-3},
      {"+1.E2", 100.0},
      {".5", 0.5},
      {"-7", -7.0},
      {"0.000E999", 0.0},
      {"1E-999", 0.0},
      {"1E+999", HUGE_VAL},  // imgetr read 0; strtod would overflow under the traps
      {"-1E+999", -HUGE_VAL},
      {"1E308", HUGE_VAL},
      {"123456789012345678901234567890E9999999", HUGE_VAL},
      {"'1e999   '", std::nullopt},  // a string: imgetr read 0
      {"'1.5'", std::nullopt},
      {"T", std::nullopt},
      {"(1.0, 2.0)", std::nullopt},
      {"0x10", std::nullopt},
      {"1.5e", std::nullopt},
      {"1 2", std::nullopt},
      {"", std::nullopt},
      {".", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(iraf::fits_real(c.field), c.value) << c.field;
}

}  // namespace
