/*
 * Splits IRAF file names into parts by plain string search and hands everything else to IRAF's
 * file routines through checked, so their failures become iraf::Error.
 */
#include "iraf/filename.h"

#include <vector>

#include "iraf/error.h"
#include "iraf/vos.h"
#include "iraf/xstring.h"

namespace iraf {

std::string_view directory_of(std::string_view name) {
  // "$" ends a logical directory, so "ldir$sub/name" gives "ldir$sub/" and a bare "name" gives "".
  const auto end = name.find_last_of("/$");
  return end == std::string_view::npos ? std::string_view() : name.substr(0, end + 1);
}

std::string_view extension_of(std::string_view name) {
  // The directory part is cut off first, so a dot in "a.d/b" yields no extension.
  const std::string_view file = name.substr(directory_of(name).size());
  const auto dot = file.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : file.substr(dot + 1);
}

std::string os_path(std::string_view name) {
  auto xname = to_xchar(name);
  // fmapfn returns the host name packed, two bytes to a char; unpacked here.
  std::vector<short> packed(1024, 0), unpacked(1024, 0);
  long maxch = 1023;
  checked([&] { fmapfn_(xname.data(), packed.data(), &maxch); });
  strupk_(reinterpret_cast<char*>(packed.data()), unpacked.data(), &maxch, 0);
  return from_xchar(unpacked.data());
}

bool file_exists(std::string_view name) {
  auto xname = to_xchar(name);
  long any = 0;
  // Only a result of 1 counts as existing.
  return checked([&] { return xfaccs_(xname.data(), &any, &any); }) == 1;
}

void delete_file(std::string_view name) {
  auto xname = to_xchar(name);
  checked([&] { xfdele_(xname.data()); });
}

bool env_flag(std::string_view name) {
  auto xname = to_xchar(name);
  try {
    return checked([&] { return envgeb_(xname.data()); }) != 0;
  } catch (const Error&) {
    return false;
  }
}

}  // namespace iraf
