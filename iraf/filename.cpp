#include "iraf/filename.h"

#include "iraf/error.h"
#include "iraf/vos.h"
#include "iraf/xstring.h"

namespace iraf {

bool file_exists(std::string_view name) {
  auto xname = to_xchar(name);
  long any = 0;
  return checked([&] { return xfaccs_(xname.data(), &any, &any); }) == 1;
}

void delete_file(std::string_view name) {
  auto xname = to_xchar(name);
  checked([&] { xfdele_(xname.data()); });
}

}  // namespace iraf
