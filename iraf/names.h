// Names of images and files handed to IRAF.
#pragma once

#include <cstddef>
#include <string_view>

namespace iraf {

// Longest image or file name we hand to IRAF. IRAF keeps an image's name in a
// header field of 128 characters and silently shortens long file names (a
// 200-character log name became a 131-character file); longer names created
// files under other names or crashed IRAF's image code.
constexpr std::size_t kMaxName = 127;

// Refuses a name longer than kMaxName with an error naming `what` (the
// parameter that gave it).
void check_name(std::string_view what, std::string_view name);

}  // namespace iraf
