// CL parameters of the running task. A parameter that cannot be read fails
// with IRAF's error.
#pragma once

#include <string>
#include <string_view>

namespace iraf::cl {

std::string get_string(std::string_view name);  // up to 1023 characters

// The largest integer of the CL, whose integers are 32-bit; -kMaxInteger is
// the smallest that is not INDEF.
inline constexpr long kMaxInteger = 2147483647;
// An integer parameter from `least` to `most`, read as the CL's text of its
// value, so that a value beyond the CL's integers that PyRAF passes intact
// (4294967298, 99999999999999999999) is refused, not wrapped as IRAF's
// conversion wraps it; INDEF is refused too, naming the parameter: "ngal must
// be at most 2147483647, not 4294967298". The CL itself wraps an integer
// beyond 32 bits as it reads the command line (2147483648 comes as
// -2147483648, 4294967298 as 2), before any task can see it.
long get_whole(std::string_view name, long least, long most = kMaxInteger);
float get_real(std::string_view name);
// A real that must be a number: INDEF, NaN and a value beyond the range of
// reals are refused, naming the parameter (iraf/realvalue.h).
float get_number(std::string_view name);
bool get_bool(std::string_view name);
// Set a parameter, here or of another task ("task.param"); the CL keeps the
// value for the rest of the session.
void put_real(std::string_view name, float value);
void put_int(std::string_view name, long value);
void put_string(std::string_view name, std::string_view value);
void put_bool(std::string_view name, bool value);
// Sends a command to the CL and waits until it has run it.
void command(std::string_view cmd);
// Sends a command to the CL without waiting for it. PyRAF reads a one-word
// command sent with waiting ("time") as a parameter assignment and kills the
// task; sent alone it runs under both the CL and PyRAF.
void post(std::string_view cmd);

}  // namespace iraf::cl
