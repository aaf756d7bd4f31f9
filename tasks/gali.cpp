#include "tasks/gali.h"

#include <string>
#include <string_view>

#include "engine/errors.h"
#include "engine/host.h"
#include "engine/paramtable.h"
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
#include "iraf/realvalue.h"
#include "iraf/tempnames.h"
#include "model/modelchain.h"
#include "model/modelkeys.h"
#include "model/workspace.h"
#include "tasks/engine_error.h"

namespace c2d {
namespace {

[[noreturn]] void refuse(const std::string& message) { throw iraf::Error(iraf::kTaskError, message); }

// A parameter of the pset ruvoreri, which a compiled task reads by its full name.
std::string pset(std::string_view name) { return "ruvoreri." + std::string(name); }

// The engine's view of the task: the Gaussian PSF's seeing and image scale
// as the pset gives them, and its warnings on the standard error output
// only when "verbose" asks for output at all.
class GaliHost final : public Host {
 public:
  GaliHost(float seeing, float imscale, bool verbose) : seeing_(seeing), imscale_(imscale), verbose_(verbose) {}
  float real_param(std::string_view name) override {
    if (name == "seeing") return seeing_;
    if (name == "imscale") return imscale_;
    throw DomainError("gali has no parameter " + std::string(name));
  }
  void warn(std::string_view line) override {
    if (!verbose_) return;
    iraf::eprint("%s\n", {line});
    iraf::flush(iraf::kStderr);
  }

 private:
  float seeing_, imscale_;
  bool verbose_;
};

// The output is always a FITS file, whatever "imtype" says: zaradeva hands
// it to the source extractor by its file name.
std::string fits_name(const std::string& name) {
  return name.ends_with(".fits") || name.ends_with(".fit") ? name : name + ".fits";
}

struct Request {
  std::string out_name, psftype;
  ParamTable table{};
  float seeing = 0.0f, imscale = 0.0f, c_abs = 0.0f;
  long osamp = 1;
  bool verbose = false;
};

// Every real must be a number (INDEF, NaN and values beyond the reals are
// refused, naming the parameter): the model would write INDEF into the
// header and into every pixel, or overflow.
Request read_request() {
  Request q;
  q.out_name = fits_name(iraf::name_param("out_im"));
  // The drawn values are this task's parameters, the fixed ones the pset's.
  constexpr std::pair<int, const char*> kDrawn[] = {{LTOT, "lt"}, {BT, "bt"}, {RE, "re"}, {E, "e"},
                                                   {RD, "rd"},   {I, "i"},   {NB, "nb"}};
  for (const auto& [line, param] : kDrawn) q.table[at(line, VALUE)] = iraf::cl::get_number(param);
  constexpr std::pair<int, const char*> kFixed[] = {{PHIB, "phib"}, {PHID, "phid"}, {DX, "dx"}, {DY, "dy"}, {DB, "db"}};
  for (const auto& [line, param] : kFixed) q.table[at(line, VALUE)] = iraf::cl::get_number(pset(param));
  q.imscale = iraf::cl::get_real(pset("imscale"));
  q.psftype = iraf::cl::get_string(pset("psftype"));
  q.seeing = iraf::cl::get_real(pset("seeing"));
  q.c_abs = iraf::cl::get_number(pset("c_abs"));
  q.osamp = iraf::cl::get_whole(pset("osamp"), 1);
  q.verbose = iraf::cl::get_bool(pset("verbose"));

  iraf::check_name("out_im", q.out_name);
  check_psf_type(q.psftype);
  // Only the Gaussian PSF is built from them, as in the fitting task.
  if (q.psftype == "gaussian") {
    iraf::require_real(pset("seeing"), q.seeing);
    iraf::require_real(pset("imscale"), q.imscale);
  }
  return q;
}

// An existing output is refused whatever "imclobber" says, and so is one
// that names an input as a file, or whose temporary name IRAF would shorten.
void check_output(const Request& q, const iraf::Image& in, const iraf::Image& psf) {
  if (iraf::image_exists(q.out_name)) refuse("out_im " + q.out_name + " already exists");
  const iraf::InputFiles inputs[] = {iraf::image_input("in_im", in), iraf::image_input(pset("in_psf"), psf)};
  const iraf::OutputName output[] = {{"out_im", q.out_name}};
  iraf::check_output_names(inputs, output);
  const std::string temp = iraf::temp_image_name(q.out_name, iraf::tags::kGalaxy);
  if (temp.size() > iraf::kMaxName) {
    refuse("out_im " + q.out_name + ": its directory is too long for the temporary name " + temp);
  }
}

// Everything is checked before the output exists, and the output is written
// under a temporary name that takes the final one only when it is complete:
// an error, an interrupt or a killed process never leaves a partial image
// under the name, which zaradeva and a rerun would take for a finished one.
void render() {
  iraf::Image in = iraf::open_image_param("in_im", kMaxWorkMesh);
  const long nx = in.nx(), ny = in.ny();
  const Request q = read_request();
  GaliHost host(q.seeing, q.imscale, q.verbose);
  HostScope scope(&host);

  // The PSF image is read for every type: its width sets the core mesh.
  iraf::Image psf = iraf::open_image_param(pset("in_psf"), kMaxWorkMesh);
  const std::span<const float> psf_pixels = iraf::finite_pixels(pset("in_psf"), psf);
  try {
    check_psf_image(q.psftype, psf_pixels, psf.nx(), psf.ny());
  } catch (const DomainError& e) {
    refuse(pset("in_psf") + " " + psf.name() + ": " + iraf_error(e).what());
  }
  const ChainSetup setup{nx, ny, psf.nx(), q.osamp, q.c_abs, q.psftype};
  check_core_mesh(render_controls(setup));
  check_output(q, in, psf);

  ChainWorkspace workspace(setup);
  const iraf::InputFiles inputs[] = {iraf::image_input("in_im", in), iraf::image_input(pset("in_psf"), psf)};
  iraf::PendingOutput pending = iraf::begin_output(iraf::PendingOutput::Kind::kImage, q.out_name, iraf::tags::kGalaxy,
                                                   inputs, iraf::PendingOutput::Replace::kNever);
  iraf::Image out = iraf::Image::new_copy(pending.temp(), in, nx, ny);
  workspace.add_band(psf_pixels, psf.nx(), psf.ny(), out.write_buffer());
  render_band(workspace.chain(), 1, q.table);
  write_model_keywords(out, q.table, q.c_abs);
  out.close(pending.final_name());
  pending.commit();
  psf.close();
  in.close();
  if (q.verbose) iraf::print("GALI: %s written\n", {std::string_view(q.out_name)});
}

}  // namespace

void gali() {
  try {
    render();
  } catch (const DomainError& e) {
    throw iraf_error(e);
  }
}

}  // namespace c2d
