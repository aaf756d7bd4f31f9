// The task table of an executable: IRAF's main calls sysruk_ once per command
// line of the CL. dispatch() answers IRAF's built-in commands and runs the
// named task at the task boundary: FP traps on, every exception caught after
// unwinding and raised again as one IRAF error, so none crosses into IRAF.
#pragma once

#include <span>
#include <string_view>

#include "iraf/error.h"

namespace iraf {

struct Task {
  std::string_view name;
  void (*run)();
};

// A task procedure that raises its own IRAF errors, as the companion tasks'
// object modules do (iraf/boundary.h: each turns the traps on around its own
// work): the handler posted around it turns its xerror_ into iraf::Error, so
// the task boundary turns the traps off before it raises the error again.
template <long (*Procedure)()>
void procedure() {
  checked([] { Procedure(); });
}

// Returns 0 when the command was handled, -1 when no task has that name.
long dispatch(short* task, short* cmd, long* argoff, long* interact, std::span<const Task> tasks);

}  // namespace iraf
