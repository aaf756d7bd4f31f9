#include "iraf/boundary.h"

#include <exception>
#include <new>

#include "iraf/error.h"
#include "iraf/fpe.h"
#include "iraf/vos.h"
#include "iraf/xstring.h"

namespace iraf {

std::optional<Failure> capture(void (*body)()) {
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
