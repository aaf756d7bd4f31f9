// Exceptions of the model image engine. The engine never prints and never
// exits: it throws, and the task boundary turns the exception into one IRAF
// error, so the destructors between here and there release what they hold.
#pragma once

#include <stdexcept>
#include <string>

namespace c2d {

// A value outside the domain of a formula (E >= 1, a root that cannot be
// bracketed, a mesh larger than the FFT supports): refuse rather than go on
// with a NaN or an infinity.
// The code is what the CL shows as the error number.
class DomainError : public std::runtime_error {
 public:
  explicit DomainError(const std::string& message, long code = 1)
      : std::runtime_error(message), code_(code) {}
  long code() const { return code_; }

 private:
  long code_;
};

}  // namespace c2d
