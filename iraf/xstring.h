// IRAF strings are 0-terminated arrays of 16-bit chars (XCHAR).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace iraf {

// An XCHAR copy of `s`, terminated; `capacity` reserves room for IRAF to
// write up to that many characters into it.
std::vector<short> to_xchar(std::string_view s, std::size_t capacity = 0);
std::string from_xchar(const short* x);

}  // namespace iraf
