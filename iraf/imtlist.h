// IRAF image-name templates ("a,b", "@list", "img*.fits").
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace iraf {

// The names of the template, in order. Fails with IRAF's error.
std::vector<std::string> expand_list(std::string_view templ);
// The names of the template that the CL parameter `param` gives, each
// checked with check_name(param) (iraf/names.h). A list file ("@name") that
// does not exist is refused, naming `param` and the file: IRAF's expansion
// drops such an entry without a word, so a list would silently lose images.
std::vector<std::string> expand_list(std::string_view param, std::string_view templ);

}  // namespace iraf
