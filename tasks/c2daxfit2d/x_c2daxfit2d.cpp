// SYSRUK -- the task table of x_c2daxfit2d: IRAF's main calls it for every
// command line of the CL.

#include "engine/errors.h"
#include "engine/host.h"
#include "iraf/clpar.h"
#include "iraf/error.h"
#include "iraf/printf.h"
#include "iraf/task.h"
#include "tasks/engine_error.h"

extern "C" long tc2dad_();

namespace {

// What the engine needs of IRAF: CL parameters and the standard error stream.
class IrafHost final : public c2d::Host {
 public:
  float real_param(std::string_view name) override { return iraf::cl::get_real(name); }
  void warn(std::string_view line) override {
    iraf::eprint("%s\n", {line});
    iraf::flush(iraf::kStderr);
  }
};

// One line for the integrals of the fit that never met their tolerance.
void report_steps(c2d::Host& host, const c2d::StepTally& steps) {
  if (steps.count() > 0) host.warn(c2d::too_many_steps_line(steps.count()));
}

// The engine's refusals reach the CL as IRAF errors with their own codes.
// Integrals that never converge, on any thread, are counted and reported
// once, from this thread, also when the fit fails.
void c2daxfit2d() {
  IrafHost host;
  c2d::HostScope scope(&host);
  c2d::StepTally steps;
  try {
    tc2dad_();
  } catch (const c2d::DomainError& e) {
    report_steps(host, steps);
    throw c2d::iraf_error(e);
  } catch (...) {
    report_steps(host, steps);
    throw;
  }
  report_steps(host, steps);
}

constexpr iraf::Task kTasks[] = {{"c2daxfit2d", c2daxfit2d}};

}  // namespace

extern "C" long sysruk_(short* task, short* cmd, long* argoff, long* interact) {
  return iraf::dispatch(task, cmd, argoff, interact, kTasks);
}
