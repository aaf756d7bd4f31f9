// The images and files that a task's CL parameters name, read, checked and
// opened in one step, every error naming the parameter:
//   "in_image is empty: give an image name",
//   "in_image: Cannot open image (nosuch.fits)",
//   "in_image dq1.fits[1x0]: IRAF cannot take the brackets [1x0]: ...",
//   "in_image cube.fits is 60 by 60 by 2 pixels: the task takes one 2-D frame".
// A name is checked before IRAF sees it (iraf/imagesyntax.h): some malformed
// names fail inside IRAF past any error handler, with IRAF's message alone.
#pragma once

#include <string>
#include <string_view>

#include "iraf/image.h"

namespace iraf {

// The image `name` that the parameter `param` gives (an entry of its list, or
// an image named after its value), opened read-only.
Image open_image(std::string_view param, std::string_view name);

// The image the CL parameter `param` names, opened read-only and checked to
// be one 2-D frame; with `most`, one of at most `most` pixels a side.
Image open_image_param(std::string_view param);
Image open_image_param(std::string_view param, long most);

// The name of a file or a new image that the CL parameter `param` gives:
// refused when it is empty (IRAF's "Illegal filename operand (null string)"
// names nothing) or longer than IRAF's longest name (iraf/names.h).
std::string name_param(std::string_view param);

}  // namespace iraf
