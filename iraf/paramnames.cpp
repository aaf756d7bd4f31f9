#include "iraf/paramnames.h"

#include "iraf/clpar.h"
#include "iraf/error.h"
#include "iraf/imagecheck.h"
#include "iraf/imagesyntax.h"
#include "iraf/names.h"
#include "iraf/xstring.h"

namespace iraf {
namespace {

// The value of `param`, refused when it is blank: IRAF would report a
// missing image or an illegal file name without naming the parameter.
std::string name_of(std::string_view param, std::string_view what) {
  std::string name = cl::get_string(param);
  if (trimmed(name).empty()) {
    throw Error(kTaskError, std::string(param) + " is empty: give " + std::string(what));
  }
  check_name(param, name);
  return name;
}

}  // namespace

Image open_image(std::string_view param, std::string_view name) {
  check_name(param, name);
  const std::string fault = image_name_fault(name);
  if (!fault.empty()) throw Error(kTaskError, std::string(param) + " " + std::string(name) + ": " + fault);
  try {
    return Image::open(name);
  } catch (const Error& e) {
    throw Error(e.code(), std::string(param) + ": " + e.what());
  }
}

Image open_image_param(std::string_view param) {
  Image image = open_image(param, name_of(param, "an image name"));
  check_frame(param, image);
  return image;
}

Image open_image_param(std::string_view param, long most) {
  Image image = open_image(param, name_of(param, "an image name"));
  check_frame(param, image, most);
  return image;
}

std::string name_param(std::string_view param) { return name_of(param, "a name"); }

}  // namespace iraf
