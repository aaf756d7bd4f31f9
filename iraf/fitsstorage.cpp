#include "iraf/fitsstorage.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "iraf/filename.h"
#include "iraf/fpe.h"
#include "iraf/xstring.h"

namespace iraf {
namespace {

// A FITS file is a sequence of units: a header of 80-character cards in
// blocks of 2880 bytes, ended by the card END, then the data, padded to
// whole blocks.
constexpr std::streamoff kBlock = 2880;
constexpr std::size_t kCard = 80;
constexpr long kMaxAxes = 999;

// The value field of a card with "= " in columns 9 and 10, up to its comment.
std::string_view value_of(std::string_view card) { return trimmed(card.substr(10, card.find('/', 10) - 10)); }

long whole_value(std::string_view card) {
  const std::string_view text = value_of(card);
  long v = 0;
  std::from_chars(text.data(), text.data() + text.size(), v);
  return v;
}

// A real value; FITS writes the exponent of a double as D or E.
double real_value(std::string_view card) {
  std::string text(value_of(card));
  std::replace(text.begin(), text.end(), 'D', 'E');
  return std::strtod(text.c_str(), nullptr);
}

// What a header says of its data: where they start, their size and how
// they are stored.
struct Unit {
  FitsStorage storage{0, 1.0, 0.0};
  std::vector<long> lengths;
  long pcount = 0, gcount = 1;
  std::streamoff data_start = 0;

  // A header whose sizes are negative or multiply beyond any file gives
  // kNoFile, which ends the walk: a size that wrapped round would send it
  // back to a unit it has read, for ever.
  static constexpr std::streamoff kNoFile = std::numeric_limits<std::streamoff>::max() / 2;
  std::streamoff data_size() const {
    if (lengths.empty()) return 0;
    std::streamoff elements = 1, bytes = 0;
    for (long n : lengths) {
      if (n < 0 || __builtin_mul_overflow(elements, n, &elements)) return kNoFile;
    }
    if (pcount < 0 || gcount < 0 || storage.bitpix < -64 || storage.bitpix > 64 ||
        __builtin_add_overflow(elements, pcount, &elements) || __builtin_mul_overflow(elements, gcount, &bytes) ||
        __builtin_mul_overflow(bytes, std::abs(storage.bitpix) / 8, &bytes) || bytes >= kNoFile) {
      return kNoFile;
    }
    return (bytes + kBlock - 1) / kBlock * kBlock;
  }

  void take(std::string_view key, std::string_view card) {
    if (key == "BITPIX") storage.bitpix = whole_value(card);
    if (key == "BSCALE") storage.bscale = real_value(card);
    if (key == "BZERO") storage.bzero = real_value(card);
    if (key == "PCOUNT") pcount = whole_value(card);
    if (key == "GCOUNT") gcount = whole_value(card);
    if (key == "NAXIS") lengths.assign(static_cast<std::size_t>(std::clamp(whole_value(card), 0L, kMaxAxes)), 0);
    if (key.size() > 5 && key.starts_with("NAXIS")) {
      long axis = 0;
      std::from_chars(key.data() + 5, key.data() + key.size(), axis);
      if (axis >= 1 && axis <= static_cast<long>(lengths.size())) {
        lengths[static_cast<std::size_t>(axis - 1)] = whole_value(card);
      }
    }
  }
};

// Reads the header that starts at `offset`: false at the end of the file or
// where no header starts.
bool read_unit(std::ifstream& file, std::streamoff offset, Unit& unit) {
  unit = Unit{};
  file.clear();
  file.seekg(offset);
  std::array<char, kBlock> block{};
  for (std::streamoff at = offset;; at += kBlock) {
    if (!file.read(block.data(), kBlock)) return false;
    for (std::size_t c = 0; c < block.size(); c += kCard) {
      const std::string_view card(block.data() + c, kCard);
      const std::string_view key = trimmed(card.substr(0, 8));
      if (at == offset && c == 0 && key != "SIMPLE" && key != "XTENSION") return false;
      if (key == "END") {
        unit.data_start = at + kBlock;
        return true;
      }
      if (card.substr(8, 2) == "= ") unit.take(key, card);
    }
  }
}

}  // namespace

std::optional<FitsStorage> fits_storage(const Image& image) {
  const std::vector<std::string> files = image.files();
  if (files.size() != 1) return std::nullopt;  // header and pixels apart: no FITS image
  std::ifstream file(os_path(files.front()), std::ios::binary);
  // A value beyond the reals in a header is read as infinite, not trapped.
  TrapsOff traps_off;
  const std::streamoff target = image.pixel_offset();
  Unit unit;
  for (std::streamoff offset = 0; offset <= target && read_unit(file, offset, unit);
       offset = unit.data_start + unit.data_size()) {
    if (unit.data_start == target) return unit.storage;
  }
  return std::nullopt;
}

std::optional<long> fits_end(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  TrapsOff traps_off;
  Unit unit;
  std::streamoff end = 0;
  while (read_unit(file, end, unit)) {
    end = unit.data_start + unit.data_size();
    if (end >= Unit::kNoFile) break;
  }
  if (end == 0) return std::nullopt;
  return static_cast<long>(end);
}

}  // namespace iraf
