// The fit log on an IRAF text file: each line through IRAF's formatted output,
// then a flush of the file.
#pragma once

#include "fit/fitlog.h"

namespace c2d {

class IrafLog final : public LogSink {
 public:
  // `fd`: an IRAF text file open for writing; the caller closes it.
  explicit IrafLog(long fd) : fd_(fd) {}
  void line(std::string_view format, std::initializer_list<iraf::FormatArg> args) override;

 private:
  long fd_;
};

}  // namespace c2d
