// IRAF's Fortran-callable interface (the VOS prototypes of iraf-dev) and the
// Mem common (iraf/mem.h). iraf/ includes this header, and so do the
// *_iraf.cpp adapters that call an IRAF routine themselves.
#pragma once

#include "iraf/mem.h"

extern "C" {
#include "f2c.h"
#undef abs
#undef min
#undef max
#undef dabs
#undef dmin
#undef dmax
#undef bit_test
#undef bit_clear
#undef bit_set
#include IRAF_VOSPROTO
// onerror(proc): posts `proc` (its address, as Fortran passes an external) to
// be called with the task's exit status when the running task ends, also by
// IRAF's error recovery; the list is cleared after every task. Not in vosproto.h.
integer onerrr_(integer* proc);
}

namespace iraf {

// Constants of hlib/iraf.h.
constexpr long kReadOnly = 1;
constexpr long kReadWrite = 2;
constexpr long kAppend = 4;
constexpr long kNewFile = 5;
constexpr long kNewCopy = 7;
constexpr long kTextFile = 11;
constexpr long kEof = -2;
// Pixel types: TY_SHORT, TY_INT, TY_LONG, TY_REAL, TY_DOUBLE, TY_COMPLEX.
constexpr long kTyShort = 3;
constexpr long kTyInt = 4;
constexpr long kTyLong = 5;
constexpr long kTyReal = 6;
constexpr long kTyDouble = 7;
constexpr long kTyComplex = 8;

}  // namespace iraf
