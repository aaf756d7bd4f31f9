/*
 * Formats output with IRAF's own formatter. fprint opens a format on a descriptor with fprinf_,
 * then pass_args hands it each argument in order, and both run inside one checked call, so an IRAF
 * error from either becomes iraf::Error. print and eprint forward to fprint with kStdout or
 * kStderr; sprint formats into a wide buffer instead of a descriptor.
 */
#include "iraf/printf.h"

#include <vector>

#include "iraf/error.h"
#include "iraf/vos.h"
#include "iraf/xstring.h"

namespace iraf {
namespace {

// Hands each argument to the format opened last, in order (IRAF's parg*).
void pass_args(std::initializer_list<FormatArg> args) {
  for (const FormatArg& arg : args) {
    // Each variant alternative picks its parg routine: float, double and long go by address; any
    // other alternative is converted with to_xchar and passed as a string.
    std::visit(
        [](auto value) {
          using T = decltype(value);
          if constexpr (std::is_same_v<T, float>) {
            pargr_(&value);
          } else if constexpr (std::is_same_v<T, double>) {
            pargd_(&value);
          } else if constexpr (std::is_same_v<T, long>) {
            pargi_(&value);
          } else {
            auto text = to_xchar(value);
            pargsr_(text.data());
          }
        },
        arg);
  }
}

}  // namespace

void fprint(long fd, std::string_view format, std::initializer_list<FormatArg> args) {
  auto fmt = to_xchar(format);
  checked([&] {
    fprinf_(&fd, fmt.data());
    pass_args(args);
  });
}

void print(std::string_view format, std::initializer_list<FormatArg> args) {
  fprint(kStdout, format, args);
}

void eprint(std::string_view format, std::initializer_list<FormatArg> args) {
  fprint(kStderr, format, args);
}

std::string sprint(std::string_view format, std::initializer_list<FormatArg> args) {
  // Formatted into a larger buffer, so that a text that fills it is known too long.
  constexpr long kMaxText = 1023, kRoom = 4 * kMaxText;
  auto fmt = to_xchar(format);
  // The buffer holds kRoom characters plus a zero slot. A 1500-character result fits in 4092, so
  // it is read back whole and then refused for exceeding 1023 rather than silently cut.
  std::vector<short> out(kRoom + 1, 0);
  long maxch = kRoom;
  checked([&] {
    sprinf_(out.data(), &maxch, fmt.data());
    pass_args(args);
  });
  std::string text = from_xchar(out.data());
  if (text.size() > kMaxText) {
    throw Error(kTaskError, "formatted text longer than " + std::to_string(kMaxText) +
                                " characters: " + text.substr(0, 40) + "...");
  }
  return text;
}

void flush(long fd) {
  checked([&] { xffluh_(&fd); });
}

}  // namespace iraf
