#include "iraf/inplace.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

#include "iraf/error.h"
#include "iraf/filename.h"
#include "iraf/names.h"
#include "iraf/tempnames.h"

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

}  // namespace

ImageUpdate::Plan ImageUpdate::plan(std::string_view name, std::string_view tag) {
  Image image = Image::open(name);
  const std::vector<std::string> files = image.files();
  image.close();
  if (files.size() != 1) {
    refuse(name, "its header and pixels are two files (" + files[0] + ", " + files[1] +
                     "), which cannot be replaced in one step: convert it to a FITS image");
  }
  std::error_code error;
  const std::filesystem::path file = std::filesystem::canonical(os_path(files[0]), error);
  if (error) refuse(name, error.message());
  if (::access(file.c_str(), W_OK) != 0) refuse(name, file.string() + " is not writable");
  remove_stale_temps(file.parent_path().string() + "/");
  const auto bracket = name.find('[');
  Plan p{file.string(), temp_image_name(file.string(), tag),
         bracket == std::string_view::npos ? std::string() : std::string(name.substr(bracket))};
  // The copy is named by its host path, which IRAF would shorten past kMaxName.
  if (p.copy.size() + p.suffix.size() > kMaxName) refuse(name, "the path of its copy is too long: " + p.copy);
  return p;
}

Image ImageUpdate::open_copy(const Plan& p) {
  copy_file(p.file, p.copy);
  return Image::open_read_write(p.copy + p.suffix);
}

ImageUpdate::ImageUpdate(std::string_view name, std::string_view tag) : ImageUpdate(plan(name, tag)) {}

ImageUpdate::ImageUpdate(const Plan& p)
    : pending_(PendingOutput::Kind::kImageUpdate, p.copy, p.file, PendingOutput::OnError::kRemove),
      copy_(open_copy(p)) {}

void ImageUpdate::commit() {
  copy_.close();
  pending_.commit();
}

}  // namespace iraf
