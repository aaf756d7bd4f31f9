#include "iraf/placement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "iraf/error.h"
#include "iraf/filename.h"
#include "iraf/image.h"
#include "iraf/ondisk.h"
#include "iraf/outputnames.h"

namespace iraf {
namespace {

[[noreturn]] void fail(const std::string& from, const std::string& to) {
  const std::string why = std::strerror(errno);
  throw Error(kTaskError, "Cannot rename " + from + " to " + to + ": " + why);
}

[[noreturn]] void taken(const std::string& to) {
  throw Error(kTaskError, to + " appeared while this call ran (another call's output?)");
}

bool exists(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

// `from` takes the name `to`, which no file may hold: a file that took it a
// moment ago, whoever made it, makes this fail. Where the file system has
// no hard links, renameat2's no-replace flag does the same; where it has
// neither, the directory lock keeps the package's own calls apart.
void move_to_free_name(const std::string& from, const std::string& to) {
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return;
  }
  if (errno == EEXIST) taken(to);
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
  if (errno == EEXIST) taken(to);
  if (errno != EINVAL && errno != ENOSYS) fail(from, to);
  if (exists(to)) taken(to);
  if (std::rename(from.c_str(), to.c_str()) != 0) fail(from, to);
}

// `from` replaces the file `to`, which stays reachable under `backup` until
// the commit ends (no backup where the file system has no hard links).
std::string replace(const std::string& from, const std::string& to) {
  std::string backup = backup_name(from);
  ::unlink(backup.c_str());
  if (::link(to.c_str(), backup.c_str()) != 0) backup.clear();
  if (std::rename(from.c_str(), to.c_str()) != 0) {
    const int error = errno;
    if (!backup.empty()) ::unlink(backup.c_str());
    errno = error;
    fail(from, to);
  }
  return backup;
}

// Whether the output may replace a file of its final name.
bool replaces(const PendingOutput& output) {
  switch (output.kind()) {
    case PendingOutput::Kind::kImageUpdate:
      return true;
    case PendingOutput::Kind::kImage:
    case PendingOutput::Kind::kTextFile:
      break;
  }
  return output.replace() == PendingOutput::Replace::kAsClobberSays &&
         may_replace(output.kind() == PendingOutput::Kind::kImage);
}

Placement host_rename(std::string from, std::string to, bool may_replace_file) {
  Placement placement{Placement::Way::kHostRename, std::move(from), std::move(to), {}};
  if (may_replace_file && exists(placement.final_name)) {
    placement.backup = replace(placement.temp, placement.final_name);
  } else {
    move_to_free_name(placement.temp, placement.final_name);
  }
  return placement;
}

// Whether an image of another kind than `extension` bears the root of the host path `root`.
bool other_kind(const std::string& root, std::string_view extension) {
  for (const std::string& e : image_extensions()) {
    if (e != extension && exists(root + "." + e)) return true;
  }
  return false;
}

Placement place_image(const PendingOutput& output) {
  std::vector<std::string> files;
  {
    const Image temp = Image::open(output.temp());
    files = temp.files();
  }
  const std::string from = os_path(files.front());
  const std::string_view extension = extension_of(from);
  const bool named_whole = is_image_extension(extension_of(output.final_name()));
  const std::string root = os_path(output.final_name());
  const std::string to = named_whole ? root : root + "." + std::string(extension);
  const std::string root_only = named_whole ? root.substr(0, root.size() - extension.size() - 1) : root;
  if (files.size() == 1 && !other_kind(root_only, extension)) return host_rename(from, to, replaces(output));
  // IRAF renames an image's pixel file with it, and finds it by its root.
  if (image_exists(output.final_name())) {
    if (!replaces(output)) taken(output.final_name());
    discard_image(output.final_name());
  }
  rename_image(output.temp(), output.final_name());
  return {Placement::Way::kIrafRename, output.temp(), output.final_name(), {}};
}

}  // namespace

void check_takeable(const PendingOutput& output) {
  if (output.kind() == PendingOutput::Kind::kImageUpdate) return;
  const bool image = output.kind() == PendingOutput::Kind::kImage;
  const Occupant there = occupant(output.final_name(), image);
  std::string why;
  switch (there.kind) {
    case Occupant::Kind::kNothing:
      return;
    case Occupant::Kind::kNotAFile:
      why = there.shown + " is now " + not_a_file(there.path);
      break;
    case Occupant::Kind::kReadOnly:
      why = there.shown + " is not writable";
      break;
    case Occupant::Kind::kFile:
      if (replaces(output)) return;
      why = output.final_name() + " was written while this call ran (by another call?)";
      if (output.replace() == PendingOutput::Replace::kAsClobberSays) {
        why += std::string(" and ") + (image ? "imclobber" : "clobber") + " = no keeps it";
      }
      break;
  }
  throw Error(kTaskError, why);
}

Placement place(const PendingOutput& output) {
  switch (output.kind()) {
    case PendingOutput::Kind::kImage:
      return place_image(output);
    case PendingOutput::Kind::kTextFile:
      sync_file(output.final_name(), os_path(output.temp()));
      return host_rename(os_path(output.temp()), os_path(output.final_name()), replaces(output));
    case PendingOutput::Kind::kImageUpdate:
      break;
  }
  return host_rename(os_path(output.temp()), output.final_name(), true);
}

void undo(const Placement& placement) noexcept {
  try {
    if (placement.way == Placement::Way::kIrafRename) {
      rename_image(placement.final_name, placement.temp);
      return;
    }
    std::rename(placement.final_name.c_str(), placement.temp.c_str());
    if (!placement.backup.empty()) std::rename(placement.backup.c_str(), placement.final_name.c_str());
  } catch (const Error&) {
    // Already failing: the first error is the one the user sees.
  }
}

void drop_backup(const Placement& placement) noexcept {
  if (!placement.backup.empty()) ::unlink(placement.backup.c_str());
}

std::string backup_name(std::string_view temp_file) {
  const std::string_view extension = extension_of(temp_file);
  if (extension.empty() || !is_image_extension(extension)) return std::string(temp_file) + "b";
  const std::string_view stem = temp_file.substr(0, temp_file.size() - extension.size() - 1);
  return std::string(stem) + "b." + std::string(extension);
}

}  // namespace iraf
