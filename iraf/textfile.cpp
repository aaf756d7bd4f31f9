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
  long fd = std::exchange(fd_, 0);
  try {
    checked([&] { xfcloe_(&fd); });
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

void TextFile::close() {
  long fd = std::exchange(fd_, 0);
  checked([&] { xfcloe_(&fd); });
}

}  // namespace iraf
