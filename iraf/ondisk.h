// What must hold of an output on the disk before it takes its final name.
// IRAF's image kernel does not report every failed write: on a full disk a
// FITS file it made was left short, or sparse with the pixels IRAF failed to
// write missing, and the task went on as if all was well. So every image a
// task writes is read back after IRAF has written it, and every output is
// flushed to the disk, with each step checked, before it replaces anything.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace iraf {

// A digest of pixels in their order, to tell the pixels read back from a
// file from those a task wrote. Feed rows in order: the digest of a buffer
// fed whole equals that of its rows fed one after another.
class PixelDigest {
 public:
  void add(std::span<const float> pixels);
  std::uint64_t value() const { return hash_; }

 private:
  std::uint64_t hash_ = 14695981039346656037ull;
};

// What a task wrote into an image: the pixels of columns 1 to nx and rows 1
// to ny (none when nx is 0) and the header keywords it set.
struct Written {
  long nx = 0, ny = 0;
  std::uint64_t digest = 0;
  std::vector<std::string> keys;
};

// Flushes the host file `path` to the disk; fails with an error naming
// `name` (the output) when the system reports that it could not.
void sync_file(std::string_view name, const std::string& path);
// Flushes a directory's entries (a rename) to the disk, as far as the system
// allows: a failure here changes nothing a reader sees.
void sync_directory(std::string_view directory);

// After IRAF has written and unmapped the image `name` kept in `files` (its
// header file, and its pixel file when apart): every file flushed to the
// disk, a FITS file as long as its header and pixels need, and the image
// read back with the pixels and keywords of `written`. Fails with an error
// naming the image as `shown` otherwise.
void check_written(std::string_view shown, std::string_view name, const std::vector<std::string>& files,
                   const Written& written);

}  // namespace iraf
