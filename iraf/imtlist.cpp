#include "iraf/imtlist.h"

#include <fstream>
#include <string>

#include "iraf/error.h"
#include "iraf/filename.h"
#include "iraf/image.h"
#include "iraf/imagesyntax.h"
#include "iraf/names.h"
#include "iraf/vos.h"
#include "iraf/xstring.h"

namespace iraf {
namespace {

[[noreturn]] void refuse(std::string_view param, std::string_view entry, std::string_view why,
                         long code = kTaskError) {
  throw Error(code, std::string(param) + ": " + std::string(entry) + ": " + std::string(why));
}

// `call`, whose IRAF error is raised again naming the parameter and the entry.
template <class F>
auto naming(std::string_view param, std::string_view entry, F&& call) {
  try {
    return call();
  } catch (const Error& e) {
    refuse(param, entry, e.what(), e.code());
  }
}

// The names IRAF's expansion gives for one entry. Fails with IRAF's error.
std::vector<std::string> expand_entry(std::string_view entry) {
  auto xtempl = to_xchar(entry);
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

// The list files that the lines of the list file `file` name ("@name"). IRAF
// reads a line without its blanks, splits it at its commas, and opens a list
// file named there from the working directory; it reads no deeper.
std::vector<std::string> nested_list_files(const std::string& file) {
  std::vector<std::string> nested;
  std::ifstream in(os_path(file));
  for (std::string line; std::getline(in, line);) {
    std::erase_if(line, [](char c) { return c == ' ' || c == '\t' || c == '\r'; });
    for (const std::string_view entry : entries_of(line)) {
      if (entry.starts_with('@')) nested.emplace_back(entry.substr(1));
    }
  }
  return nested;
}

void require_list_file(std::string_view param, const std::string& file, const std::string& named_as) {
  if (!file_exists(file)) {
    throw Error(kTaskError, std::string(param) + ": there is no list file " + file + " (" + named_as + ")");
  }
}

// The list file of an entry "@name" and those its lines name, each refused
// when it does not exist: IRAF's expansion drops a missing list file of a
// template without a word, so a list would silently lose images.
std::vector<InputFiles> list_files_of(std::string_view param, std::string_view entry) {
  const std::string file(trimmed(entry.substr(1)));
  require_list_file(param, file, std::string(entry));
  std::vector<InputFiles> files{file_input(std::string(param), file)};
  for (const std::string& nested : nested_list_files(file)) {
    require_list_file(param, nested, "@" + nested + " in " + file);
    files.push_back(file_input(std::string(param), nested));
  }
  return files;
}

// IRAF's expansion opens the file of an entry "name[...]" to list its FITS
// extensions, and crashes (segmentation violation) when that file does not
// exist ("new.fits[1]"), or when a section that follows extensions has more
// axes than an extension's image ("mef.fits[1][*,*,*]" of a 2-D extension;
// any section of a unit without pixels, "mef.fits[0][*]"). An image section
// or extension needs the image, so such an entry is refused as IRAF refuses
// a missing image, and the section's axes are checked on the extensions.
void check_plain_entry(std::string_view param, std::string_view entry) {
  const std::string fault = entry_fault(entry);
  if (!fault.empty()) refuse(param, entry, fault);
  const auto bracket = entry.find('[');
  if (bracket == std::string_view::npos) return;
  const std::string_view image = trimmed(entry.substr(0, bracket));
  if (image.find_first_of("*?") == std::string_view::npos && !image_exists(image)) {
    constexpr long kCannotOpenImage = 827;
    refuse(param, entry, "Cannot open image (" + std::string(entry) + ")", kCannotOpenImage);
  }
  const Selection selection = selection_of(entry);
  if (!selection.extensions || selection.section_axes == 0) return;
  for (const std::string& name : naming(param, entry, [&] { return expand_entry(selection.images); })) {
    const Image extension = naming(param, entry, [&] { return Image::open(name); });
    if (extension.axes() < static_cast<long>(selection.section_axes)) {
      refuse(param, entry, "its section has " + std::to_string(selection.section_axes) + " axes, the image " +
                               name + " " + std::to_string(extension.axes()));
    }
  }
}

}  // namespace

ImageList expand_list(std::string_view param, std::string_view templ) {
  ImageList list;
  for (const std::string_view entry : entries_of(templ)) {
    check_name(param, entry);
    if (entry.starts_with('@')) {
      for (InputFiles& file : list_files_of(param, entry)) list.list_files.push_back(std::move(file));
    } else {
      check_plain_entry(param, entry);
    }
    std::vector<std::string> names = naming(param, entry, [&] { return expand_entry(entry); });
    if (names.empty()) refuse(param, entry, "the entry gives no image name");
    for (std::string& name : names) {
      check_name(param, name);
      list.names.push_back(std::move(name));
    }
  }
  return list;
}

}  // namespace iraf
