#include "iraf/clpar.h"

#include <vector>

#include "iraf/error.h"
#include "iraf/realvalue.h"
#include "iraf/vos.h"
#include "iraf/xstring.h"

namespace iraf::cl {

std::string get_string(std::string_view name) {
  auto xname = to_xchar(name);
  std::vector<short> value(1024, 0);
  long maxch = 1023;
  checked([&] { clgstr_(xname.data(), value.data(), &maxch); });
  return from_xchar(value.data());
}

long get_int(std::string_view name) {
  auto xname = to_xchar(name);
  return checked([&] { return clgeti_(xname.data()); });
}

long get_long(std::string_view name) {
  auto xname = to_xchar(name);
  return checked([&] { return clgetl_(xname.data()); });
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
