#include "iraf/imtlist.h"

#include "iraf/error.h"
#include "iraf/vos.h"
#include "iraf/xstring.h"

namespace iraf {

std::vector<std::string> expand_list(std::string_view templ) {
  auto xtempl = to_xchar(templ);
  long list = checked([&] { return imtopn_(xtempl.data()); });
  std::vector<std::string> names;
  std::vector<short> name(1024, 0);
  long maxch = 1023;
  try {
    while (checked([&] { return imtgem_(&list, name.data(), &maxch); }) != kEof) {
      names.push_back(from_xchar(name.data()));
    }
  } catch (const Error&) {
    imtcle_(&list);
    throw;
  }
  checked([&] { imtcle_(&list); });
  return names;
}

}  // namespace iraf
