/*
 * Turns any fault real_fault finds in a real CL parameter into a task error that names the
 * parameter.
 */
#include "tasks/c2daxfit2d/clvalues.h"

#include <string>

#include "fit/paramcheck.h"
#include "iraf/clpar.h"
#include "iraf/error.h"

namespace c2d {

void require_real(std::string_view name, float value) {
  const std::string fault = real_fault(value);
  // An empty fault text means the value is accepted.
  if (!fault.empty()) throw iraf::Error(iraf::kTaskError, std::string(name) + " " + fault + ": give a number");
}

float real_param(std::string_view name) {
  const float value = iraf::cl::get_real(name);
  require_real(name, value);
  return value;
}

}  // namespace c2d
