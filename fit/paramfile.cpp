#include "fit/paramfile.h"

#include <cmath>
#include <optional>
#include <string>

#include "fit/paramcheck.h"
#include "iraf/clpar.h"
#include "iraf/error.h"
#include "iraf/message.h"
#include "iraf/realvalue.h"
#include "iraf/textfile.h"

namespace c2d {
namespace {

// Indexed by field number minus one in the read loop, so the order must match value, centre, low,
// high, step.
constexpr const char* kFieldName[kFields] = {"value", "centre", "low", "high", "step"};

[[noreturn]] void refuse(std::string_view file, long line, std::string_view why) {
  throw iraf::Error(iraf::kTaskError, "Parameter file " + std::string(file) + " line " +
                                          std::to_string(line) + ": " + std::string(why));
}

// A count as the file may hold it: "INDEF", "99999999999", "3.7".
std::string count_text(double count) {
  if (count == iraf::kIndefDouble) return "INDEF";
  constexpr double kExact = 1e15;  // whole numbers print exactly up to here
  // 99999999999 is whole and below 1e15, so it prints as exact digits rather than a rounded real.
  // 3.7 is not whole and goes through number_text.
  if (std::trunc(count) == count && std::fabs(count) < kExact) return std::to_string(static_cast<long>(count));
  return iraf::number_text(static_cast<float>(count));
}

// Table line r is line r + 1 of the file.
long file_line(int r) { return r + 1; }

}  // namespace

void refuse_line(std::string_view file, const LineFault& fault) {
  // The reals are filled in through number_text, so they print like the file's other numbers.
  const std::string why = DomainError::fill(fault.why.format(), fault.why.reals(), iraf::number_text);
  // fault.line is a table line from 1 to 12, so it indexes kLineKeyword from 0 and maps to file
  // line r + 1.
  refuse(file, file_line(fault.line), std::string(kLineKeyword[fault.line - 1]) + ": " + why);
}

ParamFile read_param_file(std::string_view name) {
  iraf::TextFile file = iraf::TextFile::open(name);
  ParamFile result;
  if (!file.scan()) refuse(name, 1, "empty file, expected the number of search draws");
  // Read as a double: IRAF's integer conversion takes 3.7 for 3 and wraps a
  // count beyond 32 bits.
  const std::optional<double> count = file.next_double();
  if (!count) refuse(name, 1, "expected the number of search draws");
  // The negated form also refuses NaN. The range test comes before the cast to long below, so that
  // cast cannot overflow.
  if (!(*count >= 1.0 && *count <= static_cast<double>(iraf::cl::kMaxInteger) && std::trunc(*count) == *count)) {
    refuse(name, 1, "the number of search draws must be a whole number from 1 to " +
                        std::to_string(iraf::cl::kMaxInteger) + ", not " + count_text(*count));
  }
  result.nfiltr = static_cast<long>(*count);

  // Counts file lines. Table line r ends on file line r + 1, matching file_line.
  long line = 1;
  for (int r = 1; r <= kLines; ++r) {
    ++line;
    if (!file.scan()) refuse(name, line, "missing: the file needs twelve parameter lines");
    for (int f = 1; f <= kFields; ++f) {
      auto value = file.next_double();
      if (!value) refuse(name, line, "expected five numbers: value, centre, low, high, step");
      const std::string fault = iraf::real_fault(*value);
      // real_fault is non-empty for INDEF or a value beyond the reals, and is tested before the
      // cast to float.
      if (!fault.empty()) refuse(name, line, std::string("the ") + kFieldName[f - 1] + " field " + fault);
      result.table[at(r, f)] = static_cast<float>(*value);
    }
    if (file.has_more()) refuse(name, line, "more than five fields");
  }
  // Runs after all twelve lines, so a limits fault is reported before any trailing text.
  if (auto fault = limits_fault(result.table)) refuse_line(name, *fault);
  while (file.scan()) {
    ++line;
    // Only lines with no field after the table are let through.
    if (file.has_more()) refuse(name, line, "text after the twelve parameter lines");
  }
  file.close();
  return result;
}

}  // namespace c2d
