// IRAF's formatted output (printf, fprintf, eprintf with parg*).
// IRAF's "%g", "%0.2f" and "%0.5e" differ from C's ("%g" of 1 is "1.",
// "%0.5e" of 0.5 is "5.0000E-1"), so every number that a user reads goes
// through IRAF's formatter, never through C's. C stdout is the CL's pipe.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "iraf/formatarg.h"

namespace iraf {

constexpr long kStdout = 4;
constexpr long kStderr = 5;

// Formats onto the file descriptor `fd` (a text file, kStdout or kStderr).
// An IRAF error while writing becomes iraf::Error.
void fprint(long fd, std::string_view format, std::initializer_list<FormatArg> args = {});
// The standard output, which the CL receives.
void print(std::string_view format, std::initializer_list<FormatArg> args = {});
// The standard error output, which the CL shows on the terminal.
void eprint(std::string_view format, std::initializer_list<FormatArg> args = {});
// Formats into a string of at most 1023 characters; a longer text is
// refused, never cut.
std::string sprint(std::string_view format, std::initializer_list<FormatArg> args = {});
// Flushes `fd`.
void flush(long fd);

}  // namespace iraf
