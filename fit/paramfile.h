// The parameter file of a fit: line 1 the number of search evaluations, then
// twelve lines of five numbers (value, centre, low, high, step) in the order
// LTOT, BT, RE, E, PHIB, RD, I, PHID, DX, DY, DB, NB. Trailing blank lines are
// ignored; anything else is refused with a message that names the line.
#pragma once

#include <string_view>

#include "engine/paramtable.h"

namespace c2d {

struct ParamFile {
  long nfiltr = 0;
  ParamTable table{};
};

// Reads through IRAF's formatted input, so numbers are converted as IRAF does
// (each read as a double, stored rounded to a real).
ParamFile read_param_file(std::string_view name);

}  // namespace c2d
