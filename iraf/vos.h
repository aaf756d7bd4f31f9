// IRAF's Fortran-callable interface (the VOS prototypes of iraf-dev) and the
// Mem common. Only iraf/ includes this header.
#pragma once

#include <cstdint>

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
extern char mem_[];  // IRAF's Mem common: every buffer pointer indexes it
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

// Element 1 of Mem_T[p]. The byte address is mem_ + (p-1)*sizeof(T); the
// arithmetic is done on integers so that GCC sees no out-of-bounds subscript.
template <class T>
T* mem_at(long p) {
  return reinterpret_cast<T*>(reinterpret_cast<std::uintptr_t>(mem_) +
                              (p - 1) * static_cast<long>(sizeof(T)));
}

}  // namespace iraf
