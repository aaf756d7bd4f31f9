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

std::optional<Failure> capture(void (*body)()) {
  turn_off_vm_cache_client();
  FpTraps traps;
  try {
    body();
    return std::nullopt;
  } catch (const Error& e) {
    return Failure{e.code(), e.what()};
  } catch (const std::bad_alloc&) {
    return Failure{kTaskError, "out of memory"};
  } catch (const std::exception& e) {
    // Arithmetic traps (iraf/fpe.h) and refusals of the engine land here.
    return Failure{kTaskError, e.what()};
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
