// The few things the engine needs from the task that runs it: two CL
// parameters of the Gaussian PSF and a line on the standard error stream.
// The fitting task installs an implementation over IRAF; a unit test installs
// one with plain values. Nothing else of IRAF reaches the engine.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

namespace c2d {

class Host {
 public:
  virtual ~Host() = default;
  // A real CL parameter ("seeing", "imscale").
  virtual float real_param(std::string_view name) = 0;
  // One line for the standard error stream ("Too many steps.").
  virtual void warn(std::string_view line) = 0;
};

// The host in force; a default that refuses parameters and drops warnings
// until a task or a test installs its own.
Host& host();
// Installs `h` (nullptr restores the default) and returns the previous host.
Host* set_host(Host* h);

// Integrals that ended after their last stage without meeting their
// tolerance. While a tally is installed on a thread, each such integral of
// that thread (and of the workers running its jobs, engine/workers.h) is
// counted in it, from any thread at once; without one, each warns "Too many
// steps." through the host when it ends, always from the thread that started
// the work. A fit installs one, so that a model whose integrals never
// converge (a Sersic index of 20) reports one line per fit rather than
// thousands, from the task's thread.
class StepTally {
 public:
  StepTally();  // installed on this thread while it lives
  ~StepTally();
  StepTally(const StepTally&) = delete;
  StepTally& operator=(const StepTally&) = delete;
  long count() const { return count_.load(std::memory_order_relaxed); }
  void add() { count_.fetch_add(1, std::memory_order_relaxed); }
  // The tally of this thread, or nullptr; install() sets it and returns the
  // previous one (workers take their job's tally so).
  static StepTally* current();
  static StepTally* install(StepTally* tally);

 private:
  std::atomic<long> count_{0};
  StepTally* previous_;
};

// An integral ended without meeting its tolerance: counted, or warned.
void note_too_many_steps();
// The one line for `count` (>= 1) such integrals:
// "Too many steps. (3718 integrals)".
std::string too_many_steps_line(long count);

// Installs a host while it lives.
class HostScope {
 public:
  explicit HostScope(Host* h) : previous_(set_host(h)) {}
  ~HostScope() { set_host(previous_); }
  HostScope(const HostScope&) = delete;
  HostScope& operator=(const HostScope&) = delete;

 private:
  Host* previous_;
};

}  // namespace c2d
