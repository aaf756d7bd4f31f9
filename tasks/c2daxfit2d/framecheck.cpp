#include "tasks/c2daxfit2d/framecheck.h"

#include <string>

#include "engine/paramtable.h"
#include "engine/resample.h"
#include "engine/surfcore.h"
#include "fit/likelihood.h"
#include "iraf/error.h"

namespace c2d {
namespace {

[[noreturn]] void refuse(const std::string& message) { throw iraf::Error(iraf::kTaskError, message); }

std::string size_text(const iraf::Image& image) {
  std::string text = std::to_string(image.length(1));
  for (int axis = 2; axis <= image.axes(); ++axis) text += " by " + std::to_string(image.length(axis));
  return text;
}

}  // namespace

void check_frame(std::string_view what, const iraf::Image& image) {
  const std::string name = std::string(what) + " " + image.name();
  bool planes = image.axes() >= 2;
  for (int axis = 3; axis <= image.axes(); ++axis) planes = planes && image.length(axis) == 1;
  if (!planes) refuse(name + " is " + size_text(image) + " pixels: the task fits 2-D images");
  if (image.nx() > kMaxWorkMesh || image.ny() > kMaxWorkMesh) {
    refuse(name + " is " + size_text(image) + " pixels: the task takes images up to " +
           std::to_string(kMaxWorkMesh) + " pixels a side");
  }
}

std::span<const float> finite_pixels(std::string_view what, const iraf::Image& image) {
  const iraf::Image::Screened read = image.read_screened();
  if (!read.nonfinite.empty()) {
    refuse(std::string(what) + " " + image.name() + " has " + std::to_string(read.nonfinite.size()) +
           " pixels that are not finite reals (NaN, infinite or beyond the reals)");
  }
  return read.pixels;
}

void check_core_mesh(const RenderControls& c) {
  const long m = core_mesh_needed(c);
  if (m > kMaxWorkMesh) {
    refuse("osamp = " + std::to_string(c.osamp) + " needs a core mesh of " + std::to_string(m) +
           " pixels: the task takes meshes up to " + std::to_string(kMaxWorkMesh));
  }
}

void check_good_pixels(int band, std::span<const float> mask, std::span<const float> sigma, float galaxy,
                       long nx, long ny, long n) {
  const FrameCover cover = outer_cover(nx, ny, n);
  long good = 0;
  for (long j = 1; j <= ny; ++j) {
    for (long i = 1; i <= nx; ++i) {
      const auto p = static_cast<std::size_t>((j - 1) * nx + (i - 1));
      if (is_good_pixel(mask[p], galaxy) && cover.reaches(i, j) && (sigma.empty() || sigma[p] != 0.0f)) ++good;
    }
  }
  if (good < kSampledLines) {
    refuse("band " + std::to_string(band) + " has " + std::to_string(good) +
           " good pixels: the fit of " + std::to_string(kSampledLines) + " parameters needs at least as many");
  }
}

}  // namespace c2d
