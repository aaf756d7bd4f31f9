// The boundary of a task body: whatever went wrong in it is caught after
// every destructor of the body has run, so no exception crosses into IRAF.
#pragma once

#include <exception>
#include <optional>
#include <string>

namespace iraf {

struct Failure {
  long code;
  std::string message;
};

// What an exception that ends a task says, as IRAF's error code and message.
Failure failure_of(const std::exception& e);

// Runs `body` with the floating-point traps on (iraf/fpe.h: invalid
// operations, division by zero and overflow end the task, also in a task
// whose caller runs it inside an IRAF error handler, which turns them off).
// What went wrong, if anything, as IRAF's error code and message, once every
// destructor of the body has run and the traps are as they were.
std::optional<Failure> capture(void (*body)());

// A task procedure that a task table calls by name (the companion tasks are
// object modules that any task table may link): runs `body` as capture()
// does and raises a failure as an IRAF error (xerror_) once the body has
// released what it held.
// Returns 0; xerror_ comes back here only when the caller posted a handler.
long run_procedure(void (*body)());

}  // namespace iraf
