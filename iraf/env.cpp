#include "iraf/env.h"

#include <vector>

#include "iraf/error.h"
#include "iraf/vos.h"
#include "iraf/xstring.h"

namespace iraf::env {

std::string get(std::string_view name) {
  auto xname = to_xchar(name);
  std::vector<short> value(1024, 0);
  long maxch = 1023;
  // envgets gives the value's length, 0 for an undefined variable.
  checked([&] { envges_(xname.data(), value.data(), &maxch); });
  return from_xchar(value.data());
}

}  // namespace iraf::env
