// Checks of the images of a fit, made before anything is created: what the
// images are (2-D frames of finite reals), how large the work meshes they
// ask for would be, and whether each band leaves enough pixels to constrain
// the model.
#pragma once

#include <span>
#include <string_view>

#include "engine/brightness.h"
#include "iraf/image.h"

namespace c2d {

// The largest work mesh a fit takes, in pixels a side. One convolution of an
// 8192 mesh took 3.6 s here (0.5 s at 4096), and an 8192 outer mesh with both
// bands' PSFs on it holds 768 MB, the core mesh with its shifted copy and
// PSFs 1 GB; the next size, 16384, needs four times that (osamp = 1000 took
// 4.2 GB). It bounds the images (the outer mesh is the power of two holding
// the frame, and an image is read whole) and, through osamp, the core mesh.
inline constexpr long kMaxWorkMesh = 8192;

// Refuses an image that is not one 2-D frame (a 1-D image, a cube of more
// than one plane) or is wider or taller than kMaxWorkMesh, naming it as
// `what` ("input image", "PSF image" ...).
void check_frame(std::string_view what, const iraf::Image& image);

// The whole image, refused when a pixel is not a finite real (NaN or
// infinite, or a double beyond the range of reals): a mask or PSF cannot
// leave such a pixel out.
std::span<const float> finite_pixels(std::string_view what, const iraf::Image& image);

// Refuses an oversampling whose core mesh would pass kMaxWorkMesh.
void check_core_mesh(const RenderControls& c);

// Refuses a band with fewer good pixels than the sampled parameters: pixels
// of mask -1, 0 or the galaxy's value that the model reaches (the outer mesh
// of size n leaves the last column and row of an even frame out) and, with
// sigma images, whose sigma is not 0.
void check_good_pixels(int band, std::span<const float> mask, std::span<const float> sigma, float galaxy,
                       long nx, long ny, long n);

}  // namespace c2d
