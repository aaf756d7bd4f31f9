// A task table as IRAF's own generated ones are: it calls a companion task's
// procedure by name, with no error handler posted and no traps set, so the
// procedure's own boundary must release what it holds and raise the error.
#include <string>

extern "C" long tdqfcb_();

extern "C" long sysruk_(short* task, short* /*cmd*/, long* /*argoff*/, long* /*interact*/) {
  std::string name;
  for (; *task != 0; ++task) name.push_back(static_cast<char>(*task));
  if (name != "vadevuv") return -1;
  tdqfcb_();
  return 0;
}
