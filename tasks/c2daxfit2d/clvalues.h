// The real CL parameters of a fit. Each must be a number: the CL hands INDEF
// over as 1.6e38 and a value beyond the range of reals (1e39) as an infinite
// real, and the fit would go on with either (a header card "C_ABS = INDEF",
// a meaningless gain, an overflow after the log exists).
#pragma once

#include <string_view>

namespace c2d {

// Refuses `value` of the CL parameter `name` unless it is a finite real that
// is not INDEF, naming the parameter.
void require_real(std::string_view name, float value);

// Reads the real CL parameter `name` and refuses it as require_real does.
float real_param(std::string_view name);

}  // namespace c2d
