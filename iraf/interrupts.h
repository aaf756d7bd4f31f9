// IRAF's intr_disable and intr_enable: while an InterruptsOff lives, an
// interrupt or SIGTERM is ignored (lost, not held back), as IRAF ignores
// them while it creates or renames an image's files. Steps that must run to
// their end once begun (the renames of a commit) run so: an interrupt there
// would leave a part of a set in place. They nest: the signals come back
// when the outermost goes.
#pragma once

namespace iraf {

class InterruptsOff {
 public:
  InterruptsOff();
  ~InterruptsOff();
  InterruptsOff(const InterruptsOff&) = delete;
  InterruptsOff& operator=(const InterruptsOff&) = delete;
};

}  // namespace iraf
