// IRAF images. An Image unmaps itself when it goes; an image this call created
// and did not close() is deleted then too, so a failed task leaves no output
// that a later run could take for a finished one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace iraf {

struct Written;  // iraf/ondisk.h

class Image {
 public:
  // Maps an existing image read-only. Fails with IRAF's error, and with one
  // naming the image when IRAF cannot read its pixels: IRAF's FITS kernel
  // takes a FITS image of 64-bit integers (BITPIX 64) without a pixel type
  // of its own, and reading its pixels crashed the task (segmentation
  // violation).
  static Image open(std::string_view name);
  // Maps an existing image for reading and writing: its header, and the
  // pixels of a write buffer, reach the file at the unmap. Refuses what
  // open() refuses. For an update that an interrupt must not leave half
  // done, see iraf/inplace.h.
  static Image open_read_write(std::string_view name);
  // Creates `name` as a new copy of `templ` (its header), nx by ny real pixels.
  static Image new_copy(std::string_view name, const Image& templ, long nx, long ny);
  // Creates `name` as a copy of the 2-D image `source`: its header, pixel
  // type and pixels (passed as doubles, which hold every value of IRAF's
  // integer and real types). Written out by close().
  static Image copy_of(std::string_view name, const Image& source);

  Image(Image&& other) noexcept;
  Image& operator=(Image&& other) noexcept;
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
  ~Image();

  long nx() const;
  long ny() const;
  // The number of axes, and the length of axis 1, 2, ... up to it.
  long axes() const;
  long length(int axis) const;
  // IRAF's pixel type code of the image (kTyUshort, kTyReal, ...).
  long pixel_type() const;
  const std::string& name() const { return name_; }
  // The files IRAF keeps the image in: its header file and, for a format
  // that stores the pixels apart (.imh), its pixel file.
  std::vector<std::string> files() const;
  // The pixel file of an image in two files as its header names it (IRAF's
  // standard keyword "i_pixfile"): "HDR$a.pix" beside the header or below
  // it, as "imdir" says, "node!/dir/a.pix" elsewhere.
  std::string pixel_file() const;
  // Where the pixels start in the file that holds them (the last of
  // files()), in bytes.
  long pixel_offset() const;

  // The whole image as reals. The buffer belongs to the descriptor, lasts
  // until the unmap and is reused by the next read: read once. IRAF's FITS
  // kernel reads a pixel that is NaN or infinite in the file as 0.
  std::span<const float> read() const;
  // Columns 1 to nx and rows 1 to ny as reals, for an image at least that
  // large; a smaller image fails with an error naming both sizes.
  std::span<const float> read(long nx, long ny) const;

  // The whole image as reals, like read(), with the pixels found that are not
  // finite reals: NaN or infinite in the file, or a double beyond the range
  // of reals. Each reads as 0, as IRAF's FITS kernel would read it without a
  // word, and its element index is listed.
  struct Screened {
    std::span<const float> pixels;
    std::vector<std::size_t> nonfinite;
  };
  Screened read_screened() const;
  // Columns 1 to nx and rows 1 to ny, screened so, for an image at least that large.
  Screened read_screened(long nx, long ny) const;
  // The write buffer of the whole image, written out by close().
  std::span<float> write_buffer();
  // The write buffer of columns 1 to nx and rows 1 to ny; the rest of the
  // image keeps its pixels.
  std::span<float> write_buffer(long nx, long ny);

  void put_real(std::string_view key, float value);
  void put_int(std::string_view key, long value);
  void put_string(std::string_view key, std::string_view value);
  // The value field of the header card of keyword `key` (FITS columns 10 to
  // 80: a string with its quotes, a comment after the value), as the header
  // holds it; nothing when it has no such card. IRAF's own reading of a real
  // (imgetr) takes "1E+999" and the string '1e999' for 0 and "1D5" for 1.08:
  // read header reals with header_real() (iraf/imagecheck.h).
  std::optional<std::string> card_value(std::string_view key) const;
  bool has_key(std::string_view key) const;

  // The digest (iraf/ondisk.h) of columns 1 to nx and rows 1 to ny as read
  // now, read a block of rows at a time.
  std::uint64_t digest(long nx, long ny) const;

  // Unmaps the image: a new or changed image is written out and kept. An
  // image the task wrote (pixels or keywords) is then checked on the disk
  // (iraf/ondisk.h): its files flushed, and read back whole. Fails with an
  // error naming the image, as `output` when given (the final name of a
  // temporary), when IRAF cannot write it or the check fails.
  void close(std::string_view output = {});

 private:
  Image(long descriptor, std::string name, bool created)
      : im_(descriptor), name_(std::move(name)), created_(created) {}
  void release() noexcept;
  Written expected() const;

  long im_ = 0;
  std::string name_;
  bool created_ = false;
  // What the task wrote: the last write buffer and its size, the keywords
  // set, and for a copy_of() the digest of the pixels it was given.
  std::span<const float> written_;
  long written_nx_ = 0, written_ny_ = 0;
  std::vector<std::string> keys_;
  std::optional<std::uint64_t> copied_;
};

// The longest pixel file name a header holds: IRAF silently shortens a
// longer "i_pixfile", and the header then names another file.
constexpr std::size_t kMaxPixelFile = 255;

// IRAF's pixel types that hold no negative value.
constexpr long kTyUshort = 11;
constexpr long kTyUbyte = 12;

bool image_exists(std::string_view name);
void delete_image(std::string_view name);
// Removes an image this task created, also one that was never unmapped: IRAF
// writes a FITS header only at the unmap, and a process killed as it created
// an image in two files may leave its header empty; IRAF cannot open or
// delete such an image, so its header file goes directly. Fails with IRAF's
// error.
void discard_image(std::string_view name);
// Renames an image, its pixel file included. Fails with IRAF's error, also
// where IRAF only warns and returns (it moves an image between directories
// by copying, and a copy it cannot make leaves the image where it was).
void rename_image(std::string_view from, std::string_view to);
// Whether `extension` (without its dot) marks an image of one of IRAF's
// image kernels ("fits", "imh", "pl", ...); a name without one takes the
// extension of "imtype".
bool is_image_extension(std::string_view extension);
// Every extension of IRAF's image kernels, wildcard patterns left out.
const std::vector<std::string>& image_extensions();

}  // namespace iraf
