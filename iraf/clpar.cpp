/*
 * Reads and writes the running task's CL parameters and sends commands to the CL. Each function
 * converts names and values to IRAF's short-character strings with to_xchar and runs the IRAF call
 * inside checked, so an IRAF failure arrives as iraf::Error. Text coming back passes through
 * from_xchar. get_whole reads the parameter as text and parses it here, so range errors are its
 * own; get_number adds require_real's checks to get_real.
 */
#include "iraf/clpar.h"

#include <charconv>
#include <system_error>
#include <vector>

#include "iraf/error.h"
#include "iraf/realvalue.h"
#include "iraf/vos.h"
#include "iraf/xstring.h"

namespace iraf::cl {

std::string get_string(std::string_view name) {
  auto xname = to_xchar(name);
  // The buffer holds 1024 shorts while maxch is 1023, which leaves room for the terminating zero.
  std::vector<short> value(1024, 0);
  long maxch = 1023;
  checked([&] { clgstr_(xname.data(), value.data(), &maxch); });
  return from_xchar(value.data());
}

long get_whole(std::string_view name, long least, long most) {
  const std::string text(trimmed(get_string(name)));
  const std::string param(name);
  if (text == "INDEF") throw Error(kTaskError, param + " is INDEF: give a whole number");
  long value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, fault] = std::from_chars(text.data(), end, value);
  // from_chars accepts no leading "+" or trailing text, so "+5" and "12x" leave stop short of end.
  // Overflow is let through here, so that it is reported against least or most.
  if (text.empty() || stop != end || (fault != std::errc() && fault != std::errc::result_out_of_range)) {
    throw Error(kTaskError, param + " must be a whole number, not " + text);
  }
  const bool negative = text.starts_with('-');
  // On overflow from_chars leaves value at 0, so the sign decides which bound failed:
  // "-99999999999999999999" fails least, while "99999999999999999999" falls through and fails most
  // below.
  if (fault == std::errc::result_out_of_range ? negative : value < least) {
    throw Error(kTaskError, param + " must be at least " + std::to_string(least) + ", not " + text);
  }
  if (fault == std::errc::result_out_of_range || value > most) {
    throw Error(kTaskError, param + " must be at most " + std::to_string(most) + ", not " + text);
  }
  return value;
}

float get_real(std::string_view name) {
  auto xname = to_xchar(name);
  return checked([&] { return clgetr_(xname.data()); });
}

float get_number(std::string_view name) {
  const float value = get_real(name);
  require_real(name, value);
  return value;
}

bool get_bool(std::string_view name) {
  auto xname = to_xchar(name);
  return checked([&] { return clgetb_(xname.data()); }) != 0;
}

void put_real(std::string_view name, float value) {
  auto xname = to_xchar(name);
  checked([&] { clputr_(xname.data(), &value); });
}

void put_int(std::string_view name, long value) {
  auto xname = to_xchar(name);
  checked([&] { clputi_(xname.data(), &value); });
}

void put_string(std::string_view name, std::string_view value) {
  auto xname = to_xchar(name);
  auto xvalue = to_xchar(value);
  checked([&] { clpstr_(xname.data(), xvalue.data()); });
}

void put_bool(std::string_view name, bool value) {
  auto xname = to_xchar(name);
  long flag = value ? 1 : 0;
  checked([&] { clputb_(xname.data(), &flag); });
}

void command(std::string_view cmd) {
  auto xcmd = to_xchar(cmd);
  checked([&] { clcmdw_(xcmd.data()); });
}

void post(std::string_view cmd) {
  auto xcmd = to_xchar(cmd);
  checked([&] { clcmd_(xcmd.data()); });
}

}  // namespace iraf::cl
