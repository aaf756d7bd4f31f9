/*
 * Checks a task's input images before it uses them, and turns each fault into a task_error that
 * names the image as the caller's `what`. The shape checks read only the axis lengths.
 * finite_pixels reads through Image::read_screened and refuses any image with a listed pixel.
 * header_real parses a card's value with fits_real and vets it with real_fault. report_left_out
 * only warns, on the standard error stream.
 */
#include "iraf/imagecheck.h"

#include "iraf/error.h"
#include "iraf/message.h"
#include "iraf/printf.h"
#include "iraf/realvalue.h"
#include "iraf/xstring.h"

namespace iraf {
namespace {

// Passes the screened buffer through unchanged when no pixel was listed; only the count of listed
// pixels goes into the error.
std::span<const float> refused_unless_finite(std::string_view what, const Image& image,
                                             const Image::Screened& read) {
  if (!read.nonfinite.empty()) {
    throw task_error("%s %s has %d pixels that are not finite reals (NaN, infinite or beyond the reals)",
                     {what, std::string_view(image.name()), static_cast<long>(read.nonfinite.size())});
  }
  return read.pixels;
}

}  // namespace

std::string size_text(const Image& image) {
  // IRAF gives an image of no axes (a FITS unit of NAXIS = 0) an axis 1 of length 1.
  if (image.axes() == 0) return "0";
  std::string text = std::to_string(image.length(1));
  // Axes of 21, 21 and 2 give "21 by 21 by 2".
  for (int axis = 2; axis <= image.axes(); ++axis) text += " by " + std::to_string(image.length(axis));
  return text;
}

bool is_frame(const Image& image) {
  bool frame = image.axes() >= 2;
  // A 100 by 100 by 1 image is a frame; 100 by 100 by 2 is not.
  for (int axis = 3; axis <= image.axes(); ++axis) frame = frame && image.length(axis) == 1;
  return frame;
}

void check_frame(std::string_view what, const Image& image) {
  if (!is_frame(image)) {
    throw task_error("%s %s is %s pixels: the task takes one 2-D frame",
                     {what, std::string_view(image.name()), std::string_view(size_text(image))});
  }
}

void check_frame(std::string_view what, const Image& image, long most) {
  check_frame(what, image);
  // check_frame has passed, so nx() and ny() are the two sides of one frame.
  if (image.nx() > most || image.ny() > most) {
    throw task_error("%s %s is %s pixels: the task takes images up to %d pixels a side",
                     {what, std::string_view(image.name()), std::string_view(size_text(image)), most});
  }
}

std::span<const float> finite_pixels(std::string_view what, const Image& image) {
  return refused_unless_finite(what, image, image.read_screened());
}

std::span<const float> finite_pixels(std::string_view what, const Image& image, long nx, long ny) {
  return refused_unless_finite(what, image, image.read_screened(nx, ny));
}

float header_real(std::string_view what, const Image& image, std::string_view key) {
  const std::string_view name = image.name();
  const std::optional<std::string> field = image.card_value(key);
  if (!field) throw task_error("%s %s has no keyword %s", {what, name, key});
  // The shown value stops at the first '/' so a trailing comment stays out of the message;
  // fits_real still parses the whole field.
  const std::string_view value = trimmed(std::string_view(*field).substr(0, field->find('/')));
  const std::optional<double> number = fits_real(*field);
  if (!number) throw task_error("%s %s: %s = %s is not a real", {what, name, key, value});
  // An empty text means the value is a finite real, so the float cast below stays in range.
  const std::string fault = real_fault(*number);
  if (!fault.empty()) throw task_error("%s %s: %s = %s %s", {what, name, key, value, std::string_view(fault)});
  return static_cast<float>(*number);
}

void report_left_out(std::string_view task, std::string_view image, std::size_t count, std::string_view of) {
  if (count == 0) return;
  eprint("%s: %d pixels of %s are not finite reals: left out of %s\n",
         {task, static_cast<long>(count), image, of});
  flush(kStderr);
}

}  // namespace iraf
