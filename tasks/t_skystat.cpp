// TGBKG -- sky background statistics of an image through its mask (task
// dude): three report lines on the standard output and, on request, a
// histogram of the kept sky values in a new text file, the bin width given
// in sky sigmas.

#include <optional>
#include <string>
#include <vector>

#include "estimates/skyestimate.h"
#include "iraf/boundary.h"
#include "iraf/clpar.h"
#include "iraf/error.h"
#include "iraf/image.h"
#include "iraf/imagecheck.h"
#include "iraf/message.h"
#include "iraf/names.h"
#include "iraf/outputnames.h"
#include "iraf/paramnames.h"
#include "iraf/pending.h"
#include "iraf/printf.h"
#include "iraf/tempnames.h"
#include "iraf/textfile.h"
#include "model/galaxy.h"
#include "tasks/histogram.h"
#include "tasks/procedures.h"
#include "tasks/skyreport.h"

namespace {

constexpr c2d::sky::ExtremesFormats kExtremes = {
    "Minimum pixel value (no clipping) = %g at (%g,%g)\tMaximum pixel value (no clipping) = %g at (%g,%g)\n",
    "Minimum pixel value = %g at (%g,%g)\tMaximum pixel value = %g at (%g,%g)\n"};

struct HistogramRequest {
  std::string name;  // "ohist"
  float bsize;       // the bin width in sky sigmas
  std::vector<iraf::InputFiles> inputs;
};

// "dohist" and, when it is yes, "ohist" and "bsize", read and checked
// before the statistics, so that a call whose histogram could not be
// written fails before it measures anything.
std::optional<HistogramRequest> histogram_request(const iraf::Image& image, const iraf::Image& mask) {
  if (!iraf::cl::get_bool("dohist")) return std::nullopt;
  HistogramRequest request{iraf::cl::get_string("ohist"), 0.0f,
                           {iraf::image_input("in_image", image), iraf::image_input("msk_image", mask)}};
  if (request.name.find_first_not_of(' ') == std::string::npos) {
    throw iraf::Error(iraf::kTaskError, "ohist names no histogram file: give one, or set dohist = no");
  }
  iraf::check_name("ohist", request.name);
  request.bsize = iraf::cl::get_number("bsize");
  const iraf::OutputName outputs[] = {{"ohist", request.name, false}};
  iraf::check_output_names(request.inputs, outputs);
  return request;
}

// The histogram is written under a temporary name and takes its own when
// complete: an interrupted call leaves no part of it under that name.
void write_histogram(const c2d::sky::Summary& summary, const HistogramRequest& request) {
  const float width = request.bsize * summary.stats.sigma;
  if (!(width > 0.0f)) {
    throw iraf::task_error("bsize %g times the sky sigma %g gives no positive bin width",
                           {request.bsize, summary.stats.sigma});
  }
  const std::optional<long> nhist = c2d::sky::bin_count(summary.sorted.values(), width);
  if (!nhist) {
    throw iraf::task_error("bsize %g times the sky sigma %g gives more than %d bins: give a larger bsize",
                           {request.bsize, summary.stats.sigma, c2d::sky::kMaxBins});
  }
  const auto bins = c2d::sky::histogram(summary.sorted.values(), *nhist);
  iraf::PendingOutput pending =
      iraf::begin_output(iraf::PendingOutput::Kind::kTextFile, request.name, iraf::tags::kHistogram, request.inputs);
  iraf::TextFile file = iraf::TextFile::create(pending.temp());
  for (const c2d::sky::Bin& b : bins) {
    iraf::fprint(file.fd(), "%g %g\n", {b.centre, b.count});
    iraf::flush(file.fd());
  }
  file.close();
  pending.commit();
}

// The mask, with the sky pixels whose image value is not a finite real
// excluded (-2): they are left out of the statistics, and an excluded pixel
// does not spoil its neighbours' isolation as an object would.
std::vector<float> sky_mask(const iraf::Image& mask, const iraf::Image::Screened& image, long nx, long ny) {
  const std::span<const float> codes = iraf::finite_pixels("msk_image", mask, nx, ny);
  std::vector<float> out(codes.begin(), codes.end());
  for (std::size_t p : image.nonfinite) {
    if (out[p] == c2d::sky::kSky) out[p] = c2d::kExcluded;
  }
  return out;
}

void sky_statistics() {
  iraf::Image image = iraf::open_image_param("in_image");
  const std::string& image_name = image.name();
  const long nx = image.nx(), ny = image.ny();
  iraf::Image mask_image = iraf::open_image_param("msk_image");
  const std::optional<HistogramRequest> request = histogram_request(image, mask_image);
  const iraf::Image::Screened pixels = image.read_screened();
  const std::vector<float> mask = sky_mask(mask_image, pixels, nx, ny);
  iraf::report_left_out("DUDE", image_name, pixels.nonfinite.size(), "the statistics");
  const c2d::sky::Estimate estimate = c2d::sky::estimate(pixels.pixels, mask, nx, ny);
  const std::optional<c2d::sky::Summary> summary = c2d::sky::report(estimate, image_name, kExtremes);
  if (summary && request) write_histogram(*summary, *request);
  mask_image.close();
  image.close();
}

}  // namespace

extern "C" long tgbkg_() { return iraf::run_procedure(sky_statistics); }
