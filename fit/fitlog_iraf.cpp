// The fit log on an IRAF text file, and WRITEG.
#include "fit/fitlog_iraf.h"

#include <algorithm>

#include "iraf/printf.h"

namespace c2d {

void IrafLog::line(std::string_view format, std::initializer_list<iraf::FormatArg> args) {
  iraf::fprint(fd_, format, args);
  iraf::flush(fd_);
}

}  // namespace c2d

// WRITEG -- write the first two lines of a log record.
extern "C" long writeg_(long* fd, float* table, long* counter, long* accepted, float* like,
                        short* letter) {
  c2d::ParamTable t{};
  std::copy_n(table, t.size(), t.begin());
  c2d::IrafLog log(*fd);
  c2d::write_record_head(log, t, *counter, *accepted, *like,
                         static_cast<c2d::Record>(static_cast<char>(letter[0])));
  return 0;
}
