#include "engine/rootfind.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/errors.h"

namespace {

// A bracket [x1, x2], the accuracy asked for, and the exact root.
struct RootCase {
  const char* name;
  float (*f)(float);
  float x1, x2, xacc;
  double root;
};

const RootCase kRoots[] = {
    {"x^2 - 2 on [0, 2]", [](float x) { return x * x - 2.0f; }, 0.0f, 2.0f, 1e-6f, std::sqrt(2.0)},
    {"x^2 - 2 on [2, 0]", [](float x) { return x * x - 2.0f; }, 2.0f, 0.0f, 1e-6f, std::sqrt(2.0)},
    {"cos on [0, 3]", [](float x) { return std::cos(x); }, 0.0f, 3.0f, 1e-6f, std::acos(0.0)},
    {"1 - exp(x) on [-1, 1]", [](float x) { return 1.0f - std::exp(x); }, -1.0f, 1.0f, 1e-6f, 0.0},
    // A growth-curve-like root: half the light of an exponential disk,
    // 1 - (1 + r) e^-r = 0.5 at r = 1.678346990.
    {"half light of a disk", [](float r) { return 1.0f - (1.0f + r) * std::exp(-r) - 0.5f; },
     0.0f, 10.0f, 1e-5f, 1.678346990},
};

TEST(FalsePosition, FindsKnownRoots) {
  for (const RootCase& c : kRoots) {
    const float root = c2d::false_position(c.f, c.x1, c.x2, c.xacc);
    EXPECT_NEAR(root, c.root, 1e-5) << c.name;
  }
}

// Integrand-style function for the IRAF door, counting its calls.
long door_calls;
float cubic(float* x) {
  ++door_calls;
  return *x * *x * *x - 8.0f;
}

TEST(FalsePosition, DoorTakesItsArgumentsByReference) {
  float x1 = 0.0f;
  float x2 = 3.0f;
  float xacc = 1e-6f;
  door_calls = 0;
  EXPECT_NEAR(rtflsp_(cubic, &x1, &x2, &xacc), 2.0f, 1e-5f);
  EXPECT_GT(door_calls, 2);
}

TEST(FalsePosition, ZeroAtTheFirstEndIsFoundAtTheFirstIteration) {
  int calls = 0;
  const float root = c2d::false_position([&](float x) { ++calls; return x - 1.0f; }, 1.0f, 3.0f, 1e-6f);
  EXPECT_EQ(root, 1.0f);
  EXPECT_EQ(calls, 3);  // both ends, then one iteration
}

void expect_error(long code, const std::string& message, auto&& call) {
  try {
    call();
    ADD_FAILURE() << "no error, expected code " << code;
  } catch (const c2d::DomainError& e) {
    EXPECT_EQ(e.code(), code);
    EXPECT_EQ(std::string(e.what()), message);
  }
}

TEST(FalsePosition, UnbracketedRootIsRefusedBeforeAnyIteration) {
  int calls = 0;
  expect_error(1, "RTFLSP: Root must be bracketed for false position", [&] {
    c2d::false_position([&](float x) { ++calls; return x * x + 1.0f; }, -1.0f, 2.0f, 1e-6f);
  });
  EXPECT_EQ(calls, 2);
  float x1 = 3.0f;
  float x2 = 4.0f;
  float xacc = 1e-6f;
  expect_error(1, "RTFLSP: Root must be bracketed for false position",
               [&] { rtflsp_(cubic, &x1, &x2, &xacc); });
}

TEST(FalsePosition, GivesUpAfterSixtyIterations) {
  // A step function has no zero, and xacc = 0 can never be beaten: the
  // bracket halves until it stalls, and the 61st evaluation never comes.
  int calls = 0;
  expect_error(2, "RTFLSP exceed maximum iterations", [&] {
    c2d::false_position([&](float x) { ++calls; return x < 0.3f ? -1.0f : 1.0f; }, 0.0f, 1.0f, 0.0f);
  });
  EXPECT_EQ(calls, 2 + 60);
}

TEST(FalsePosition, NanFromTheFunctionEndsInsteadOfLooping) {
  // NaN passes the bracket check (NaN > 0 is false) and fails every stop
  // test; the iteration cap ends it with the same error.
  int calls = 0;
  expect_error(2, "RTFLSP exceed maximum iterations", [&] {
    c2d::false_position([&](float x) { ++calls; return x == 0.0f ? -1.0f : std::nanf(""); }, 0.0f,
                        1.0f, 1e-6f);
  });
  EXPECT_EQ(calls, 2 + 60);
}

TEST(FalsePosition, QuietFormReportsWhatTheRaisingFormRaises) {
  // The same three ends as above, by status instead of by error.
  const c2d::Root found = c2d::find_false_position([](float x) { return x - 1.0f; }, 1.0f, 3.0f, 1e-6f);
  EXPECT_EQ(found.status, c2d::RootStatus::kFound);
  EXPECT_EQ(found.x, 1.0f);
  int calls = 0;
  const c2d::Root unbracketed =
      c2d::find_false_position([&](float x) { ++calls; return x * x + 1.0f; }, -1.0f, 2.0f, 1e-6f);
  EXPECT_EQ(unbracketed.status, c2d::RootStatus::kNotBracketed);
  EXPECT_EQ(calls, 2);
  calls = 0;
  const c2d::Root stalled =
      c2d::find_false_position([&](float x) { ++calls; return x < 0.3f ? -1.0f : 1.0f; }, 0.0f, 1.0f, 0.0f);
  EXPECT_EQ(stalled.status, c2d::RootStatus::kTooManyIterations);
  EXPECT_EQ(calls, 2 + 60);
}

}  // namespace
