#include "iraf/interrupts.h"

#include "iraf/vos.h"

namespace iraf {

// IRAF counts the calls: signals come back with the outermost intr_enable.
InterruptsOff::InterruptsOff() { intrde_(); }
InterruptsOff::~InterruptsOff() { intree_(); }

}  // namespace iraf
