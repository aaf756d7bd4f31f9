#include "iraf/imtlist.h"

#include <algorithm>

#include "iraf/error.h"
#include "iraf/filename.h"
#include "iraf/image.h"
#include "iraf/names.h"
#include "iraf/vos.h"
#include "iraf/xstring.h"

namespace iraf {
namespace {

constexpr long kCannotOpenImage = 827;

// The entries of a template, split at its commas outside brackets, blanks
// around them removed.
std::vector<std::string_view> entries_of(std::string_view templ) {
  std::vector<std::string_view> entries;
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= templ.size(); ++i) {
    const char c = i < templ.size() ? templ[i] : ',';
    if (c == '[') ++depth;
    if (c == ']') --depth;
    if (c != ',' || depth > 0) continue;
    entries.push_back(trimmed(templ.substr(start, i - start)));
    start = i + 1;
  }
  return entries;
}

// IRAF's expansion opens the file of an entry "name[...]" to list its FITS
// extensions, and crashes (segmentation violation) when that file does not
// exist ("new.fits[1]"). An image section or extension needs the image, so
// such an entry is refused as IRAF refuses a missing image.
void check_bracketed_entries(std::string_view templ) {
  for (const std::string_view entry : entries_of(templ)) {
    const auto bracket = entry.find('[');
    if (bracket == std::string_view::npos || entry.starts_with('@')) continue;
    const std::string_view image = trimmed(entry.substr(0, bracket));
    if (image.find_first_of("*?") != std::string_view::npos) continue;
    if (!image_exists(image)) {
      throw Error(kCannotOpenImage, "Cannot open image (" + std::string(entry) + ")");
    }
  }
}

}  // namespace

std::vector<std::string> expand_list(std::string_view templ) {
  check_bracketed_entries(templ);
  auto xtempl = to_xchar(templ);
  long list = checked([&] { return imtopn_(xtempl.data()); });
  std::vector<std::string> names;
  std::vector<short> name(1024, 0);
  long maxch = 1023;
  try {
    while (checked([&] { return imtgem_(&list, name.data(), &maxch); }) != kEof) {
      names.push_back(from_xchar(name.data()));
    }
  } catch (const Error&) {
    imtcle_(&list);
    throw;
  }
  checked([&] { imtcle_(&list); });
  return names;
}

std::vector<std::string> expand_list(std::string_view param, std::string_view templ) {
  for (const std::string_view entry : entries_of(templ)) {
    if (!entry.starts_with('@')) continue;
    const std::string_view list = entry.substr(1);
    if (!file_exists(list)) {
      throw Error(kTaskError, std::string(param) + ": there is no list file " + std::string(list) + " (" +
                                  std::string(entry) + ")");
    }
  }
  std::vector<std::string> names = expand_list(templ);
  for (const std::string& name : names) check_name(param, name);
  return names;
}

}  // namespace iraf
