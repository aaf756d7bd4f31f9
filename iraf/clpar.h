// CL parameters of the running task. A parameter that cannot be read fails
// with IRAF's error.
#pragma once

#include <string>
#include <string_view>

namespace iraf::cl {

std::string get_string(std::string_view name);  // up to 1023 characters
long get_int(std::string_view name);
long get_long(std::string_view name);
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
