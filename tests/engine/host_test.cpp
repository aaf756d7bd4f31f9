/*
 * Checks the process-wide host hook: parameter lookups throw until a host is installed, and
 * set_host returns the host it replaces, so installing null restores the refusing default.
 */
#include "engine/host.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/errors.h"

namespace {

class FixedHost final : public c2d::Host {
 public:
  float real_param(std::string_view name) override { return name == "seeing" ? 1.5f : 0.1f; }
  void warn(std::string_view line) override { last = line; }
  std::string last;
};

TEST(Host, DefaultRefusesParametersUntilOneIsInstalled) {
  EXPECT_THROW(c2d::host().real_param("seeing"), c2d::DomainError);
  FixedHost fixed;
  EXPECT_EQ(c2d::set_host(&fixed), nullptr);
  EXPECT_EQ(c2d::host().real_param("seeing"), 1.5f);
  c2d::host().warn("Too many steps.");
  EXPECT_EQ(fixed.last, "Too many steps.");
  // Uninstalling hands back the fixed host, and lookups refuse again afterwards.
  EXPECT_EQ(c2d::set_host(nullptr), &fixed);
  EXPECT_THROW(c2d::host().real_param("imscale"), c2d::DomainError);
}

}  // namespace
