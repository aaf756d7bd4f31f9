/*
 * Converts byte strings to and from IRAF's zero-terminated 16-bit character arrays, one element
 * per byte.
 */
#include "iraf/xstring.h"

#include <algorithm>

namespace iraf {

std::vector<short> to_xchar(std::string_view s, std::size_t capacity) {
  // For "ab" with capacity 5 this makes six zeros and writes 'a', 'b' over the first two; casting
  // through unsigned char keeps bytes above 127 positive.
  std::vector<short> x(std::max(s.size(), capacity) + 1, 0);
  std::transform(s.begin(), s.end(), x.begin(),
                 [](char c) { return static_cast<short>(static_cast<unsigned char>(c)); });
  return x;
}

std::string from_xchar(const short* x) {
  std::string s;
  for (; *x != 0; ++x) s.push_back(static_cast<char>(*x));
  return s;
}

}  // namespace iraf
