// The thread count a fit takes from c2d_nthreads.
#include "tasks/c2daxfit2d/threads.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/errors.h"

namespace {

// Blank or all-space text falls back to the core count passed in (6 here); a whole number from 1
// to 256 is taken as given, with surrounding spaces ignored.
TEST(Threads, UnsetTakesEveryCoreAndAWholeNumberItself) {
  EXPECT_EQ(c2d::thread_count("", 6), 6);
  EXPECT_EQ(c2d::thread_count("  ", 6), 6);
  EXPECT_EQ(c2d::thread_count("1", 6), 1);
  EXPECT_EQ(c2d::thread_count(" 12 ", 6), 12);
  EXPECT_EQ(c2d::thread_count("256", 6), 256);
  EXPECT_GE(c2d::available_cores(), 1);
}

TEST(Threads, AnythingElseIsRefusedByName) {
  // Rejected: zero, negatives, 257, stray letters, fractions, exponents, a leading plus, and a
  // number too long for any integer type.
  for (const char* bad : {"0", "-2", "257", "4x", "x4", "2.5", "1e2", "two", "+3", "99999999999999999999"}) {
    try {
      c2d::thread_count(bad, 6);
      ADD_FAILURE() << bad;
    } catch (const c2d::DomainError& e) {
      const std::string message = e.what();
      // The error must name both the parameter and the offending text.
      EXPECT_NE(message.find("c2d_nthreads"), std::string::npos) << message;
      EXPECT_NE(message.find(bad), std::string::npos) << message;
    }
  }
}

}  // namespace
