// TDQFCB -- combine data-quality images into one bad-pixel image (task
// vadevuv): -2 (an excluded pixel of the fit's masks) where every listed
// image flags the pixel, that is, is not 0; 0 elsewhere. The output is a new
// real image with the header and size of "in_image".

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "iraf/boundary.h"
#include "iraf/clpar.h"
#include "iraf/error.h"
#include "iraf/image.h"
#include "iraf/imagecheck.h"
#include "iraf/imtlist.h"
#include "iraf/outputnames.h"
#include "iraf/paramnames.h"
#include "iraf/pending.h"
#include "iraf/tempnames.h"
#include "model/galaxy.h"
#include "tasks/procedures.h"

namespace {

// Adds 1 to the count of every pixel that the data-quality image flags.
void count_flags(std::span<const float> quality, std::span<float> counts) {
  for (std::size_t p = 0; p < counts.size(); ++p) {
    if (quality[p] != 0.0f) counts[p] += 1.0f;
  }
}

// Every input is read and checked before the output exists, and the output
// is written under a temporary name that takes its own when complete: a
// failing or interrupted call leaves no output.
void merge_quality_images() {
  iraf::Image in = iraf::open_image_param("in_image");
  const std::string out_name = iraf::name_param("dqfc_image");
  const std::string templ = iraf::cl::get_string("imlist");
  const long nx = in.nx(), ny = in.ny();
  const iraf::ImageList list = iraf::expand_list("imlist", templ);
  const std::vector<std::string>& names = list.names;
  // With no image every count equals 0 and every pixel would be excluded,
  // so that the fit would skip the galaxy.
  if (names.empty()) throw iraf::Error(iraf::kTaskError, "imlist names no data-quality image");
  std::vector<iraf::InputFiles> inputs = list.list_files;
  inputs.push_back(iraf::image_input("in_image", in));
  std::vector<float> counts(static_cast<std::size_t>(nx * ny), 0.0f);
  for (const std::string& name : names) {
    iraf::Image quality = iraf::open_image("imlist", name);
    iraf::check_frame("data-quality image", quality);
    inputs.push_back(iraf::image_input("imlist", quality));
    count_flags(iraf::finite_pixels("data-quality image", quality, nx, ny), counts);
    quality.close();
  }
  const iraf::OutputName output[] = {{"dqfc_image", out_name}};
  iraf::check_output_names(inputs, output);
  iraf::PendingOutput pending =
      iraf::begin_output(iraf::PendingOutput::Kind::kImage, out_name, iraf::tags::kOutput, inputs);
  iraf::Image out = iraf::Image::new_copy(pending.temp(), in, nx, ny);
  const auto all = static_cast<float>(names.size());
  std::ranges::transform(counts, out.write_buffer().begin(),
                         [all](float count) { return count == all ? c2d::kExcluded : 0.0f; });
  out.close(pending.final_name());
  pending.commit();
  in.close();
}

}  // namespace

extern "C" long tdqfcb_() { return iraf::run_procedure(merge_quality_images); }
