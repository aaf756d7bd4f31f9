// Values that zaradeva writes into the command lines it sends the CL. The CL
// runs what follows a quote or a ";" as further statements, and a "!" line
// goes through the host shell, so no quoting could satisfy both at once:
// values are checked instead, and a value outside these forms is refused.
#pragma once

#include <string_view>

namespace c2d {

// A name that becomes a word of a CL or host command line ("gali", "imdel",
// "delete", "!sex"): not empty, only A-Z a-z 0-9 _ . / + -, and not starting
// with "-", which the extractor would take for an option. So no blank, quote,
// ";", "$", ",", "@", wildcard or image section.
bool is_command_word(std::string_view s);

// A value the CL receives as a quoted string (a parameter set with clpstr_):
// printable ASCII without '"', which would end the string and run the rest,
// and without '\', whose escapes the CL reads.
bool is_quotable(std::string_view s);

}  // namespace c2d
