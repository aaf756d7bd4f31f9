#include "iraf/fpe.h"

#include <cfenv>
#include <csignal>

namespace iraf {
namespace {

const char* describe(int code) {
  switch (code) {
    case FPE_FLTDIV: return "floating point divide by zero";
    case FPE_FLTOVF: return "floating point overflow";
    case FPE_INTDIV: return "integer divide by zero";
    case FPE_INTOVF: return "integer overflow";
    default: return "floating point invalid operation";
  }
}

// SIGFPE is synchronous: the exception unwinds from the faulting instruction.
// The flags are cleared first, or the trap would fire again at once.
void on_fpe(int, siginfo_t* info, void*) {
  std::feclearexcept(FE_ALL_EXCEPT);
  throw ArithmeticError(describe(info->si_code));
}

}  // namespace

FpTraps::FpTraps() {
  struct sigaction action = {};
  action.sa_sigaction = on_fpe;
  // SA_NODEFER: the handler never returns normally, so SIGFPE must not stay blocked.
  action.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  sigaction(SIGFPE, &action, &saved_action_);
  std::feclearexcept(FE_ALL_EXCEPT);
  saved_mask_ = feenableexcept(kTrappedExceptions);
}

FpTraps::~FpTraps() {
  fedisableexcept(kTrappedExceptions);
  feenableexcept(saved_mask_);
  sigaction(SIGFPE, &saved_action_, nullptr);
  std::feclearexcept(FE_ALL_EXCEPT);
}

}  // namespace iraf
