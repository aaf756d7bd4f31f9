// The engine's refusals as IRAF errors. The engine prints no number itself:
// the reals of its message are printed here by IRAF's "%g", as every other
// line of the tasks is ("LTOT = 0., BT = 0.5", not "LTOT = 0.000000").
#pragma once

#include "engine/errors.h"
#include "iraf/error.h"
#include "iraf/message.h"

namespace c2d {

inline iraf::Error iraf_error(const DomainError& e) {
  return iraf::Error(e.code(), DomainError::fill(e.format(), e.reals(), iraf::number_text));
}

}  // namespace c2d
