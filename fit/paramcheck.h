// Checks of a fit's numbers made before anything is created, so that a value
// which could only fail during the fit (an INDEF, a limit the model cannot
// render, for some seeds only) is refused with a message naming it instead.
#pragma once

#include <optional>
#include <string>

#include "engine/errors.h"
#include "engine/paramtable.h"

namespace c2d {

// A parameter line that a fit cannot use: its number (LTOT = 1 .. NB = 12)
// and why, the reals of the reason kept apart for the task to print them as
// it prints every number.
struct LineFault {
  int line;
  DomainError why;
};

// The first line whose low limit lies above its high limit. Every draw is
// clamped to low and then to high, so such a line could take only its high
// limit and never come back to its start value, where the search may leave
// the chain: the sampler would reject every trial.
std::optional<LineFault> limits_fault(const ParamTable& table);

// The first line, band 1's table before band 2's, with which the model cannot
// be rendered at some value the fit can reach: a line's start value (the
// first evaluation of the search renders it as it is) and every value between
// its limits (every draw is clamped to them; after the search LTOT's high
// limit follows the data, its low limit stays). The model refuses a bulge
// with E >= 1, NB at or below 0.1636 (b_n <= 0) or light LTOT BT <= 0, a disk
// with (1 - BT) LTOT < 0 or no real cos(I)^C_ABS, a flux target of 0 or less,
// and a centre offset beyond 2^31 fine pixels; a bulge or disk counts only
// when some reachable BT and radius draw it (RE or RD of at least 0.2 data
// pixels on the outer or the core mesh). The limits must be in order
// (limits_fault).
std::optional<LineFault> model_fault(const ParamTable& band1, const ParamTable& band2, float c_abs, long osamp);

}  // namespace c2d
