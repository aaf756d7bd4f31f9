/*
 * Checks that an output written through IRAF really reached the disk before it is renamed into
 * place. check_written fsyncs each file of the image, compares a FITS file's size with the end its
 * units declare, then reopens the image to confirm each recorded keyword and the pixel digest.
 * PixelDigest lets the task build that digest while writing, so it can be compared with the one
 * taken on read-back. Every failure goes through incomplete, which throws a task error naming the
 * output.
 */
#include "iraf/ondisk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "iraf/error.h"
#include "iraf/filename.h"
#include "iraf/fitsstorage.h"
#include "iraf/image.h"

namespace iraf {
namespace {

[[noreturn]] void incomplete(std::string_view name, const std::string& why) {
  throw Error(kTaskError, "Cannot write " + std::string(name) + ": " + why);
}

// Returns true only when the open, the fsync and the close all succeed, so a failed close also
// counts as not reaching the disk.
bool sync_path(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  return ::close(fd) == 0 && synced;
}

// A FITS file whose units end before or after its end lost a part of them.
void check_fits_length(std::string_view name, const std::string& path) {
  // When fits_end yields no length, the size is not checked.
  const std::optional<long> end = fits_end(path);
  if (!end) return;
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) incomplete(name, path + ": " + std::strerror(errno));
  // Any difference fails the output, whether the file is shorter or longer than its units need.
  if (status.st_size != *end) {
    incomplete(name, path + " holds " + std::to_string(status.st_size) + " bytes where its header and pixels need " +
                         std::to_string(*end) + " (is the disk full?)");
  }
}

}  // namespace

void PixelDigest::add(std::span<const float> pixels) {
  for (const float pixel : pixels) {
    std::uint32_t bits = 0;
    // memcpy takes the float's raw bits, so 0.0 and -0.0 hash differently. Each step depends only
    // on the running hash and one pixel, which is why rows fed one by one match the whole buffer
    // fed at once.
    std::memcpy(&bits, &pixel, sizeof bits);
    hash_ = (hash_ ^ bits) * 1099511628211ull;
  }
}

void sync_file(std::string_view name, const std::string& path) {
  if (!sync_path(path, O_RDONLY)) incomplete(name, path + " did not reach the disk: " + std::strerror(errno));
}

void sync_directory(std::string_view directory) {
  // An empty directory means the current one; the result is ignored.
  sync_path(directory.empty() ? std::string(".") : os_path(directory), O_RDONLY | O_DIRECTORY);
}

void check_written(std::string_view shown, std::string_view name, const std::vector<std::string>& files,
                   const Written& written) {
  // Every file is flushed before any read-back. Only the first file gets the FITS length check, so
  // files must not be empty.
  for (const std::string& file : files) sync_file(shown, os_path(file));
  check_fits_length(shown, os_path(files.front()));
  // Turns an Error raised while reading back into incomplete's error. incomplete never returns, so
  // the catch path needs no value.
  const auto read_back = [shown](auto&& read) {
    try {
      return read();
    } catch (const Error& e) {
      incomplete(shown, std::string("it does not read back (is the disk full?): ") + e.what());
    }
  };
  const Image image = read_back([name] { return Image::open(name); });
  for (const std::string& key : written.keys) {
    if (!read_back([&] { return image.has_key(key); })) {
      incomplete(shown, "its header lost the keyword " + key + " (is the disk full?)");
    }
  }
  // Skipped when nx is 0. Otherwise the digest of columns 1..nx and rows 1..ny read back must
  // equal the one recorded while writing.
  if (written.nx > 0 && read_back([&] { return image.digest(written.nx, written.ny); }) != written.digest) {
    incomplete(shown, "its pixels did not reach the file whole (is the disk full?)");
  }
}

}  // namespace iraf
