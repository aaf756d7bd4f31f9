// Reals that are numbers. The CL hands a real parameter set to INDEF over as
// 1.6e38 and a value beyond the range of reals (1e39) as an infinite real,
// and IRAF's formatted input reads the word INDEF as 1.6e308; a task that
// went on with any of them would write "INDEF" into a header, overflow
// later, or loop over a meaningless range. Pure C++, inline: every module
// that carries the IRAF layer has its own copy.
#pragma once

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "iraf/error.h"
#include "iraf/xstring.h"

namespace iraf {

// IRAF's INDEF: the real a CL parameter set to INDEF reads as, and the double
// IRAF's formatted input reads for the word INDEF.
inline constexpr float kIndefReal = 1.6e38f;
inline constexpr double kIndefDouble = 1.6e308;

// Why v cannot be one of the task's reals ("is INDEF", "is not a number",
// "is beyond the range of reals"); empty when it can. Nothing is converted
// before the test, so a value that would overflow a real does not trap.
inline std::string real_fault(double v) {
  if (std::isnan(v)) return "is not a number";
  if (v == kIndefDouble) return "is INDEF";
  if (std::fabs(v) > static_cast<double>(std::numeric_limits<float>::max())) return "is beyond the range of reals";
  if (static_cast<float>(v) == kIndefReal) return "is INDEF";
  return {};
}

// Refuses `value` of the CL parameter `name` unless it is a finite real that
// is not INDEF: "ccdgain is INDEF: give a number".
inline void require_real(std::string_view name, float value) {
  const std::string fault = real_fault(value);
  if (!fault.empty()) throw Error(kTaskError, std::string(name) + " " + fault + ": give a number");
}

// The number a FITS header card's value field holds (" 1.5E3 / comment",
// "1D5", "-7"), or nothing when it holds no number (a string, even '1.5', a
// logical, a complex pair, other text). FITS writes exponents with E or D. A
// number of 1e308 or more in size is infinite: strtod's overflow would trap
// under a task's traps, inside the C library, and end the process.
inline std::optional<double> fits_real(std::string_view field) {
  field = trimmed(field.substr(0, field.find('/')));
  std::string text(field.starts_with('+') ? field.substr(1) : field);
  std::size_t i = text.starts_with('-') ? 1 : 0;
  std::string mantissa;  // its digits, the point left out
  const auto digits = [&] {
    const std::size_t from = i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
    return text.substr(from, i - from);
  };
  mantissa = digits();
  const auto whole_digits = static_cast<long>(mantissa.size());
  if (i < text.size() && text[i] == '.') {
    ++i;
    mantissa += digits();
  }
  if (mantissa.empty()) return std::nullopt;
  long exponent = 0;
  if (i < text.size() && std::string_view("EeDd").find(text[i]) != std::string_view::npos) {
    text[i++] = 'E';
    const bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::string power = digits();
    if (power.empty()) return std::nullopt;
    constexpr std::size_t kLongest = 6;  // beyond any double's exponent
    exponent = power.size() > kLongest ? 999999 : std::stol(power);
    if (negative) exponent = -exponent;
  }
  if (i != text.size()) return std::nullopt;
  const std::size_t leading = mantissa.find_first_not_of('0');
  if (leading == std::string::npos) return 0.0;
  constexpr long kLargestPower = 308;
  if (whole_digits - 1 - static_cast<long>(leading) + exponent >= kLargestPower) {
    return text.starts_with('-') ? -HUGE_VAL : HUGE_VAL;
  }
  return std::strtod(text.c_str(), nullptr);
}

}  // namespace iraf
