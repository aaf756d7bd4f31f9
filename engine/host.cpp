/*
 * Holds one global host pointer and a per-thread step tally. set_host swaps the pointer, falling
 * back to NoHost, which throws on parameter reads and drops warnings. Each StepTally installs
 * itself on construction and restores the prior tally on destruction, so tallies nest.
 * note_too_many_steps counts into the current tally, or warns through the host when none is
 * installed.
 */
#include "engine/host.h"

#include <string>

#include "engine/errors.h"

namespace c2d {
namespace {

class NoHost final : public Host {
 public:
  float real_param(std::string_view name) override {
    throw DomainError("no task to read parameter " + std::string(name));
  }
  void warn(std::string_view) override {}
};

NoHost no_host;
Host* current = &no_host;

thread_local StepTally* installed_tally = nullptr;

constexpr const char* kTooManySteps = "Too many steps.";

}  // namespace

Host& host() { return *current; }

Host* set_host(Host* h) {
  // The default is reported as nullptr, so a HostScope restoring it calls set_host(nullptr), which
  // reinstalls the default.
  Host* previous = current == &no_host ? nullptr : current;
  current = h ? h : &no_host;
  return previous;
}

StepTally::StepTally() : previous_(install(this)) {}
StepTally::~StepTally() { install(previous_); }

StepTally* StepTally::current() { return installed_tally; }

StepTally* StepTally::install(StepTally* tally) {
  StepTally* previous = installed_tally;
  installed_tally = tally;
  return previous;
}

void note_too_many_steps() {
  if (StepTally* tally = StepTally::current()) {
    tally->add();
  } else {
    host().warn(kTooManySteps);
  }
}

std::string too_many_steps_line(long count) {
  return std::string(kTooManySteps) + " (" + std::to_string(count) + (count == 1 ? " integral)" : " integrals)");
}

}  // namespace c2d
