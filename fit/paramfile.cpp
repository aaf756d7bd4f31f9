#include "fit/paramfile.h"

#include <string>

#include "iraf/error.h"
#include "iraf/textfile.h"

namespace c2d {
namespace {

[[noreturn]] void refuse(std::string_view file, long line, std::string_view why) {
  throw iraf::Error(iraf::kTaskError, "Parameter file " + std::string(file) + " line " +
                                          std::to_string(line) + ": " + std::string(why));
}

}  // namespace

ParamFile read_param_file(std::string_view name) {
  iraf::TextFile file = iraf::TextFile::open(name);
  ParamFile result;
  if (!file.scan()) refuse(name, 1, "empty file, expected the number of search draws");
  auto count = file.next_int();
  if (!count || *count < 1) refuse(name, 1, "expected a number of search draws of at least 1");
  result.nfiltr = *count;

  long line = 1;
  for (int r = 1; r <= kLines; ++r) {
    ++line;
    if (!file.scan()) refuse(name, line, "missing: the file needs twelve parameter lines");
    for (int f = 1; f <= kFields; ++f) {
      auto value = file.next_double();
      if (!value) refuse(name, line, "expected five numbers: value, centre, low, high, step");
      result.table[at(r, f)] = static_cast<float>(*value);
    }
    if (file.has_more()) refuse(name, line, "more than five fields");
  }
  while (file.scan()) {
    ++line;
    if (file.has_more()) refuse(name, line, "text after the twelve parameter lines");
  }
  file.close();
  return result;
}

}  // namespace c2d
