// The few things the engine needs from the task that runs it: two CL
// parameters of the Gaussian PSF and a line on the standard error stream.
// The fitting task installs an implementation over IRAF; a unit test installs
// one with plain values. Nothing else of IRAF reaches the engine.
#pragma once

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
