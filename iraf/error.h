// IRAF errors as C++ exceptions. Every IRAF call that can fail runs inside
// `checked`, which posts an error handler (IRAF's iferr): a failure there
// becomes iraf::Error carrying IRAF's code and message, so destructors run.
// The call runs with the floating-point traps off (iraf/fpe.h).
// The task boundary (iraf/task.h) turns any exception back into one IRAF error.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

#include "iraf/fpe.h"

namespace iraf {

class Error : public std::runtime_error {
 public:
  Error(long code, const std::string& message) : std::runtime_error(message), code_(code) {}
  long code() const { return code_; }

 private:
  long code_;
};

// The code of the errors the tasks raise themselves (bad parameters, lists,
// files): IRAF's codes are for IRAF's own failures.
constexpr long kTaskError = 1;

namespace detail {
void post_handler();
// Pops the handler; throws iraf::Error when the guarded call failed.
void pop_handler();
}  // namespace detail

// Runs `call` with an IRAF error handler posted.
template <class F>
auto checked(F&& call) -> std::invoke_result_t<F> {
  TrapsOff traps_off;
  detail::post_handler();
  if constexpr (std::is_void_v<std::invoke_result_t<F>>) {
    call();
    detail::pop_handler();
  } else {
    auto result = call();
    detail::pop_handler();
    return result;
  }
}

// Raises an IRAF error: does not return. Only the task boundary calls it.
[[noreturn]] void raise(long code, std::string_view message);

}  // namespace iraf
