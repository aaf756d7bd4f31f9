#include "iraf/inplace.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

#include "iraf/error.h"
#include "iraf/filename.h"
#include "iraf/imagecheck.h"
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
std::string update_directory(std::string_view name) {
  std::vector<std::string> files;
  {
    const Image image = Image::open(name);
    files = image.files();
  }
  return host_file(name, files.front()).parent_path().string() + "/";
}

}  // namespace

UpdateLock::UpdateLock(std::string_view name) : lock_({update_directory(name)}) {}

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

Image ImageUpdate::open_copy(const Plan& p) {
  if (p.old_pixels.empty()) {
    copy_file(p.file, p.copy);
  } else {
    const Image source = Image::open(p.image);
    Image::copy_of(p.copy, source).close();
  }
  return Image::open_read_write(p.copy + p.suffix);
}

ImageUpdate::ImageUpdate(std::string_view name, std::span<const InputFiles> inputs)
    : ImageUpdate(plan(name, inputs)) {}

ImageUpdate::ImageUpdate(const Plan& p)
    : pending_(PendingOutput::Kind::kImageUpdate, p.copy, p.file),
      copy_(open_copy(p)),
      image_name_(p.image + p.suffix),
      old_pixels_(p.old_pixels) {}

void ImageUpdate::commit() {
  copy_.close(image_name_);
  pending_.commit();
  if (old_pixels_.empty()) return;
  // The image's header now names the copy's pixel file: its own goes, and
  // so does the link "..<copy>" that IRAF keeps beside a header it wrote. A
  // SIGKILL right before leaves them unused, never the image broken.
  const std::filesystem::path header = os_path(pending_.temp());
  std::error_code ignored;
  std::filesystem::remove(old_pixels_, ignored);
  std::filesystem::remove(header.parent_path() / (".." + header.filename().string()), ignored);
}

}  // namespace iraf
