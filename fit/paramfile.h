// The parameter file of a fit: line 1 the number of search evaluations, then
// twelve lines of five numbers (value, centre, low, high, step) in the order
// LTOT, BT, RE, E, PHIB, RD, I, PHID, DX, DY, DB, NB. Trailing blank lines are
// ignored, and so is the CR of a CR LF line end; anything else is refused with
// a message that names the line.
#pragma once

#include <string_view>

#include "engine/paramtable.h"
#include "fit/paramcheck.h"

namespace c2d {

struct ParamFile {
  long nfiltr = 0;
  ParamTable table{};
};

// Reads through IRAF's formatted input, so numbers are converted as IRAF does
// (each read as a double, stored rounded to a real). A number that is INDEF
// or beyond the range of reals, and a line whose limits are out of order
// (fit/paramcheck.h), are refused.
ParamFile read_param_file(std::string_view name);

// Refuses the file `name` for the fault of one of its parameter lines, naming
// the line of the file and its keyword.
[[noreturn]] void refuse_line(std::string_view name, const LineFault& fault);

}  // namespace c2d
