#include "iraf/inplace.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "iraf/error.h"
#include "iraf/filename.h"
#include "iraf/imagecheck.h"
#include "iraf/interrupts.h"
#include "iraf/names.h"
#include "iraf/tempnames.h"
#include "iraf/vos.h"

namespace iraf {
namespace {

[[noreturn]] void refuse(std::string_view name, const std::string& why) {
  throw Error(kTaskError, "Cannot update " + std::string(name) + ": " + why);
}

// A copy of `from` as `to` with its owner and permissions, as far as this
// process may give them.
void copy_file(const std::string& from, const std::string& to) {
  std::error_code error;
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
  struct stat status {};
  if (!error && ::stat(from.c_str(), &status) == 0) {
    if (::chown(to.c_str(), status.st_uid, status.st_gid) != 0) {
      // Not ours to give (an unprivileged process): the copy stays this process's.
    }
    if (::chmod(to.c_str(), status.st_mode & 07777) != 0) error.assign(errno, std::generic_category());
  }
  if (error) throw Error(kTaskError, "Cannot copy " + from + " to " + to + ": " + error.message());
}

// The host file of an IRAF file name, symbolic links followed.
std::filesystem::path host_file(std::string_view name, const std::string& file) {
  std::error_code error;
  std::filesystem::path path = std::filesystem::canonical(os_path(file), error);
  if (error) refuse(name, file + ": " + error.message());
  if (::access(path.c_str(), W_OK) != 0) refuse(name, path.string() + " is not writable");
  return path;
}

// The directory of an image's host file, symbolic links followed.
std::string update_directory(const Image& image) {
  return host_file(image.name(), image.files().front()).parent_path().string() + "/";
}

// A pixel file: IRAF's name of it, as a header holds it (Image::pixel_file),
// and its host file.
struct PixelFile {
  std::string field;
  std::string path;
};

// The names IRAF gives the pixel file of a new image <root>: <root>, then
// <root>aa, <root>ab ... <root>zz while the one before is taken.
constexpr int kPixelNames = 1 + 26 * 26;
std::string pixel_name(const std::string& root, int n) {
  if (n == 0) return root;
  return root + static_cast<char>('a' + (n - 1) / 26) + static_cast<char>('a' + (n - 1) % 26);
}

// Links the pixel file `temp` of the copy of the image `name` under the
// first free name of the image's own in its directory, `root` and a suffix
// (pixel_name). A hard link fails rather than replace a file, so no file of
// another image is ever taken.
PixelFile link_own_name(const PixelFile& temp, const std::string& root, std::string_view name) {
  const std::string extension = "." + std::string(extension_of(temp.field));
  const std::filesystem::path directory = std::filesystem::path(temp.path).parent_path();
  for (int n = 0; n < kPixelNames; ++n) {
    const std::string file = pixel_name(root, n) + extension;
    PixelFile own{std::string(directory_of(temp.field)) + file, (directory / file).string()};
    if (own.field.size() > kMaxPixelFile) refuse(name, "the name of its pixel file is too long: " + own.field);
    if (::link(temp.path.c_str(), own.path.c_str()) == 0) return own;
    if (errno != EEXIST) refuse(name, "cannot name its pixel file " + own.path + ": " + std::strerror(errno));
  }
  refuse(name, "no free name for its pixel file in " + directory.string());
}

// Gives the pixel file `temp` of the listed copy `copy`, which IRAF named
// after the copy (iraf/tempnames.h), a name of the image's own: linked
// under it, named in the copy's header ("i_pixfile", IRAF's standard
// keyword), and unlinked from the temporary name. The copy's header always
// names a pixel file that exists, so the clean-up of a copy that SIGKILL
// left (iraf/tempnames.h) removes the one it names, never another's;
// SIGKILL between two steps may leave the other name, unused.
void own_pixel_file(const PendingOutput& copy, const PixelFile& temp) {
  const std::string& image = copy.final_name();
  const PixelFile own = link_own_name(temp, std::filesystem::path(image).stem().string(), image);
  try {
    Image header = Image::open_read_write(copy.temp());
    header.put_string("i_pixfile", own.field);
    header.close();
  } catch (const Error&) {
    ::unlink(own.path.c_str());
    throw;
  }
  ::unlink(temp.path.c_str());
}

}  // namespace

UpdateLock::UpdateLock(const Image& image) : lock_({update_directory(image)}) {}

ImageUpdate::Plan ImageUpdate::plan(std::string_view name, std::span<const InputFiles> inputs) {
  const auto bracket = name.find('[');
  Plan p;
  p.image = std::string(name.substr(0, bracket));
  p.suffix = bracket == std::string_view::npos ? std::string() : std::string(name.substr(bracket));
  Image image = Image::open(name);
  const std::vector<std::string> files = image.files();
  if (files.size() > 1) {
    // Header and pixels in two files (.imh): the copy is a new image of
    // its own, whose header then replaces the image's.
    const Image whole = Image::open(p.image);
    if (!is_frame(whole) || whole.pixel_type() == kTyComplex) {
      refuse(name, "an image in two files (" + files[0] + ", " + files[1] +
                       ") is updated as a copy of one 2-D frame of real or integer pixels");
    }
    p.old_pixels = host_file(name, files[1]).string();
  }
  image.close();
  const std::filesystem::path file = host_file(name, files[0]);
  p.file = file.string();
  p.copy = temp_image_name(p.file, tags::kUpdate);
  // The copy is named by its host path, which IRAF would shorten past kMaxName.
  if (p.copy.size() + p.suffix.size() > kMaxName) refuse(name, "the path of its copy is too long: " + p.copy);
  remove_stale_temps(file.parent_path().string() + "/", inputs);
  return p;
}

// The copy, listed as a temporary. A host file is listed, then copied. An
// image in two files is made by IRAF as a new image, which IRAF itself
// deletes, pixel file and all, when an interrupt ends the task while it is
// mapped (the listing's clean-up would have removed its header first, and
// IRAF then fails on the file it cannot find); it is listed with its pixel
// file as it is unmapped, with interrupts off.
PendingOutput ImageUpdate::make_copy(const Plan& p) {
  using enum PendingOutput::Kind;
  if (p.old_pixels.empty()) {
    PendingOutput pending(kImageUpdate, p.copy, p.file);
    copy_file(p.file, p.copy);
    return pending;
  }
  Image copy = Image::copy_of(p.copy, Image::open(p.image));
  const std::string pixels = host_file(p.image, copy.files()[1]).string();
  const InterruptsOff off;
  PendingOutput pending(kImageUpdate, p.copy, p.file, pixels);
  copy.close();
  return pending;
}

ImageUpdate::ImageUpdate(std::string_view name, std::span<const InputFiles> inputs)
    : ImageUpdate(plan(name, inputs)) {}

ImageUpdate::ImageUpdate(const Plan& p)
    : pending_(make_copy(p)),
      copy_(Image::open_read_write(p.copy + p.suffix)),
      image_name_(p.image + p.suffix),
      old_pixels_(p.old_pixels) {}

void ImageUpdate::commit() {
  if (old_pixels_.empty()) {
    copy_.close(image_name_);
    pending_.commit();
    return;
  }
  const PixelFile pixels{copy_.pixel_file(), host_file(pending_.final_name(), copy_.files()[1]).string()};
  copy_.close(image_name_);
  // The steps that follow run to their end, as IRAF's rename of an image does.
  const InterruptsOff off;
  own_pixel_file(pending_, pixels);
  pending_.commit();
  // The image's header now names the copy's pixel file: its own goes, and
  // so does the link "..<copy>" that IRAF keeps beside a header it wrote. A
  // SIGKILL right before leaves them unused, never the image broken.
  const std::filesystem::path header = os_path(pending_.temp());
  std::error_code ignored;
  std::filesystem::remove(old_pixels_, ignored);
  std::filesystem::remove(header.parent_path() / (".." + header.filename().string()), ignored);
}

}  // namespace iraf
