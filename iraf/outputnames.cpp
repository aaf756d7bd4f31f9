/*
 * Checks a call's output names against each other, its inputs and what already exists on disk,
 * before anything is created. place_of turns a name into its canonical directory, its root without
 * an image extension, and the device/inode pairs of the existing files it may mean. same treats
 * two places as one when their roots match or they share a file identity. check_output_places
 * refuses sections, unusable directories, clashes and occupants that are not regular files.
 * check_existing_outputs then applies clobber or imclobber, using occupant, which reports the most
 * restrictive thing found under a name.
 */
#include "iraf/outputnames.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include "iraf/error.h"
#include "iraf/filename.h"
#include "iraf/image.h"

namespace iraf {
namespace {

[[noreturn]] void refuse(const std::string& message) { throw Error(kTaskError, message); }

// For example "dqfc_image o1", the prefix of most refusal messages.
std::string described(const OutputName& out) { return out.param + " " + out.name; }

using FileId = std::pair<dev_t, ino_t>;

// The identity of an existing file, the same under any of its names.
std::optional<FileId> file_id(const std::string& path) {
  struct stat status {};
  // A file that cannot be stat'ed has no identity, so it can only clash by its root.
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return FileId(status.st_dev, status.st_ino);
}

// Where a name lands: its directory and root, and the existing files it may name.
struct Place {
  std::filesystem::path directory;
  std::string root;
  std::vector<FileId> files;
};

void add_file(Place& place, const std::filesystem::path& path) {
  if (const std::optional<FileId> id = file_id(path)) place.files.push_back(*id);
}

// An image named without an image extension may be any kernel's file of its root.
Place place_of(const std::string& name, bool image) {
  const std::filesystem::path path(os_path(name));
  std::error_code error;
  // A name with no parent uses the current directory. Canonicalizing the directory makes a linked
  // directory and its target compare equal.
  const std::filesystem::path directory = std::filesystem::weakly_canonical(
      std::filesystem::absolute(path.has_parent_path() ? path.parent_path() : ".", error), error);
  const std::string file = path.filename().string();
  const std::string_view extension = extension_of(file);
  const bool has_extension = is_image_extension(extension);
  // "out/o1.fits" gives the root "<directory>/o1". A name whose extension is not an image
  // extension keeps that extension in its root.
  const std::string root = has_extension ? file.substr(0, file.size() - extension.size() - 1) : file;
  Place place{directory, (directory / root).string(), {}};
  add_file(place, directory / file);
  // A bare image name may already exist as any kernel's file, so the identity of each such file is
  // collected: "o1" with o1.fits present gets that file's identity.
  if (image && !has_extension) {
    for (const std::string& e : image_extensions()) add_file(place, directory / (root + "." + e));
  }
  return place;
}

bool same(const Place& a, const Place& b) {
  // Equal roots clash even when the extensions differ or no file exists yet. Otherwise a shared
  // device/inode pair catches two names of one existing file.
  return a.root == b.root || std::ranges::find_first_of(a.files, b.files) != a.files.end();
}

}  // namespace

InputFiles image_input(std::string param, const Image& image) {
  return {std::move(param), image.name(), image.files()};
}

InputFiles file_input(std::string param, std::string name) {
  std::vector<std::string> files{name};
  return {std::move(param), std::move(name), std::move(files)};
}

bool is_input_file(const std::string& path, std::span<const InputFiles> inputs) {
  // A missing path is never an input. An input file that cannot be stat'ed compares unequal to a
  // real identity.
  const std::optional<FileId> id = file_id(path);
  if (!id) return false;
  for (const InputFiles& in : inputs) {
    for (const std::string& file : in.files) {
      if (file_id(os_path(file)) == id) return true;
    }
  }
  return false;
}

Occupant occupant(std::string_view name, bool image) {
  const std::string path = os_path(name);
  std::vector<std::string> candidates{path};
  // A bare image name is probed only with each image extension, not as written. Text files and
  // names with an image extension are probed as given.
  if (image && !is_image_extension(extension_of(name))) {
    candidates.clear();
    for (const std::string& e : image_extensions()) candidates.push_back(path + "." + e);
  }
  Occupant found;
  for (const std::string& candidate : candidates) {
    struct stat status {};
    if (::stat(candidate.c_str(), &status) != 0) continue;
    Occupant::Kind kind = Occupant::Kind::kFile;
    if (!S_ISREG(status.st_mode)) {
      kind = Occupant::Kind::kNotAFile;
    } else if (::access(candidate.c_str(), W_OK) != 0) {
      kind = Occupant::Kind::kReadOnly;
    }
    // Kinds rise from kNothing to kNotAFile, so the most restrictive candidate wins. Among equal
    // kinds the first in extension order stays.
    if (kind > found.kind) {
      const std::string file = std::filesystem::path(candidate).filename().string();
      // shown keeps the name's own directory spelling: "data/o1" found as data/o1.fits shows
      // "data/o1.fits".
      found = {kind, candidate, std::string(directory_of(name)) + file};
    }
  }
  return found;
}

std::string not_a_file(const std::string& path) {
  struct stat status {};
  // stat follows links, so a link to a directory reads as a directory; a failed stat gives "not a
  // regular file".
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) ? "a directory" : "not a regular file";
}

bool may_replace(bool image) { return env_flag(image ? "imclobber" : "clobber"); }

void check_output_names(std::span<const InputFiles> inputs, std::span<const OutputName> outputs) {
  // The name checks run first, so a clash is reported even when the output also exists and clobber
  // is off.
  check_output_places(inputs, outputs);
  check_existing_outputs(outputs);
}

void check_output_places(std::span<const InputFiles> inputs, std::span<const OutputName> outputs) {
  std::vector<Place> places;
  for (const OutputName& out : outputs) {
    // An output is renamed into place whole: a section or an extension of a file cannot be.
    if (out.name.find('[') != std::string::npos) {
      refuse(described(out) + ": an output takes no image section or extension");
    }
    places.push_back(place_of(out.name, out.image));
    // IRAF cannot report a FITS file it fails to make as an error a task can
    // catch: it aborts the task. So a directory that cannot take the output is refused here.
    const std::filesystem::path& directory = places.back().directory;
    if (!std::filesystem::is_directory(directory)) {
      refuse(described(out) + ": there is no directory " + directory.string());
    }
    // Creating and renaming files in the directory needs both write and search permission.
    if (::access(directory.c_str(), W_OK | X_OK) != 0) {
      refuse(described(out) + ": the directory " + directory.string() + " is not writable");
    }
  }
  // Each pair is compared once with j before i, so the error names the earlier output first. "o1"
  // and "o1.fits" in one directory share a root and clash.
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (same(places[i], places[j])) {
        refuse(described(outputs[j]) + " and " + described(outputs[i]) +
               " name one output: each output needs a name of its own");
      }
    }
  }
  for (const InputFiles& in : inputs) {
    for (const std::string& file : in.files) {
      // Input files are host file names, so they are placed as non-images and matched by root or
      // identity.
      const Place read = place_of(file, false);
      for (std::size_t i = 0; i < outputs.size(); ++i) {
        if (same(places[i], read)) {
          refuse(described(outputs[i]) + " names the input " + in.name + " (" + in.param +
                 "): no output may replace an input of the call");
        }
      }
    }
  }
  // Only kNotAFile is refused here; existing and read-only files are left to
  // check_existing_outputs, which depends on clobber.
  for (const OutputName& out : outputs) {
    const Occupant there = occupant(out.name, out.image);
    if (there.kind == Occupant::Kind::kNotAFile) {
      refuse(out.param + " " + there.shown + " is " + not_a_file(there.path) + ": an output takes the name of a file");
    }
  }
}

void check_existing_outputs(std::span<const OutputName> outputs) {
  for (const OutputName& out : outputs) {
    const Occupant there = occupant(out.name, out.image);
    // A name with nothing under it needs no permission.
    if (there.kind == Occupant::Kind::kNothing) continue;
    if (!may_replace(out.image)) {
      refuse(described(out) + " exists (set " + (out.image ? "imclobber" : "clobber") + " = yes to replace it)");
    }
    // Read-only is reported only once clobber allows replacing, so with clobber off the "exists"
    // message comes first.
    if (there.kind == Occupant::Kind::kReadOnly) refuse(out.param + " " + there.shown + " is not writable");
  }
}

}  // namespace iraf
