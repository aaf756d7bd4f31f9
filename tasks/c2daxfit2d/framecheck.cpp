#include "tasks/c2daxfit2d/framecheck.h"

#include <string>

#include "engine/paramtable.h"
#include "engine/resample.h"
#include "fit/likelihood.h"
#include "iraf/error.h"
#include "iraf/imagecheck.h"
#include "model/workspace.h"

namespace c2d {
namespace {

[[noreturn]] void refuse(const std::string& message) { throw iraf::Error(iraf::kTaskError, message); }

}  // namespace

void check_fit_frame(std::string_view what, const iraf::Image& image) {
  const std::string name = std::string(what) + " " + image.name();
  if (!iraf::is_frame(image)) refuse(name + " is " + iraf::size_text(image) + " pixels: the task fits 2-D images");
  if (image.nx() > kMaxWorkMesh || image.ny() > kMaxWorkMesh) {
    refuse(name + " is " + iraf::size_text(image) + " pixels: the task takes images up to " +
           std::to_string(kMaxWorkMesh) + " pixels a side");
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
