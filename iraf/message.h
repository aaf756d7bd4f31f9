// Error messages whose numbers read as the tasks print them. C++ streams
// and std::to_string print a real as "12.0638" or "-499964" where IRAF's
// "%g" gives "12.06383" and "-499964.", and the report lines a user compares
// the message with come from IRAF's formatter: so a message with a real in
// it is built by the same formatter.
//
//   throw iraf::task_error("bsize %g times the sky sigma %g gives no positive bin width",
//                          {bsize, sigma});
//   throw iraf::task_error("%s has %d pixels", {std::string_view(name), count});
//   refuse(name + ": sigma " + iraf::number_text(sigma) + " is not positive");
//
// Arguments as iraf::print takes them (printf.h): float ("%g" of a real),
// double, long ("%d"), std::string_view ("%s"; a name is always an argument,
// never part of the format, so a "%" in it prints as it stands).
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "iraf/error.h"
#include "iraf/printf.h"

namespace iraf {

// A real as IRAF's "%g" prints it ("12.06383", "-499964.", "1.000000E20"),
// to put into a message built from pieces.
inline std::string number_text(float v) { return sprint("%g", {v}); }

// The task's own IRAF error (code kTaskError) whose message is `format`
// with `args`, formatted by IRAF (at most 1023 characters).
inline Error task_error(std::string_view format, std::initializer_list<FormatArg> args) {
  return Error(kTaskError, sprint(format, args));
}

}  // namespace iraf
