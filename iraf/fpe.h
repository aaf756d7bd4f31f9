// Arithmetic faults end the task with an error. Debian's IRAF leaves the
// traps off (a NaN would print as "0."), so each task turns them on for its
// run; a trap becomes a C++ exception (the sources are built with
// -fnon-call-exceptions), so the task's destructors release what it holds.
// IRAF's own code runs with the traps off (TrapsOff, taken by iraf::checked):
// it is written for them off, and an exception thrown from inside its frames
// cannot unwind through them.
#pragma once

#include <cfenv>
#include <csignal>
#include <stdexcept>

namespace iraf {

// The exceptions a task traps.
inline constexpr int kTrappedExceptions = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;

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

// Turns the traps off while it lives; restores them, with every flag that
// IRAF's code raised cleared, when it goes. IRAF's pixel conversion, for one,
// overflows on a double pixel beyond the range of reals (1e300 becomes an
// infinite real), and a trap there ended the task with a segmentation
// violation instead of an error. Inline: the object modules that carry the
// IRAF layer's error handling need no more of it.
class TrapsOff {
 public:
  TrapsOff() : saved_mask_(fedisableexcept(kTrappedExceptions)) {}
  // The flags go first: a trap enabled over a raised flag would fire at the
  // next x87 instruction.
  ~TrapsOff() {
    std::feclearexcept(FE_ALL_EXCEPT);
    feenableexcept(saved_mask_);
  }
  TrapsOff(const TrapsOff&) = delete;
  TrapsOff& operator=(const TrapsOff&) = delete;

 private:
  int saved_mask_;
};

}  // namespace iraf
