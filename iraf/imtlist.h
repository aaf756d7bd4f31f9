// IRAF image-name templates ("a,b", "@list", "img*.fits").
#pragma once

#include <string_view>
#include <vector>

#include "iraf/outputnames.h"

namespace iraf {

struct ImageList {
  std::vector<std::string> names;
  // The list files the template reads ("@name", and the list files named in
  // those, which IRAF reads too), as inputs of the call: no output may
  // replace one.
  std::vector<InputFiles> list_files;
};

// The names of the template that the CL parameter `param` gives, in order,
// each checked with check_name(param) (iraf/names.h). Entries are expanded
// one by one, and an entry is refused with one error naming `param` and the
// entry, before anything is created, when:
//   - IRAF cannot expand it (iraf/imagesyntax.h): IRAF would crash;
//   - it names a list file that does not exist, or one whose lines do:
//     IRAF's expansion drops such an entry without a word;
//   - it gives no name at all (a pattern that matches nothing, a list file
//     of blank lines, brackets IRAF cannot parse): the list would silently
//     lose images;
//   - IRAF's expansion of it fails ("unknown expression type"), or it holds
//     brackets while its image does not exist ("new.fits[1]": IRAF crashed).
// An entry of a list file is IRAF's to read: it takes "sub//a.fits" there for
// "suba.fits", as it always has.
ImageList expand_list(std::string_view param, std::string_view templ);

}  // namespace iraf
