// SYSRUK -- the task table of x_c2dtools, the package's companion tasks:
// IRAF's main calls it for every command line of the CL. One line per task.

#include "iraf/task.h"
#include "tasks/gali.h"
#include "tasks/procedures.h"

namespace {

constexpr iraf::Task kTasks[] = {
    {"dude", iraf::procedure<tgbkg_>},
    {"gchisqred", iraf::procedure<tgred2_>},
    {"vadevuv", iraf::procedure<tdqfcb_>},
    {"vevevez", iraf::procedure<tgbadx_>},
    {"zaradeva", iraf::procedure<tgselc_>},
    {"gali", c2d::gali},
};

}  // namespace

extern "C" long sysruk_(short* task, short* cmd, long* argoff, long* interact) {
  return iraf::dispatch(task, cmd, argoff, interact, kTasks);
}
