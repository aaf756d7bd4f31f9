// TGBADX -- stamp -2 (an excluded pixel of the fit's masks) into a
// segmentation image, in place, wherever a bad-pixel image holds the value
// "badflag"; every other pixel keeps its value.

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "model/galaxy.h"
#include "iraf/boundary.h"
#include "iraf/clpar.h"
#include "iraf/error.h"
#include "iraf/image.h"
#include "iraf/names.h"
#include "tasks/procedures.h"

namespace {

// The segmentation image is mapped for writing only once everything is read
// and checked: IRAF rewrites the header of an image mapped for writing when
// it unmaps it, so a failure leaves the image exactly as it was.
void flag_bad_pixels() {
  const std::string seg_name = iraf::cl::get_string("seg_image");
  const std::string bad_name = iraf::cl::get_string("bad_image");
  iraf::check_name("seg_image", seg_name);
  iraf::check_name("bad_image", bad_name);
  iraf::Image seg = iraf::Image::open(seg_name);
  const long type = seg.pixel_type();
  if (type == iraf::kTyUshort || type == iraf::kTyUbyte) {
    throw iraf::Error(iraf::kTaskError,
                      "seg_image " + seg_name + " holds unsigned integers, which cannot hold -2");
  }
  const long nx = seg.nx(), ny = seg.ny();
  const std::span<const float> in = seg.read();
  std::vector<float> stamped(in.begin(), in.end());
  iraf::Image bad = iraf::Image::open(bad_name);
  const std::span<const float> flags = bad.read(nx, ny);
  const float badflag = iraf::cl::get_real("badflag");
  for (std::size_t p = 0; p < stamped.size(); ++p) {
    if (flags[p] == badflag) stamped[p] = c2d::kExcluded;
  }
  seg.close();
  bad.close();
  iraf::Image out = iraf::Image::open_read_write(seg_name);
  const std::span<float> pixels = out.write_buffer();
  std::copy(stamped.begin(), stamped.end(), pixels.begin());
  out.close();
}

}  // namespace

extern "C" long tgbadx_() { return iraf::run_procedure(flag_bad_pixels); }
