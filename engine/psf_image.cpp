#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "engine/errors.h"
#include "engine/psf.h"

namespace c2d {
namespace {

// Image pixel offsets from the centre that are placed, on an axis of `size`.
struct Placement {
  long centre;
  long first;
  long last;
};

Placement placement(long size, PsfImageKind kind) {
  if (kind == PsfImageKind::kModel) return {size / 2 + 1, -(size / 2), size / 2 - 1};
  return {(size - 1) / 2 + 1, -((size - 1) / 2), (size - 1) / 2};
}

// Divides the image by the sum of its pixels.
void normalise(std::span<float> image, long w, long h) {
  const float sum = psf_image_sum(image, w, h);
  for (float& v : image) v /= sum;
}

}  // namespace

float psf_image_sum(std::span<const float> image, long w, long h) {
  float sum = 0.0f;
  for (long x = 0; x < w; ++x) {
    for (long y = 0; y < h; ++y) {
      // Each real sum is formed in double and rounded once, which gives the
      // real sum exactly (a double holds more than twice a real's digits),
      // and a sum beyond the reals is caught before it overflows under the traps.
      const double next = static_cast<double>(sum) + image[static_cast<std::size_t>(y * w + x)];
      if (!(std::fabs(next) <= std::numeric_limits<float>::max())) {
        throw DomainError("PSF image pixels do not sum to a finite real: it cannot be normalised");
      }
      sum = static_cast<float>(next);
    }
  }
  if (sum == 0.0f) throw DomainError("PSF image pixels sum to %g: it cannot be normalised", {sum});
  return sum;
}

void image_psf(const PsfMeshes& psf, long osamp, std::span<float> image, long w, long h, PsfImageKind kind) {
  normalise(image, w, h);
  std::fill(psf.core.begin(), psf.core.end(), 0.0f);
  const long m = psf.m;
  const Placement px = placement(w, kind), py = placement(h, kind);
  for (long b = py.first; b <= py.last; ++b) {
    const long y = m / 2 + b;
    if (y < 1 || y > m) continue;
    for (long a = px.first; a <= px.last; ++a) {
      const long x = m / 2 + a;
      if (x < 1 || x > m) continue;
      psf.core[static_cast<std::size_t>((y - 1) * m + (x - 1))] =
          image[static_cast<std::size_t>((py.centre + b - 1) * w + (px.centre + a - 1))];
    }
  }
  finish_psf(psf, osamp);
}

}  // namespace c2d

namespace {

long image_door(float* outer, float* outer_nyquist, long n, float* core, float* core_nyquist, long m, long osamp,
                float* image, long w, long h, c2d::PsfImageKind kind) {
  if (w < 1 || h < 1)
    throw c2d::DomainError("PSF image of " + std::to_string(w) + " x " + std::to_string(h) + " pixels is empty");
  c2d::image_psf(c2d::psf_meshes(outer, outer_nyquist, n, core, core_nyquist, m), osamp,
                 std::span<float>(image, static_cast<std::size_t>(w * h)), w, h, kind);
  return 0;
}

}  // namespace

// MTINYF -- PSF from an even-sized model-PSF image, transformed.
long mtinyf_(float* outer, float* outer_nyquist, long* n, float* core, float* core_nyquist, long* m, long* osamp,
             float* image, long* w, long* h) {
  return image_door(outer, outer_nyquist, *n, core, core_nyquist, *m, *osamp, image, *w, *h,
                    c2d::PsfImageKind::kModel);
}

// MUSERF -- PSF from an odd-sized user PSF image, transformed.
long muserf_(float* outer, float* outer_nyquist, long* n, float* core, float* core_nyquist, long* m, long* osamp,
             float* image, long* w, long* h) {
  return image_door(outer, outer_nyquist, *n, core, core_nyquist, *m, *osamp, image, *w, *h,
                    c2d::PsfImageKind::kUser);
}
