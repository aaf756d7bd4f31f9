// One argument of IRAF's formatted output (iraf/printf.h): a real (pargr), a
// double (pargd), an integer (pargi) or a string (pargstr). A type alone,
// with nothing to link, so code that composes lines without IRAF (the fit
// log's LogSink, fit/fitlog.h) names it too.
#pragma once

#include <string_view>
#include <variant>

namespace iraf {

using FormatArg = std::variant<float, double, long, std::string_view>;

}  // namespace iraf
