// Arithmetic faults end the task with an error. Debian's IRAF leaves the
// traps off (a NaN would print as "0."), so each task turns them on for its
// run; a trap becomes a C++ exception (the sources are built with
// -fnon-call-exceptions), so the task's destructors release what it holds.
#pragma once

#include <csignal>
#include <stdexcept>

namespace iraf {

class ArithmeticError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Traps invalid operations, division by zero and overflow while it lives;
// restores the previous mask and signal handler when it goes.
class FpTraps {
 public:
  FpTraps();
  ~FpTraps();
  FpTraps(const FpTraps&) = delete;
  FpTraps& operator=(const FpTraps&) = delete;

 private:
  int saved_mask_;
  struct sigaction saved_action_;
};

}  // namespace iraf
