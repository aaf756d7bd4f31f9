// TGSELC -- simulate the selection function of a source-detection run (task
// zaradeva). In each of "ngal" trials: draw a bulge plus disk galaxy within
// the ranges of the range file, have the model task gali render it onto the
// template's frame (its fixed parameters set in the pset ruvoreri), add
// Poisson noise and the template, run the source extractor "sex" on the
// result, and append the twelve parameter values and 1 (something found) or
// 0 (nothing) to the detection table. Every name and text that reaches a
// command line is checked before the table exists (tasks/cmdsafe.h), and so
// is every value and file the run uses.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "iraf/boundary.h"
#include "iraf/clpar.h"
#include "iraf/error.h"
#include "iraf/filename.h"
#include "iraf/image.h"
#include "iraf/imagecheck.h"
#include "iraf/message.h"
#include "iraf/names.h"
#include "iraf/outputnames.h"
#include "iraf/paramnames.h"
#include "iraf/pending.h"
#include "iraf/printf.h"
#include "iraf/realvalue.h"
#include "iraf/textfile.h"
#include "tasks/cmdsafe.h"
#include "tasks/procedures.h"
#include "tasks/selsim.h"

namespace {

using c2d::selsim::Draw;
using c2d::selsim::Ranges;

[[noreturn]] void refuse(const std::string& message) { throw iraf::Error(iraf::kTaskError, message); }

struct Settings {
  std::string range_file, tmpl_image, out_file, in_psf, sexroot, psftype;
  long ngal = 0, seed = 0, osamp = 1;
  float seeing = 0.0f, imscale = 0.0f, egain = 0.0f, c_abs = 0.0f;
  bool loggen = false;
};

// The files of a trial, named after the template and "sexroot".
struct TrialFiles {
  std::string galaxy, config, params, catalogue;
};

void check_word(const std::string& param, const std::string& value) {
  if (!c2d::is_command_word(value)) {
    refuse(param + " must be a plain name: letters, digits and _ . / + - only, not starting with -");
  }
  iraf::check_name(param, value);
}

void check_quotable(const std::string& param, const std::string& value) {
  if (!c2d::is_quotable(value)) refuse(param + " must be printable text without double quotes or backslashes");
}

// The parameters after "tmpl_image", in the order the task reads them.
// Reals must be numbers (INDEF, NaN and values beyond the reals are refused,
// naming the parameter); seeing and imscale only where gali uses them.
void read_rest(Settings& s) {
  s.out_file = iraf::name_param("out_file");
  s.in_psf = iraf::name_param("in_psf");
  check_quotable("in_psf", s.in_psf);
  s.sexroot = iraf::cl::get_string("sexroot");
  check_word("sexroot", s.sexroot);
  s.ngal = iraf::cl::get_whole("ngal", 1);
  s.seeing = iraf::cl::get_real("seeing");
  s.imscale = iraf::cl::get_real("imscale");
  s.egain = iraf::cl::get_number("egain");
  // A gain of 0 divides by zero in the noise; a negative one makes every
  // mean negative, which draws no count at all.
  if (!(s.egain > 0.0f)) throw iraf::task_error("egain must be positive, not %g", {s.egain});
  s.seed = iraf::cl::get_whole("seed", -iraf::cl::kMaxInteger);
  s.loggen = iraf::cl::get_bool("loggen");
  s.osamp = iraf::cl::get_whole("osamp", 1);
  s.c_abs = iraf::cl::get_number("c_abs");
  s.psftype = iraf::cl::get_string("psftype");
  check_quotable("psftype", s.psftype);
  if (s.psftype == "gaussian") {
    iraf::require_real("seeing", s.seeing);
    iraf::require_real("imscale", s.imscale);
  }
}

iraf::TextFile open_range_file(const std::string& name) {
  try {
    return iraf::TextFile::open(name);
  } catch (const iraf::Error& e) {
    throw iraf::Error(e.code(), "range_file: " + std::string(e.what()));
  }
}

// Three lines of blank-separated numbers. A short line is refused: IRAF's
// conversion would leave the last number it converted, even an earlier
// task's, in the missing values.
Ranges read_ranges(const std::string& name) {
  Ranges r;
  const std::array<std::vector<float*>, 3> lines = {{
      {&r.tfmin, &r.tfmax, &r.btmin, &r.btmax, &r.remin, &r.remax},
      {&r.emin, &r.emax, &r.rdmin, &r.rdmax, &r.idmin, &r.idmax, &r.nbmin, &r.nbmax},
      {&r.phib, &r.phid, &r.dx, &r.dy, &r.db},
  }};
  iraf::TextFile file = open_range_file(name);
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const std::string line = "range_file " + name + ": line " + std::to_string(k + 1);
    if (!file.scan()) refuse(line + " is missing: the file needs three lines of ranges");
    for (float* value : lines[k]) {
      const std::optional<double> v = file.next_double();
      if (!v) refuse(line + " holds fewer than " + std::to_string(lines[k].size()) + " numbers");
      const std::string fault = iraf::real_fault(*v);
      if (!fault.empty()) refuse(line + " holds a number that " + fault);
      *value = static_cast<float>(*v);
    }
  }
  file.close();
  return r;
}

// With "loggen" the LTOT, RE and RD draws are uniform in the logarithm.
void check_log_bounds(const Ranges& r, const std::string& name) {
  const std::array<std::pair<const char*, std::array<float, 2>>, 3> bounds = {{
      {"LTOT", {r.tfmin, r.tfmax}}, {"RE", {r.remin, r.remax}}, {"RD", {r.rdmin, r.rdmax}}}};
  for (const auto& [line, b] : bounds) {
    if (!(b[0] > 0.0f && b[1] > 0.0f)) {
      refuse("range_file " + name + ": with loggen the bounds of " + line + " must be positive");
    }
  }
}

TrialFiles trial_files(const Settings& s) {
  TrialFiles f{s.tmpl_image + "_galim", s.sexroot + ".sex", s.sexroot + ".param", s.sexroot + ".cat"};
  iraf::check_name("tmpl_image", f.galaxy);
  for (const std::string* name : {&f.config, &f.params, &f.catalogue}) iraf::check_name("sexroot", *name);
  return f;
}

// gali writes the galaxy image as a FITS file, with the extension added to
// its name unless the name has one.
bool galaxy_exists(const std::string& galaxy) {
  return iraf::image_exists(galaxy) || iraf::file_exists(galaxy + ".fits") || iraf::file_exists(galaxy + ".fit");
}

// The table may name no file the run reads, makes or deletes, as host files:
// the trial's catalogue or galaxy image would delete it, and it would
// replace an input.
void check_table_name(const Settings& s, const iraf::Image& tmpl, const TrialFiles& f) {
  const iraf::Image psf = iraf::open_image("in_psf", s.in_psf);
  iraf::check_frame("in_psf", psf);
  const std::vector<iraf::InputFiles> inputs = {
      iraf::file_input("range_file", s.range_file), iraf::image_input("tmpl_image", tmpl),
      iraf::image_input("in_psf", psf),             iraf::file_input("sexroot", f.config),
      iraf::file_input("sexroot", f.params),        iraf::file_input("sexroot", f.catalogue),
      iraf::file_input("galaxy image", f.galaxy + ".fits"), iraf::file_input("galaxy image", f.galaxy + ".fit")};
  const iraf::OutputName table[] = {{"out_file", s.out_file, false}};
  iraf::check_output_names(inputs, table);
}

// IRAF deletes a file that it created in the running task if the task ends
// with it still open: so does an error, an interrupt, or the CL aborting the
// task when a command it sent fails (gali's error, without an error handler
// around zaradeva). The table is created, closed and opened again to append,
// and keeps every line written whatever ends the run.
iraf::TextFile start_table(const std::string& name) {
  iraf::TextFile::create(name).close();
  return iraf::TextFile::append(name);
}

// The fixed parameters of the model task, unrounded, in its order.
void set_model_task(const Settings& s, const Ranges& r) {
  iraf::cl::put_real("ruvoreri.imscale", s.imscale);
  iraf::cl::put_string("ruvoreri.psftype", s.psftype);
  iraf::cl::put_string("ruvoreri.in_psf", s.in_psf);
  iraf::cl::put_real("ruvoreri.seeing", s.seeing);
  iraf::cl::put_real("ruvoreri.phib", r.phib);
  iraf::cl::put_real("ruvoreri.phid", r.phid);
  iraf::cl::put_real("ruvoreri.c_abs", s.c_abs);
  iraf::cl::put_real("ruvoreri.dx", r.dx);
  iraf::cl::put_real("ruvoreri.dy", r.dy);
  iraf::cl::put_real("ruvoreri.db", r.db);
  iraf::cl::put_int("ruvoreri.osamp", s.osamp);
  iraf::cl::put_bool("ruvoreri.verbose", false);
}

// The drawn values reach gali rounded by the formats. The names are quoted:
// unquoted, the CL reads a name such as 1.50 or 1e5 as a number and passes
// 1.5 or 100000. on.
void render_galaxy(const Settings& s, const TrialFiles& f, const Draw& d) {
  iraf::cl::command(iraf::sprint(
      "gali in_im=\"%s\" out_im=\"%s\" lt=%0.1f bt=%0.2f re=%0.2f e=%0.2f rd=%0.2f i=%0.1f nb=%0.1f",
      {std::string_view(s.tmpl_image), std::string_view(f.galaxy), d.tf, d.bt, d.re, d.e, d.rd, d.id, d.nb}));
}

// Poisson noise on the model and the template added, over the template's
// extent; the rest of a larger galaxy image keeps what gali wrote.
void add_noise(const Settings& s, const TrialFiles& f, std::span<const float> sky, long nx, long ny, long& seed) {
  // A failing gali reports its own error on the CL's terminal and the CL
  // goes on with this task.
  if (!galaxy_exists(f.galaxy)) refuse("galaxy image " + f.galaxy + " is missing after running gali");
  iraf::Image galaxy = iraf::Image::open_read_write(f.galaxy);
  const std::span<const float> read = galaxy.read(nx, ny);
  const std::vector<float> model(read.begin(), read.end());
  c2d::selsim::add_noise(model, sky, nx, ny, s.egain, seed, galaxy.write_buffer(nx, ny));
  galaxy.close();
}

// Runs the extractor on the galaxy image; whether its catalogue lists anything.
bool detected(const TrialFiles& f) {
  // The extractor's exit status never reaches the task: a catalogue left
  // from before would pass for this run's.
  if (iraf::file_exists(f.catalogue)) iraf::delete_file(f.catalogue);
  const std::string image = f.galaxy + (iraf::file_exists(f.galaxy + ".fits") ? ".fits" : ".fit");
  iraf::cl::command(iraf::sprint(
      "!sex %s -c %s -CATALOG_NAME %s -CATALOG_TYPE ASCII -PARAMETERS_NAME %s -VERBOSE_TYPE QUIET",
      {std::string_view(image), std::string_view(f.config), std::string_view(f.catalogue),
       std::string_view(f.params)}));
  if (!iraf::file_exists(f.catalogue)) refuse("catalogue " + f.catalogue + " is missing after running sex");
  iraf::TextFile catalogue = iraf::TextFile::open(f.catalogue);
  const bool found = catalogue.scan();
  catalogue.close();
  return found;
}

void write_line(iraf::TextFile& table, const Draw& d, const Ranges& r, bool found) {
  const std::string format = std::string("%0.1f %0.2f %0.2f %0.2f %0.1f %0.2f %0.1f %0.1f %0.2f %0.2f %0.2f %0.1f") +
                             (found ? " 1\n" : " 0\n");
  iraf::fprint(table.fd(), format, {d.tf, d.bt, d.re, d.e, r.phib, d.rd, d.id, r.phid, r.dx, r.dy, r.db, d.nb});
  iraf::flush(table.fd());
}

void simulate_selection() {
  Settings s;
  s.range_file = iraf::name_param("range_file");
  iraf::Image tmpl = iraf::open_image_param("tmpl_image");
  s.tmpl_image = tmpl.name();
  check_word("tmpl_image", s.tmpl_image);
  const long nx = tmpl.nx(), ny = tmpl.ny();
  const std::span<const float> sky = iraf::finite_pixels("tmpl_image", tmpl);
  read_rest(s);

  Ranges ranges = read_ranges(s.range_file);
  if (s.loggen) check_log_bounds(ranges, s.range_file);
  const TrialFiles files = trial_files(s);
  if (galaxy_exists(files.galaxy)) {
    refuse("galaxy image " + files.galaxy + " exists, left by an interrupted run: delete it first");
  }
  check_table_name(s, tmpl, files);
  c2d::selsim::prepare(ranges, s.loggen);
  iraf::TextFile table = start_table(s.out_file);

  long seed = s.seed;
  for (long k = 0; k < s.ngal; ++k) {
    const Draw d = c2d::selsim::draw(ranges, s.loggen, seed);
    // Whatever ends the trial, its galaxy image and catalogue go with it, so
    // that a failed trial does not block the next run.
    const iraf::Scratch galaxy(iraf::PendingOutput::Kind::kImage, files.galaxy + ".fits");
    const iraf::Scratch catalogue(iraf::PendingOutput::Kind::kTextFile, files.catalogue);
    set_model_task(s, ranges);
    render_galaxy(s, files, d);
    add_noise(s, files, sky, nx, ny, seed);
    write_line(table, d, ranges, detected(files));
    iraf::cl::command("delete " + files.catalogue);
    // Not the CL's imdel, which takes no turn at IRAF's file cache: two
    // sessions deleting their "<template>_galim" at once die there
    // (iraf/cacheturn.h).
    iraf::delete_image(files.galaxy);
  }
  table.close();
  tmpl.close();
}

}  // namespace

extern "C" long tgselc_() { return iraf::run_procedure(simulate_selection); }
