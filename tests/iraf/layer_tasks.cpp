// A task table of tests for the IRAF layer's outputs, run under the CL:
//   stamp image value pause     adds `value` to every pixel of an existing
//                               image and 1 to its keyword STAMPS, all at
//                               once (iraf/inplace.h);
//   replica image output pause  writes a new real copy of an image, which
//                               takes its name only when complete
//                               (iraf/pending.h), and never an input's name;
// each after `pause` seconds, in which a test interrupts it.
#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "iraf/clpar.h"
#include "iraf/image.h"
#include "iraf/inplace.h"
#include "iraf/outputnames.h"
#include "iraf/pending.h"
#include "iraf/printf.h"
#include "iraf/task.h"

namespace {

void pause(float seconds) { std::this_thread::sleep_for(std::chrono::duration<float>(seconds)); }

void stamp() {
  const std::string name = iraf::cl::get_string("image");
  const float value = iraf::cl::get_number("value");
  const float seconds = iraf::cl::get_number("pause");
  iraf::ImageUpdate update(name, "u");
  iraf::Image& image = update.image();
  const std::span<const float> read = image.read();
  std::vector<float> pixels(read.begin(), read.end());
  const float stamps = image.get_real("STAMPS");
  for (float& p : pixels) p += value;
  std::ranges::copy(pixels, image.write_buffer().begin());
  image.put_real("STAMPS", stamps + 1.0f);
  // An interrupt that lands here leaves the image as it was.
  pause(seconds);
  update.commit();
}

void replica() {
  const std::string in_name = iraf::cl::get_string("image");
  const std::string out_name = iraf::cl::get_string("output");
  const float seconds = iraf::cl::get_number("pause");
  const iraf::Image in = iraf::Image::open(in_name);
  iraf::check_output_names({{iraf::image_input("image", in)}}, {{{"output", out_name}}});
  iraf::PendingOutput pending = iraf::begin_output(iraf::PendingOutput::Kind::kImage, out_name, "c");
  iraf::Image out = iraf::Image::new_copy(pending.temp(), in, in.nx(), in.ny());
  std::ranges::copy(in.read(), out.write_buffer().begin());
  // An interrupt that lands here leaves no image under the output's name.
  pause(seconds);
  out.close();
  pending.commit();
}

constexpr iraf::Task kTasks[] = {{"stamp", stamp}, {"replica", replica}};

}  // namespace

extern "C" long sysruk_(short* task, short* cmd, long* argoff, long* interact) {
  return iraf::dispatch(task, cmd, argoff, interact, kTasks);
}
