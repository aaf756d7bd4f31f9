// Numbers in the tasks' error messages, in their shortest form ("0.5", "8").
#pragma once

#include <sstream>
#include <string>

namespace c2d {
namespace {

inline std::string number_text(float v) {
  std::ostringstream s;
  s << v;
  return s.str();
}

}  // namespace
}  // namespace c2d
