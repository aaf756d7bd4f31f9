// A task table of tests for the IRAF layer's in-place update, run under the
// CL: "stamp image value pause" adds `value` to every pixel of an existing
// image and 1 to its keyword STAMPS, all at once (iraf/inplace.h), after
// `pause` seconds, in which a test interrupts it.
#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "iraf/clpar.h"
#include "iraf/image.h"
#include "iraf/inplace.h"
#include "iraf/printf.h"
#include "iraf/task.h"

namespace {

void stamp() {
  const std::string name = iraf::cl::get_string("image");
  const float value = iraf::cl::get_number("value");
  const float pause = iraf::cl::get_number("pause");
  iraf::ImageUpdate update(name, "u");
  iraf::Image& image = update.image();
  const std::span<const float> read = image.read();
  std::vector<float> pixels(read.begin(), read.end());
  const float stamps = image.get_real("STAMPS");
  for (float& p : pixels) p += value;
  std::ranges::copy(pixels, image.write_buffer().begin());
  image.put_real("STAMPS", stamps + 1.0f);
  // An interrupt that lands here leaves the image as it was.
  std::this_thread::sleep_for(std::chrono::duration<float>(pause));
  update.commit();
}

constexpr iraf::Task kTasks[] = {{"stamp", stamp}};

}  // namespace

extern "C" long sysruk_(short* task, short* cmd, long* argoff, long* interact) {
  return iraf::dispatch(task, cmd, argoff, interact, kTasks);
}
