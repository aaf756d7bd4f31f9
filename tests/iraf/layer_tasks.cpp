// A task table of tests for the IRAF layer's outputs, run under the CL:
//   stamp image value pause     adds `value` to every pixel of an existing
//                               image and 1 to its keyword STAMPS, all at
//                               once (iraf/inplace.h);
//   replica image output pause  writes new real copies of an image (output:
//                               a list of at most two), which take their
//                               names together and only when complete
//                               (iraf/pending.h), and never an input's name;
// each after `pause` seconds, in which a test interrupts it.
#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "iraf/clpar.h"
#include "iraf/image.h"
#include "iraf/imagecheck.h"
#include "iraf/imtlist.h"
#include "iraf/inplace.h"
#include "iraf/outputnames.h"
#include "iraf/pending.h"
#include "iraf/printf.h"
#include "iraf/task.h"
#include "iraf/tempnames.h"

namespace {

void pause(float seconds) { std::this_thread::sleep_for(std::chrono::duration<float>(seconds)); }

void stamp() {
  const std::string name = iraf::cl::get_string("image");
  const float value = iraf::cl::get_number("value");
  const float seconds = iraf::cl::get_number("pause");
  const iraf::UpdateLock lock(iraf::Image::open(name));
  iraf::ImageUpdate update(name, {});
  iraf::Image& image = update.image();
  const std::span<const float> read = image.read();
  std::vector<float> pixels(read.begin(), read.end());
  const float stamps = iraf::header_real("image", image, "STAMPS");
  for (float& p : pixels) p += value;
  std::ranges::copy(pixels, image.write_buffer().begin());
  image.put_real("STAMPS", stamps + 1.0f);
  // An interrupt that lands here leaves the image as it was.
  pause(seconds);
  update.commit();
}

void replica() {
  const std::string in_name = iraf::cl::get_string("image");
  const std::vector<std::string> out_names = iraf::expand_list("output", iraf::cl::get_string("output")).names;
  const float seconds = iraf::cl::get_number("pause");
  const iraf::Image in = iraf::Image::open(in_name);
  std::vector<iraf::OutputName> outputs;
  for (const std::string& name : out_names) outputs.push_back({"output", name});
  const iraf::InputFiles inputs[] = {iraf::image_input("image", in)};
  iraf::check_output_names(inputs, outputs);
  // Each output is begun once the one before it exists: beginning one never
  // takes another of the call for a stale temporary.
  std::vector<iraf::PendingOutput> pending;
  std::vector<iraf::Image> copies;
  for (std::size_t k = 0; k < out_names.size(); ++k) {
    const std::string_view tag = iraf::tags::kModel[k];
    pending.push_back(iraf::begin_output(iraf::PendingOutput::Kind::kImage, out_names[k], tag, inputs));
    copies.push_back(iraf::Image::new_copy(pending.back().temp(), in, in.nx(), in.ny()));
    std::ranges::copy(in.read(), copies.back().write_buffer().begin());
  }
  // An interrupt that lands here leaves no image under an output's name.
  pause(seconds);
  for (iraf::Image& image : copies) image.close();
  std::vector<iraf::PendingOutput*> order;
  for (iraf::PendingOutput& p : pending) order.push_back(&p);
  iraf::commit_outputs(order);
}

constexpr iraf::Task kTasks[] = {{"stamp", stamp}, {"replica", replica}};

}  // namespace

extern "C" long sysruk_(short* task, short* cmd, long* argoff, long* interact) {
  return iraf::dispatch(task, cmd, argoff, interact, kTasks);
}
