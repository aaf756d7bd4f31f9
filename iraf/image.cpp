#include "iraf/image.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <utility>

#include "iraf/cacheturn.h"
#include "iraf/error.h"
#include "iraf/filename.h"
#include "iraf/message.h"
#include "iraf/ondisk.h"
#include "iraf/vos.h"
#include "iraf/xstring.h"

namespace iraf {
namespace {

// Header fields of lib/imhdr.h (IMD = 200), as offsets in Mem_l of the descriptor.
long& pixtype_of(long im) { return *mem_at<long>(im + 205); }
long& axes_of(long im) { return *mem_at<long>(im + 207); }
long& length_of(long im, int axis) { return *mem_at<long>(im + 207 + axis); }
// IM_PIXOFF: the offset of the pixels in their file, in chars from 1.
long pixoff_of(long im) { return *mem_at<long>(im + 224); }

// The whole image through imgs2r_: nx by ny reals, x fastest.
std::span<float> read_section(long im, long nx, long ny) {
  long x1 = 1, x2 = nx, y1 = 1, y2 = ny;
  long p = imgs2r_(&im, &x1, &x2, &y1, &y2);
  return {mem_at<float>(p), static_cast<std::size_t>(nx * ny)};
}

// IRAF's IEEE conversion replaces NaN and infinite values by a set value (0)
// when its input mapping is on, which the FITS kernel turns on as it opens an
// image's pixels. Opening them first and turning the mapping off for the one
// read lets those values through; the mapping is restored after it.
std::span<float> read_unmapped(long im, long nx, long ny) {
  imopsf_(&im);
  long real_in = 0, real_out = 0, double_in = 0, double_out = 0, off = 0;
  ieegmr_(&real_in, &real_out);
  ieegmd_(&double_in, &double_out);
  ieemar_(&off, &real_out);
  ieemad_(&off, &double_out);
  std::span<float> pixels = read_section(im, nx, ny);
  ieemar_(&real_in, &real_out);
  ieemad_(&double_in, &double_out);
  return pixels;
}

// A string field of the header at `offset` Mem_l elements: Memc[P2C(im + offset)],
// four chars to a long.
constexpr long kCharsPerLong = sizeof(long) / sizeof(short);
constexpr long kPixFile = 200 + 37;
constexpr long kHdrFile = 200 + 165;
// The user area (IM_USERAREA: LEN_IMDES + LEN_IMHDR): the header's other
// cards, FITS cards of 80 characters, each ended by a newline.
constexpr long kUserArea = 200 + 1024;
constexpr std::size_t kKeywordLength = 8;
std::string string_field(long im, long offset) {
  return from_xchar(mem_at<short>((im + offset - 1) * kCharsPerLong + 1));
}

// IRAF names a pixel file kept beside its header "HDR$<name>".
constexpr std::string_view kBesideHeader = "HDR$";

// IRAF's pixel types (hlib/iraf.h): TY_SHORT, TY_INT, TY_LONG, TY_REAL,
// TY_DOUBLE, TY_COMPLEX, TY_USHORT, TY_UBYTE. The FITS kernel gives a FITS
// image of 64-bit integers none of them (-1), and IRAF's pixel conversion
// then reads outside its buffers.
bool readable(long pixel_type) {
  constexpr long kPixelTypes[] = {kTyShort, kTyInt, kTyLong, kTyReal, kTyDouble, kTyComplex, kTyUshort, kTyUbyte};
  return std::ranges::find(kPixelTypes, pixel_type) != std::end(kPixelTypes);
}

// Maps an existing image, refused when IRAF cannot read its pixels.
long map_existing(std::string_view name, long mode) {
  auto xname = to_xchar(name);
  long none = 0;
  long im = checked([&] { return immap_(xname.data(), &mode, &none); });
  if (!readable(pixtype_of(im))) {
    checked([&] { imunmp_(&im); });
    throw Error(kTaskError, "Image " + std::string(name) +
                                " has pixels IRAF cannot read (64-bit integers, FITS BITPIX 64): "
                                "convert it to BITPIX 32, -32 or -64");
  }
  return im;
}

// The size check of a partial read.
void check_size(const std::string& name, long has_nx, long has_ny, long nx, long ny) {
  if (has_nx < nx || has_ny < ny) {
    throw task_error("%s is %d by %d pixels, smaller than %d by %d",
                     {std::string_view(name), has_nx, has_ny, nx, ny});
  }
}

}  // namespace

Image Image::open(std::string_view name) { return Image(map_existing(name, kReadOnly), std::string(name), false); }

Image Image::open_read_write(std::string_view name) {
  return Image(map_existing(name, kReadWrite), std::string(name), false);
}

Image Image::new_copy(std::string_view name, const Image& templ, long nx, long ny) {
  auto xname = to_xchar(name);
  long mode = kNewCopy, tmpl = templ.im_;
  long im = checked([&] { return immap_(xname.data(), &mode, &tmpl); });
  Image image(im, std::string(name), true);
  // The copy inherits the template's pixel type; models are real whatever the input.
  pixtype_of(im) = kTyReal;
  length_of(im, 1) = nx;
  length_of(im, 2) = ny;
  return image;
}

Image Image::copy_of(std::string_view name, const Image& source) {
  auto xname = to_xchar(name);
  long mode = kNewCopy, tmpl = source.im_;
  long im = checked([&] { return immap_(xname.data(), &mode, &tmpl); });
  Image copy(im, std::string(name), true);
  long x1 = 1, x2 = source.nx(), y1 = 1, y2 = source.ny();
  checked([&] {
    const double* from = mem_at<double>(imgs2d_(&tmpl, &x1, &x2, &y1, &y2));
    double* to = mem_at<double>(imps2d_(&im, &x1, &x2, &y1, &y2));
    std::copy_n(from, x2 * y2, to);
  });
  // The copy reads back as the source reads: its pixels as reals.
  copy.copied_ = source.digest(x2, y2);
  return copy;
}

Image::Image(Image&& other) noexcept
    : im_(std::exchange(other.im_, 0)),
      name_(std::move(other.name_)),
      created_(other.created_),
      written_(other.written_),
      written_nx_(other.written_nx_),
      written_ny_(other.written_ny_),
      keys_(std::move(other.keys_)),
      copied_(other.copied_) {}

Image& Image::operator=(Image&& other) noexcept {
  if (this != &other) {
    release();
    im_ = std::exchange(other.im_, 0);
    name_ = std::move(other.name_);
    created_ = other.created_;
    written_ = other.written_;
    written_nx_ = other.written_nx_;
    written_ny_ = other.written_ny_;
    keys_ = std::move(other.keys_);
    copied_ = other.copied_;
  }
  return *this;
}

Image::~Image() { release(); }

void Image::release() noexcept {
  if (im_ == 0) return;
  long im = std::exchange(im_, 0);
  try {
    checked([&] { imunmp_(&im); });
    if (created_) delete_image(name_);
  } catch (const Error&) {
    // Already failing: the first error is the one the user sees.
  }
}

std::vector<std::string> Image::files() const {
  const std::string header = string_field(im_, kHdrFile);
  std::string pixels = pixel_file();
  if (pixels.starts_with(kBesideHeader)) {
    pixels = std::string(directory_of(header)) + pixels.substr(kBesideHeader.size());
  }
  if (pixels.empty() || pixels == header) return {header};
  return {header, pixels};
}

std::string Image::pixel_file() const { return string_field(im_, kPixFile); }

long Image::pixel_offset() const { return (pixoff_of(im_) - 1) * static_cast<long>(sizeof(short)); }

long Image::nx() const { return length_of(im_, 1); }
long Image::ny() const { return length_of(im_, 2); }
long Image::axes() const { return axes_of(im_); }
long Image::length(int axis) const { return length_of(im_, axis); }
long Image::pixel_type() const { return pixtype_of(im_); }

std::span<const float> Image::read() const { return read(nx(), ny()); }

std::span<const float> Image::read(long nx, long ny) const {
  check_size(name_, this->nx(), this->ny(), nx, ny);
  return checked([&] { return read_section(im_, nx, ny); });
}

Image::Screened Image::read_screened() const { return read_screened(nx(), ny()); }

Image::Screened Image::read_screened(long nx, long ny) const {
  check_size(name_, this->nx(), this->ny(), nx, ny);
  std::span<float> pixels = checked([&] { return read_unmapped(im_, nx, ny); });
  Screened result{pixels, {}};
  for (std::size_t p = 0; p < pixels.size(); ++p) {
    if (std::isfinite(pixels[p])) continue;
    pixels[p] = 0.0f;
    result.nonfinite.push_back(p);
  }
  return result;
}

std::span<float> Image::write_buffer() { return write_buffer(nx(), ny()); }

std::span<float> Image::write_buffer(long nx, long ny) {
  long x1 = 1, x2 = nx, y1 = 1, y2 = ny;
  long p = checked([&] { return imps2r_(&im_, &x1, &x2, &y1, &y2); });
  const std::span<float> buffer(mem_at<float>(p), static_cast<std::size_t>(x2 * y2));
  written_ = buffer;
  written_nx_ = nx;
  written_ny_ = ny;
  return buffer;
}

void Image::put_real(std::string_view key, float value) {
  keys_.emplace_back(key);
  auto k = to_xchar(key);
  checked([&] { imaddr_(&im_, k.data(), &value); });
}

void Image::put_int(std::string_view key, long value) {
  keys_.emplace_back(key);
  auto k = to_xchar(key);
  checked([&] { imaddi_(&im_, k.data(), &value); });
}

void Image::put_string(std::string_view key, std::string_view value) {
  keys_.emplace_back(key);
  auto k = to_xchar(key);
  auto v = to_xchar(value);
  checked([&] { imastr_(&im_, k.data(), v.data()); });
}

std::optional<std::string> Image::card_value(std::string_view key) const {
  std::string keyword(key);
  std::ranges::transform(keyword, keyword.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
  keyword.resize(kKeywordLength, ' ');
  const std::string area = string_field(im_, kUserArea);
  for (std::size_t line = 0; line < area.size();) {
    const std::size_t end = std::min(area.find('\n', line), area.size());
    const std::string_view card = std::string_view(area).substr(line, end - line);
    if (card.starts_with(keyword) && card.size() > kKeywordLength && card[kKeywordLength] == '=') {
      return std::string(card.substr(kKeywordLength + 1));
    }
    line = end + 1;
  }
  return std::nullopt;
}

bool Image::has_key(std::string_view key) const {
  auto k = to_xchar(key);
  long im = im_;
  return checked([&] { return imaccf_(&im, k.data()); }) != 0;
}

std::uint64_t Image::digest(long nx, long ny) const {
  // Blocks of rows bound the buffer IRAF allocates for a large image.
  constexpr long kRowsPerRead = 64;
  PixelDigest digest;
  long im = im_;
  for (long y1 = 1; y1 <= ny; y1 += kRowsPerRead) {
    long x1 = 1, x2 = nx, y2 = std::min(ny, y1 + kRowsPerRead - 1), first = y1;
    const long p = checked([&] { return imgs2r_(&im, &x1, &x2, &first, &y2); });
    digest.add({mem_at<float>(p), static_cast<std::size_t>(nx * (y2 - y1 + 1))});
  }
  return digest.value();
}

// What the file must hold once IRAF has written the image out: the pixels
// of the write buffer; for a copy, the source's; for an image whose header
// alone changed, the pixels it has now (IRAF rewrites the whole file when a
// new keyword needs another header block).
Written Image::expected() const {
  Written w;
  w.keys = keys_;
  if (!written_.empty()) {
    PixelDigest digest;
    digest.add(written_);
    w.nx = written_nx_;
    w.ny = written_ny_;
    w.digest = digest.value();
  } else if (copied_ || !created_) {
    w.nx = nx();
    w.ny = ny();
    w.digest = copied_ ? *copied_ : digest(w.nx, w.ny);
  }
  return w;
}

void Image::close(std::string_view output) {
  const bool wrote = created_ || !written_.empty() || !keys_.empty();
  if (!wrote) {
    long im = std::exchange(im_, 0);
    checked([&] { imunmp_(&im); });
    return;
  }
  const std::string shown(output.empty() ? std::string_view(name_) : output);
  const Written w = expected();
  const std::vector<std::string> on_disk = files();
  long im = std::exchange(im_, 0);
  try {
    checked([&] { imunmp_(&im); });
  } catch (const Error& e) {
    throw Error(e.code(), "Cannot write " + shown + ": " + e.what());
  }
  check_written(shown, name_, on_disk, w);
}

bool image_exists(std::string_view name) {
  auto xname = to_xchar(name);
  long any = 0;
  return checked([&] { return imaccs_(xname.data(), &any); }) == 1;
}

void delete_image(std::string_view name) {
  auto xname = to_xchar(name);
  const CacheTurn turn;
  checked([&] { imdele_(xname.data()); });
}

void discard_image(std::string_view name) {
  if (image_exists(name)) {
    try {
      delete_image(name);
    } catch (const Error&) {
      // Left to the lines below.
    }
  }
  // What IRAF did not delete goes directly: a FITS header that was never
  // written out, or an .imh header a killed process left empty (IRAF takes
  // it for no image, and its imdelete only warns).
  const std::string file(name);
  if (is_image_extension(extension_of(name))) {
    if (file_exists(file)) delete_file(file);
    return;
  }
  if (!image_exists(name)) return;
  for (const std::string& extension : image_extensions()) {
    if (file_exists(file + "." + extension)) delete_file(file + "." + extension);
  }
}

void rename_image(std::string_view from, std::string_view to) {
  auto xfrom = to_xchar(from);
  auto xto = to_xchar(to);
  checked([&] { imrene_(xfrom.data(), xto.data()); });
  if (image_exists(from) || !image_exists(to)) {
    throw Error(kTaskError, "Cannot rename image " + std::string(from) + " to " + std::string(to));
  }
}

bool is_image_extension(std::string_view extension) {
  if (extension.empty()) return false;
  auto xextension = to_xchar(extension);
  long any_kernel = 0;
  return checked([&] {
    ikiint_();
    return ikivan_(&any_kernel, xextension.data());
  }) > 0;
}

const std::vector<std::string>& image_extensions() {
  static const std::vector<std::string> extensions = [] {
    std::vector<std::string> found;
    std::vector<short> extension(64, 0);
    long any_kernel = 0, maxch = 63;
    checked([] { ikiint_(); });
    for (long index = 1; checked([&] { return ikigen_(&any_kernel, &index, extension.data(), &maxch); }) > 0;
         ++index) {
      std::string e = from_xchar(extension.data());
      if (e.find_first_of("?*") == std::string::npos) found.push_back(e);
    }
    return found;
  }();
  return extensions;
}

}  // namespace iraf
