// TDQFCB -- combine data-quality images into one bad-pixel image: -2 (an
// excluded pixel of the fit's masks) where every listed image flags the
// pixel, that is, is not 0; 0 elsewhere. The output is a new real image with
// the header and size of "in_image".

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "model/galaxy.h"
#include "iraf/boundary.h"
#include "iraf/clpar.h"
#include "iraf/error.h"
#include "iraf/image.h"
#include "iraf/imtlist.h"
#include "iraf/names.h"
#include "tasks/procedures.h"

namespace {

// Adds 1 to the count of every pixel that the data-quality image flags.
void count_flags(std::span<const float> quality, std::span<float> counts) {
  for (std::size_t p = 0; p < counts.size(); ++p) {
    if (quality[p] != 0.0f) counts[p] += 1.0f;
  }
}

void merge_quality_images() {
  const std::string in_name = iraf::cl::get_string("in_image");
  const std::string out_name = iraf::cl::get_string("dqfc_image");
  const std::string templ = iraf::cl::get_string("imlist");
  iraf::check_name("in_image", in_name);
  iraf::check_name("dqfc_image", out_name);
  iraf::Image in = iraf::Image::open(in_name);
  const long nx = in.nx(), ny = in.ny();
  const std::vector<std::string> names = iraf::expand_list(templ);
  // With no image every count equals 0 and every pixel would be excluded,
  // so that the fit would skip the galaxy: refuse before the output exists.
  if (names.empty()) throw iraf::Error(iraf::kTaskError, "imlist names no data-quality image");
  for (const std::string& name : names) iraf::check_name("imlist", name);
  iraf::Image out = iraf::Image::new_copy(out_name, in, nx, ny);
  const std::span<float> mask = out.write_buffer();
  std::fill(mask.begin(), mask.end(), 0.0f);
  for (const std::string& name : names) {
    iraf::Image quality = iraf::Image::open(name);
    count_flags(quality.read(nx, ny), mask);
    quality.close();
  }
  const auto all = static_cast<float>(names.size());
  for (float& m : mask) m = (m == all) ? c2d::kExcluded : 0.0f;
  out.close();
  in.close();
}

}  // namespace

extern "C" long tdqfcb_() { return iraf::run_procedure(merge_quality_images); }
