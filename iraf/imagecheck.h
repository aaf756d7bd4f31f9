// Checks of a task's input images, made before anything is created: one 2-D
// frame, and pixels that are finite reals. IRAF's FITS kernel reads a pixel
// that is NaN or infinite in the file (and IRAF's conversion a double beyond
// the range of reals) as 0 without a word, so a task must look for them:
//   - data that may leave a pixel out (a sky, a residual) read it with
//     Image::read_screened(), leave the listed pixels out and say how many
//     with report_left_out();
//   - images that must be whole (masks, segmentation, data-quality,
//     bad-pixel, template and PSF images) read it with finite_pixels(),
//     which refuses the image.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "iraf/image.h"

namespace iraf {

// The image's size over all its axes: "21 by 21 by 2"; "0" for no axes.
std::string size_text(const Image& image);
// Whether the image is one 2-D frame: at least two axes, every axis beyond
// the second of length 1.
bool is_frame(const Image& image);
// Refuses an image that is not one 2-D frame (a 1-D image, a cube of more
// than one plane), naming it as `what` ("mask image", "in_image", ...):
// "mask image c.fits is 21 by 21 by 2 pixels: the task takes one 2-D frame".
void check_frame(std::string_view what, const Image& image);
// check_frame, and refuses a frame wider or taller than `most` pixels (the
// tasks that render a model hold the frame in a work mesh): "in_im w.fits is
// 8193 by 2 pixels: the task takes images up to 8192 pixels a side".
void check_frame(std::string_view what, const Image& image, long most);

// The whole image, or its columns 1 to nx and rows 1 to ny, refused with an
// error naming it as `what` when a pixel is not a finite real: "mask image
// m.fits has 3 pixels that are not finite reals (NaN, infinite or beyond the
// reals)". The buffer is the image's (Image::read()).
std::span<const float> finite_pixels(std::string_view what, const Image& image);
std::span<const float> finite_pixels(std::string_view what, const Image& image, long nx, long ny);

// A real header keyword that the task uses, refused unless its card holds a
// finite real that is not INDEF (iraf/realvalue.h: FITS writes exponents with
// E or D, and "1D5" is 100000), naming the image as `what` and the keyword:
// "model image b_o: DB = 1E+999 is beyond the range of reals", "model image
// d_o has no keyword DB".
float header_real(std::string_view what, const Image& image, std::string_view key);

// One line on the standard error stream for the pixels of `image` a task
// leaves out: "DUDE: 3 pixels of sky.fits are not finite reals: left out of
// the statistics" for ("DUDE", "sky.fits", 3, "the statistics"). Nothing
// for a count of 0.
void report_left_out(std::string_view task, std::string_view image, std::size_t count, std::string_view of);

}  // namespace iraf
