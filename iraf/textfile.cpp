#include "iraf/textfile.h"

#include <utility>
#include <vector>

#include "iraf/error.h"
#include "iraf/vos.h"
#include "iraf/xstring.h"

namespace iraf {
namespace {

long open_text(std::string_view name, long mode) {
  auto xname = to_xchar(name);
  long type = kTextFile;
  return checked([&] { return xfopen_(xname.data(), &mode, &type); });
}

// The number of fields converted so far on the scanned line (IRAF's nscan).
long fields_scanned() { return nscan_(); }

// F_CANCEL of lib/fset.h: drops the file's buffered data.
constexpr long kCancel = 8;

// Closes the file. IRAF flushes it first, and when that fails (a full disk)
// it keeps the file open, and deletes it by its name when the task ends,
// long after a log has been renamed: the data it could not write go, and
// the file closes. Fails with the error of the first close.
void close_text(long fd) {
  try {
    checked([&] { xfcloe_(&fd); });
  } catch (const Error&) {
    long cancel = kCancel, yes = 1;
    try {
      checked([&] {
        fseti_(&fd, &cancel, &yes);
        xfcloe_(&fd);
      });
    } catch (const Error&) {
      // The first error is the one the user sees.
    }
    throw;
  }
}

}  // namespace

TextFile TextFile::create(std::string_view name) {
  return TextFile(open_text(name, kNewFile));
}

TextFile TextFile::open(std::string_view name) {
  return TextFile(open_text(name, kReadOnly));
}

TextFile TextFile::append(std::string_view name) {
  return TextFile(open_text(name, kAppend));
}

TextFile::TextFile(TextFile&& other) noexcept : fd_(std::exchange(other.fd_, 0)) {}

TextFile::~TextFile() { release(); }

void TextFile::release() noexcept {
  if (fd_ == 0) return;
  try {
    close_text(std::exchange(fd_, 0));
  } catch (const Error&) {
    // Already failing: the first error is the one the user sees.
  }
}

bool TextFile::scan() {
  return checked([&] { return xfscan_(&fd_); }) != kEof;
}

std::optional<double> TextFile::next_double() {
  long before = fields_scanned();
  double value = 0.0;
  checked([&] { gargd_(&value); });
  if (fields_scanned() == before) return std::nullopt;
  return value;
}

// IRAF's scan reads a line up to its LF, so a file with CR LF line ends
// leaves the CR as a word of its own after the last field: no field.
bool TextFile::has_more() {
  std::vector<short> word(1024, 0);
  long maxch = 1023;
  checked([&] { gargwd_(word.data(), &maxch); });
  const bool carriage_return = word[0] == '\r' && word[1] == 0;
  return word[0] != 0 && !carriage_return;
}

void TextFile::close() { close_text(std::exchange(fd_, 0)); }

}  // namespace iraf
