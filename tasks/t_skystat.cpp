// TGBKG -- sky background statistics of an image through its mask (task
// dude): three report lines on the standard output and, on request, a
// histogram of the kept sky values in a new text file, the bin width given
// in sky sigmas.

#include <optional>
#include <string>

#include "estimates/skyestimate.h"
#include "iraf/boundary.h"
#include "iraf/clpar.h"
#include "iraf/error.h"
#include "iraf/image.h"
#include "iraf/names.h"
#include "iraf/printf.h"
#include "iraf/textfile.h"
#include "tasks/histogram.h"
#include "tasks/numtext.h"
#include "tasks/procedures.h"
#include "tasks/skyreport.h"

namespace {

constexpr c2d::sky::ExtremesFormats kExtremes = {
    "Minimum pixel value (no clipping) = %g at (%g,%g)\tMaximum pixel value (no clipping) = %g at (%g,%g)\n",
    "Minimum pixel value = %g at (%g,%g)\tMaximum pixel value = %g at (%g,%g)\n"};

void write_histogram(const c2d::sky::Summary& summary) {
  const std::string name = iraf::cl::get_string("ohist");
  iraf::check_name("ohist", name);
  const float bsize = iraf::cl::get_real("bsize");
  const float width = bsize * summary.stats.sigma;
  if (!(width > 0.0f)) {
    throw iraf::Error(iraf::kTaskError, "bsize " + c2d::number_text(bsize) + " times the sky sigma " +
                                            c2d::number_text(summary.stats.sigma) +
                                            " gives no positive bin width");
  }
  const auto bins = c2d::sky::histogram(summary.sorted.values(), width);
  iraf::TextFile file = iraf::TextFile::create(name);
  for (const c2d::sky::Bin& b : bins) {
    iraf::fprint(file.fd(), "%g %g\n", {b.centre, b.count});
    iraf::flush(file.fd());
  }
  file.close();
}

void sky_statistics() {
  const std::string image_name = iraf::cl::get_string("in_image");
  const std::string mask_name = iraf::cl::get_string("msk_image");
  iraf::check_name("in_image", image_name);
  iraf::check_name("msk_image", mask_name);
  iraf::Image image = iraf::Image::open(image_name);
  const long nx = image.nx(), ny = image.ny();
  const std::span<const float> pixels = image.read();
  iraf::Image mask = iraf::Image::open(mask_name);
  const c2d::sky::Estimate estimate = c2d::sky::estimate(pixels, mask.read(nx, ny), nx, ny);
  const std::optional<c2d::sky::Summary> summary = c2d::sky::report(estimate, image_name, kExtremes);
  // "dohist" is read only after a passed gate: the CL asks for nothing else.
  if (summary && iraf::cl::get_bool("dohist")) write_histogram(*summary);
  mask.close();
  image.close();
}

}  // namespace

extern "C" long tgbkg_() { return iraf::run_procedure(sky_statistics); }
