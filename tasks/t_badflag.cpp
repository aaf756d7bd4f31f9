// TGBADX -- stamp -2 (an excluded pixel of the fit's masks) into a
// segmentation image (task vevevez), in place, wherever a bad-pixel image
// holds the value "badflag"; every other pixel keeps its value.

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "iraf/boundary.h"
#include "iraf/clpar.h"
#include "iraf/error.h"
#include "iraf/fitsstorage.h"
#include "iraf/image.h"
#include "iraf/imagecheck.h"
#include "iraf/inplace.h"
#include "iraf/message.h"
#include "iraf/outputnames.h"
#include "iraf/paramnames.h"
#include "model/galaxy.h"
#include "tasks/procedures.h"

namespace {

// The segmentation image must take -2 back. Unsigned pixels cannot hold it,
// and IRAF's FITS kernel cannot write back pixels it converts as it reads
// them (8-bit and scaled integers): the update would fail at its end with
// "File write error".
void check_takes_minus_two(const iraf::Image& seg) {
  const std::string_view name = seg.name();
  const long type = seg.pixel_type();
  if (type == iraf::kTyUshort || type == iraf::kTyUbyte) {
    throw iraf::task_error("seg_image %s holds unsigned integers, which cannot hold -2", {name});
  }
  const std::optional<iraf::FitsStorage> storage = iraf::fits_storage(seg);
  if (!storage) return;
  if (storage->bitpix == 8) {
    throw iraf::task_error("seg_image %s holds 8-bit integers (FITS BITPIX 8), which IRAF cannot write back: "
                           "copy it to 16-bit integers with imcopy first",
                           {name});
  }
  if (storage->bscale != 1.0 || storage->bzero != 0.0) {
    throw iraf::task_error("seg_image %s holds scaled integers (FITS BSCALE %g, BZERO %g), which IRAF cannot "
                           "write back: copy it to reals with imcopy first",
                           {name, storage->bscale, storage->bzero});
  }
}

// Both images are read and checked before the segmentation image is
// touched, and the update lands whole or not at all (iraf/inplace.h): a
// failing or interrupted call leaves the image exactly as it was.
void flag_bad_pixels() {
  // Another update of the image waits from here until this one has landed;
  // the image is read once this call holds the lock.
  const iraf::UpdateLock lock(iraf::open_image_param("seg_image"));
  iraf::Image seg = iraf::open_image_param("seg_image");
  const std::string seg_name = seg.name();
  check_takes_minus_two(seg);
  const long nx = seg.nx(), ny = seg.ny();
  const std::span<const float> in = iraf::finite_pixels("seg_image", seg);
  std::vector<float> stamped(in.begin(), in.end());
  iraf::Image bad = iraf::open_image_param("bad_image");
  const std::span<const float> flags = iraf::finite_pixels("bad_image", bad, nx, ny);
  const float badflag = iraf::cl::get_number("badflag");
  for (std::size_t p = 0; p < stamped.size(); ++p) {
    if (flags[p] == badflag) stamped[p] = c2d::kExcluded;
  }
  const iraf::InputFiles inputs[] = {iraf::image_input("seg_image", seg), iraf::image_input("bad_image", bad)};
  seg.close();
  bad.close();
  iraf::ImageUpdate update(seg_name, inputs);
  std::ranges::copy(stamped, update.image().write_buffer().begin());
  update.commit();
}

}  // namespace

extern "C" long tgbadx_() { return iraf::run_procedure(flag_bad_pixels); }
