// IRAF strings are 0-terminated arrays of 16-bit chars (XCHAR).
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace iraf {

// An XCHAR copy of `s`, terminated; `capacity` reserves room for IRAF to
// write up to that many characters into it.
std::vector<short> to_xchar(std::string_view s, std::size_t capacity = 0);
std::string from_xchar(const short* x);

// `s` without its leading and trailing blanks.
inline std::string_view trimmed(std::string_view s) {
  s.remove_prefix(std::min(s.find_first_not_of(' '), s.size()));
  s.remove_suffix(s.size() - std::min(s.find_last_not_of(' ') + 1, s.size()));
  return s;
}

}  // namespace iraf
