/*
 * Pushes and pops IRAF error handlers for checked, and raises IRAF errors for the task boundary.
 */
#include "iraf/error.h"

#include "iraf/vos.h"
#include "iraf/xstring.h"

namespace iraf {
namespace detail {

void post_handler() { xerpsh_(); }

void pop_handler() {
  // Zero means nothing was posted since the push; otherwise errget_ gives the code and message.
  if (xerpoi_() == 0) return;
  short message[1024] = {0};
  long maxch = 1023;
  long code = errget_(message, &maxch);
  throw Error(code, from_xchar(message));
}

}  // namespace detail

void raise(long code, std::string_view message) {
  auto text = to_xchar(message);
  xerror_(&code, text.data());
  __builtin_unreachable();
}

}  // namespace iraf
