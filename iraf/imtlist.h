// IRAF image-name templates ("a,b", "@list", "img*.fits").
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace iraf {

// The names of the template, in order. Fails with IRAF's error.
std::vector<std::string> expand_list(std::string_view templ);

}  // namespace iraf
