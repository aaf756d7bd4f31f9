#include "iraf/boundary.h"

#include <cstdlib>
#include <exception>
#include <new>

#include "iraf/error.h"
#include "iraf/fpe.h"
#include "iraf/vos.h"
#include "iraf/xstring.h"

namespace iraf {
namespace {

// IRAF's binary file driver asks a VM cache server on localhost (port 8677)
// before it opens a file: a host name lookup and a TCP connect, refused
// when no server runs, which is the usual case. An interrupt ends a task by
// a longjmp out of IRAF's signal handler; one that lands inside that lookup
// leaves the C library's resolver lock held, and the next open (IRAF's
// error recovery, or the onerror procedure that removes the call's
// temporaries) waits for the lock forever: 4 of 40 interrupts of vevevez's
// update hung the task and the CL. The client is read from the environment
// at the first open of the process, so it is turned off here, before the
// task's first open, unless the user's environment says otherwise.
void turn_off_vm_cache_client() {
  constexpr int kKeepTheUsers = 0;
  setenv("VMCLIENT", "disable", kKeepTheUsers);
}

}  // namespace

Failure failure_of(const std::exception& e) {
  if (const auto* error = dynamic_cast<const Error*>(&e)) return {error->code(), error->what()};
  if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr) return {kTaskError, "out of memory"};
  // Arithmetic traps (iraf/fpe.h) and refusals of the engine land here.
  return {kTaskError, e.what()};
}

std::optional<Failure> capture(void (*body)()) {
  turn_off_vm_cache_client();
  FpTraps traps;
  try {
    body();
    return std::nullopt;
  } catch (const std::exception& e) {
    return failure_of(e);
  }
}

long run_procedure(void (*body)()) {
  if (auto failure = capture(body)) {
    auto text = to_xchar(failure->message);
    xerror_(&failure->code, text.data());
  }
  return 0;
}

}  // namespace iraf
