// IRAF's environment: the variables `set` in the CL (the CL passes them to
// the task's process), else the host's.
#pragma once

#include <string>
#include <string_view>

namespace iraf::env {

// The value of `name`; "" when it is not defined. An IRAF failure becomes
// iraf::Error.
std::string get(std::string_view name);

}  // namespace iraf::env
