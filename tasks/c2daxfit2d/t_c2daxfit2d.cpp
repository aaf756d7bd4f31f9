// TC2DAD -- fit a bulge plus disk model to one galaxy seen in two bands.
//
// The road of one call: read the lists, map both bands' input, sigma and mask
// images, find the galaxy's mask value, apply the skip rule; then check every
// parameter, list, file and name before anything is created, print the
// console line, create the fit log and the output images, build the PSFs,
// read the parameter file into the band tables, search, sample, summarise,
// and write each band's final model, residual and keywords. Every image and
// buffer is owned by an object here, so whatever ends the call releases
// them. The outputs are written under temporary names and renamed into place
// at the end (iraf/pending.h): a failing or interrupted call leaves no image
// under an output's name, so a rerun never skips a galaxy it did not finish.

#include "tasks/c2daxfit2d/driver.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <string>

#include "engine/errors.h"
#include "engine/resample.h"
#include "estimates/startguess.h"
#include "estimates/symmetrize.h"
#include "fit/chisqred.h"
#include "fit/fitlog_iraf.h"
#include "fit/likelihood.h"
#include "fit/sampler.h"
#include "fit/search.h"
#include "fit/summary.h"
#include "indices/ra_rt.h"
#include "iraf/boundary.h"
#include "iraf/clpar.h"
#include "iraf/env.h"
#include "iraf/error.h"
#include "iraf/filename.h"
#include "iraf/imagecheck.h"
#include "iraf/names.h"
#include "iraf/paramnames.h"
#include "iraf/printf.h"
#include "iraf/realvalue.h"
#include "iraf/tempnames.h"
#include "model/galaxy.h"
#include "model/modelkeys.h"
#include "tasks/engine_error.h"
#include "tasks/c2daxfit2d/framecheck.h"
#include "tasks/c2daxfit2d/threads.h"

namespace c2d {
namespace {

constexpr const char* kVersion = "2.1.7";
constexpr long kMinSamples = 100;

[[noreturn]] void refuse(const std::string& message) { throw iraf::Error(iraf::kTaskError, message); }

void check_count(const std::string& param, const std::vector<std::string>& names, std::size_t n) {
  if (names.size() != n) {
    refuse(param + " names " + std::to_string(names.size()) + " images, expected " +
           std::to_string(n) + " (one per band)");
  }
}

bool is_none(const std::string& name) { return name == "none"; }

void check_size(const std::string& what, const iraf::Image& im, long nx, long ny) {
  if (im.nx() != nx || im.ny() != ny) {
    refuse(what + " " + im.name() + " is " + std::to_string(im.nx()) + " by " +
           std::to_string(im.ny()) + ", expected " + std::to_string(nx) + " by " +
           std::to_string(ny));
  }
}

// A console line and the CL's "time" after it.
void console(std::string_view format, std::initializer_list<iraf::FormatArg> args = {}) {
  iraf::print(format, args);
  iraf::cl::post("time");
  iraf::flush(iraf::kStdout);
}

// What the search and the sampler score: both bands' models through their
// chains, side by side, and the likelihood of the fitted data against them.
class ChainTarget final : public FitTarget {
 public:
  ChainTarget(std::array<ModelChain, kBands> chains, std::array<ScoredBand, kBands> bands, NoiseModel noise,
              long nx, long ny, float gain, Parallel* parallel)
      : chains_(chains), bands_(bands), noise_(noise), nx_(nx), ny_(ny), gain_(gain), parallel_(parallel) {}
  void render(int band, const ParamTable& table) override {
    render_band(chains_[static_cast<std::size_t>(band - 1)], band, table);
  }
  void render_bands(const ParamTable& band1, const ParamTable& band2) override {
    for_each(parallel_, 2, [&](long k) { render(static_cast<int>(k) + 1, k == 0 ? band1 : band2); });
  }
  float likelihood(const ParamTable& band1, const ParamTable& band2) override {
    return c2d::likelihood(noise_, bands_, nx_, ny_, gain_, band1, band2, parallel_, &terms_);
  }

 private:
  std::array<ModelChain, kBands> chains_;
  std::array<ScoredBand, kBands> bands_;
  NoiseModel noise_;
  long nx_, ny_;
  float gain_;
  Parallel* parallel_;  // nullptr: one thread
  TermBuffer terms_;
};

}  // namespace

// Reading the inputs: the lists of the first eight parameters and both bands'
// images, all that the skip rule needs, read before any other parameter.
void Driver::map_bands() {
  lists_.in = expand("in_list", iraf::cl::get_string("in_list"));
  const std::string out = iraf::cl::get_string("out_list");
  lists_.sym = iraf::cl::get_string("sym_list");
  const std::string res = iraf::cl::get_string("res_list");
  const std::string msk = iraf::cl::get_string("msk_list");
  const std::string sig = iraf::cl::get_string("sig_list");
  c_abs_ = iraf::cl::get_real("c_abs");

  check_count("in_list", lists_.in, kBands);
  for (const std::string& name : lists_.in) {
    Band& band = bands_.emplace_back(iraf::open_image("in_list", name));
    note_input("in_list", band.input);
    iraf::check_frame("input image", band.input, kMaxWorkMesh);
  }
  // Every image of a fit has the size of band 1's input.
  nx_ = bands_.front().input.nx();
  ny_ = bands_.front().input.ny();
  for (Band& band : bands_) check_size("input image", band.input, nx_, ny_);
  for (Band& band : bands_) {
    iraf::Image::Screened read = band.input.read_screened();
    band.data = read.pixels;
    band.data_nonfinite = std::move(read.nonfinite);
  }

  const std::vector<std::string> sigmas = expand("sig_list", sig);
  if (!sigmas.empty()) check_count("sig_list", sigmas, kBands);
  for (std::size_t k = 0; k < sigmas.size(); ++k) {
    if (is_none(sigmas[k])) continue;
    Band& band = bands_[k];
    band.sigma_image.emplace(iraf::open_image("sig_list", sigmas[k]));
    note_input("sig_list", *band.sigma_image);
    iraf::check_frame("sigma image", *band.sigma_image, kMaxWorkMesh);
    check_size("sigma image", *band.sigma_image, nx_, ny_);
    iraf::Image::Screened read = band.sigma_image->read_screened();
    band.sigma = read.pixels;
    band.sigma_nonfinite = std::move(read.nonfinite);
    use_sigma_ = true;
  }
  // The sigma-image likelihood scores every band by its sigma image.
  if (use_sigma_ && std::any_of(sigmas.begin(), sigmas.end(), is_none)) {
    refuse("sig_list gives some bands a sigma image and others none: give one for every band, or none");
  }

  const std::vector<std::string> masks = expand("msk_list", msk);
  check_count("msk_list", masks, kBands);
  for (std::size_t k = 0; k < masks.size(); ++k) {
    Band& band = bands_[k];
    if (is_none(masks[k])) {
      band.mask.assign(static_cast<std::size_t>(nx_ * ny_), kWithGalaxy);
      band.galaxy = 0.0f;
      continue;
    }
    iraf::Image image = iraf::open_image("msk_list", masks[k]);
    note_input("msk_list", image);
    iraf::check_frame("mask image", image, kMaxWorkMesh);
    check_size("mask image", image, nx_, ny_);
    std::span<const float> px = iraf::finite_pixels("mask image", image);
    band.mask.assign(px.begin(), px.end());
    band.galaxy = galaxy_value(band.mask, nx_, ny_);
  }

  lists_.out = expand("out_list", out);
  lists_.res = res;
}

void Driver::note_input(std::string param, const iraf::Image& image) {
  inputs_.push_back(iraf::image_input(std::move(param), image));
}

// The names of a list parameter's template; the list files it reads are inputs of the call.
std::vector<std::string> Driver::expand(std::string_view param, std::string_view templ) {
  iraf::ImageList list = iraf::expand_list(param, templ);
  std::ranges::move(list.list_files, std::back_inserter(inputs_));
  return std::move(list.names);
}

// The skip rule: a galaxy with a finished first output, or whose centre is
// excluded in band 1's mask, is skipped, so a rerun over a list fits only the
// galaxies not yet done (the first model image goes into place last). It
// applies once the call's names have passed their checks: a first output
// that names an input, or a directory, is refused rather than taken for a
// finished fit.
bool Driver::skipped() const {
  return (!lists_.out.empty() && iraf::image_exists(lists_.out.front())) ||
         bands_.front().galaxy == kExcluded;
}

// Every name the call reads or writes: the output lists, the log, the PSF
// images and the parameter file, each output's name checked against the
// others and the inputs (iraf/outputnames.h).
void Driver::read_names() {
  check_count("out_list", lists_.out, kBands);
  lists_.res_names = expand("res_list", lists_.res);
  check_count("res_list", lists_.res_names, kBands);
  settings_.logfile = iraf::name_param("logfile");
  settings_.psfs = expand("psf_list", iraf::cl::get_string("psf_list"));
  if (settings_.psfs.size() < kBands) {
    refuse("psf_list names " + std::to_string(settings_.psfs.size()) +
           " images, expected at least " + std::to_string(kBands));
  }
  open_psfs();
  settings_.parfile = iraf::name_param("mdparfile");
  inputs_.push_back(iraf::file_input("mdparfile", settings_.parfile));
  settings_.dosym = iraf::cl::get_bool("dosym");
  if (settings_.dosym) {
    lists_.sym_names = expand("sym_list", lists_.sym);
    check_count("sym_list", lists_.sym_names, kBands);
  }
  check_output_places();
}

// Parameters 9 to 18 and every image and file they name, checked before
// anything is created.
void Driver::read_settings() {
  osamp_ = iraf::cl::get_whole("osamp", 1);
  iraf::require_real("c_abs", c_abs_);
  settings_.psftype = iraf::cl::get_string("psftype");
  check_psf_type(settings_.psftype);
  settings_.nsamp = iraf::cl::get_whole("nsamp", kMinSamples);
  settings_.ccdgain = iraf::cl::get_real("ccdgain");
  if (!use_sigma_) {
    iraf::require_real("ccdgain", settings_.ccdgain);
    if (!(settings_.ccdgain > 0.0f)) refuse("ccdgain must be positive");
  }
  settings_.bkgsig = iraf::cl::get_real("bkgsig");
  settings_.threads = thread_count(iraf::env::get(kThreadsVariable), available_cores());
  settings_.seed = iraf::cl::get_whole("metseed", -iraf::cl::kMaxInteger);
  try {
    settings_.params = read_param_file(settings_.parfile);
  } catch (const iraf::Error& e) {
    throw iraf::Error(e.code(), "mdparfile: " + std::string(e.what()));
  }
  settings_.initparam = iraf::cl::get_bool("initparam");
  // The Gaussian builder reads them again as it builds the PSFs.
  if (settings_.psftype == "gaussian") {
    iraf::cl::get_number("seeing");
    iraf::cl::get_number("imscale");
  }
  check_psfs();
  check_core_mesh(render_controls(chain_setup()));
  check_existing_outputs();
}

// The PSF images, opened with the names so that no output replaces one.
// Entries beyond the last band replace that band's PSF in turn.
void Driver::open_psfs() {
  for (std::size_t s = 0; s < settings_.psfs.size(); ++s) {
    Band& band = bands_[std::min(s, bands_.size() - 1)];
    band.psf_image.reset();
    band.psf_name = settings_.psfs[s];
    band.psf_image.emplace(iraf::open_image("psf_list", band.psf_name));
    note_input("psf_list", *band.psf_image);
  }
}

// Ahead of the outputs, so that a PSF of the wrong size, or one that cannot
// be normalised, creates nothing.
void Driver::check_psfs() {
  for (Band& band : bands_) {
    iraf::check_frame("PSF image", *band.psf_image, kMaxWorkMesh);
    band.psf = iraf::finite_pixels("PSF image", *band.psf_image);
    try {
      check_psf_image(settings_.psftype, band.psf, band.psf_image->nx(), band.psf_image->ny());
    } catch (const DomainError& e) {
      refuse("psf_list " + band.psf_name + ": " + iraf_error(e).what());
    }
  }
  nxpsf_ = bands_.front().psf_image->nx();
  nypsf_ = bands_.front().psf_image->ny();
  for (Band& band : bands_) check_size("PSF image", *band.psf_image, nxpsf_, nypsf_);
}

// Every image and file the call writes, in the order it creates them, with
// its temporary name, tagged by kind and band (iraf/tempnames.h). The log's
// is "c2dtmp_<host>_<pid>_log": follow the fit there.
std::vector<Driver::Output> Driver::outputs() const {
  std::vector<Output> all;
  all.push_back({{"logfile", settings_.logfile, false}, iraf::temp_file_name(settings_.logfile, iraf::tags::kLog)});
  const auto add = [&](const char* param, const std::vector<std::string>& names,
                       std::span<const std::string_view> tags) {
    for (std::size_t k = 0; k < names.size(); ++k) {
      all.push_back({{param, names[k]}, iraf::temp_image_name(names[k], tags[k])});
    }
  };
  add("out_list", lists_.out, iraf::tags::kModel);
  add("res_list", lists_.res_names, iraf::tags::kResidual);
  add("sym_list", lists_.sym_names, iraf::tags::kSymmetrized);
  return all;
}

std::vector<iraf::OutputName> Driver::output_names() const {
  std::vector<iraf::OutputName> names;
  for (const Output& out : outputs()) names.push_back(out.name);
  return names;
}

// The outputs' names against each other and the inputs', and their
// temporary names against IRAF's longest name.
void Driver::check_output_places() const {
  for (const Output& out : outputs()) {
    if (out.temp.size() > iraf::kMaxName) {
      refuse(out.name.param + " " + out.name.name + ": its directory is too long for the temporary name " +
             out.temp);
    }
  }
  iraf::check_output_places(inputs_, output_names());
}

// After the skip rule: an existing output is replaced only as "clobber" and
// "imclobber" allow.
void Driver::check_existing_outputs() const { iraf::check_existing_outputs(output_names()); }

// Creating the outputs: the fit log, the model and residual images, each
// under its temporary name, once the stale temporaries of ended processes are
// gone.
// Every output is listed as pending before any is created; a failed call
// keeps the log it wrote, under its name: it shows how far the fit got.
void Driver::create_outputs() {
  using iraf::PendingOutput;
  std::vector<std::string_view> directories;
  for (const Output& out : outputs()) {
    const std::string_view directory = iraf::directory_of(out.name.name);
    if (std::ranges::find(directories, directory) == directories.end()) {
      directories.push_back(directory);
      iraf::remove_stale_temps(directory, inputs_);
    }
    pending_.emplace_back(out.name.image ? PendingOutput::Kind::kImage : PendingOutput::Kind::kTextFile, out.temp,
                          out.name.name);
  }
  log_.emplace(iraf::TextFile::create(pending_.front().temp()));
  for (std::size_t k = 0; k < bands_.size(); ++k) {
    Band& band = bands_[k];
    band.model = create_image(band.model_image, lists_.out[k], band);
  }
  for (std::size_t k = 0; k < bands_.size(); ++k) {
    Band& band = bands_[k];
    band.residual = create_image(band.residual_image, lists_.res_names[k], band);
  }
}

// An output image as a new copy of the band's input under its temporary
// name, and its write buffer (IRAF makes a FITS file only for the buffer).
std::span<float> Driver::create_image(std::optional<iraf::Image>& image, const std::string& final_name,
                                      const Band& band) {
  const std::string& temp = std::ranges::find(pending_, final_name, &iraf::PendingOutput::final_name)->temp();
  try {
    image.emplace(iraf::Image::new_copy(temp, band.input, nx_, ny_));
    return image->write_buffer();
  } catch (const iraf::Error& e) {
    throw iraf::Error(e.code(), "Cannot create " + final_name + " (written as " + temp + " first): " + e.what());
  }
}

ChainSetup Driver::chain_setup() const { return {nx_, ny_, nxpsf_, osamp_, c_abs_, settings_.psftype}; }

// Building the renderer: the work meshes, each band's transformed PSFs, and
// the threads that render on them. The chains render into the model images'
// write buffers, so this follows create_outputs.
void Driver::build_meshes() {
  workspace_.emplace(chain_setup());
  for (Band& band : bands_) workspace_->add_band(band.psf, nxpsf_, nypsf_, band.model);
  workers_.emplace(settings_.threads);
}

// Frame pixels the outer mesh does not reach (the last column and row of an
// even frame) hold only the sky in every model: no likelihood may count them.
// Done after the estimates and the symmetrisation, which see the data whole.
void Driver::exclude_unreached_pixels() {
  const FrameCover cover = outer_cover(nx_, ny_, workspace_->outer_mesh());
  for (Band& band : bands_) {
    for (long j = 1; j <= ny_; ++j) {
      for (long i = 1; i <= nx_; ++i) {
        if (!cover.reaches(i, j)) band.mask[static_cast<std::size_t>((j - 1) * nx_ + i - 1)] = kExcluded;
      }
    }
  }
}

// The threads of the chain and the likelihood; none for one thread, which
// keeps every phase as a single thread runs it.
Parallel* Driver::parallel() { return settings_.threads > 1 ? &*workers_ : nullptr; }

// Start values: the band tables and the background noise. With
// "initparam" each band's start values come from its own image and its
// background sigma from its sky. A band whose sky was not estimated ("dobkg"
// no, no mask, 50 isolated sky pixels or fewer) takes the CL's "bkgsig", as
// without "initparam": a sigma of 0 would give the CCD noise model a zero
// variance wherever the model does not rise above the sky. Band 2 then takes
// band 1's shared lines. This runs before anything is created, so a band the
// estimates must refuse leaves nothing behind.
void Driver::set_tables() {
  bands_[0].table = settings_.params.table;
  bands_[1].table = bands_[0].table;
  for (std::size_t k = 0; k < bands_.size(); ++k) {
    Band& band = bands_[k];
    band.bkgsig = settings_.bkgsig;
    if (!settings_.initparam) continue;
    const bool dobkg = iraf::cl::get_bool("dobkg");
    try {
      initial_estimates({band.data, band.mask, nx_, ny_, band.galaxy}, band.table, band.bkgsig, dobkg);
    } catch (const DomainError& e) {
      refuse("initparam: band " + std::to_string(k + 1) + ": " + e.what());
    }
  }
  copy_shared_lines(bands_[0].table, bands_[1].table);
}

// A pixel whose data or sigma is not a finite real (NaN or infinite, or a
// double beyond the range of reals) carries nothing to fit: it is excluded
// as a mask -2 pixel is, from every likelihood, estimate and index, and the
// standard error stream says how many each image had. (IRAF reads such
// pixels as 0, which the fit took for data.)
void Driver::exclude_nonfinite_pixels() {
  auto exclude = [](Band& band, const std::vector<std::size_t>& pixels, const std::string& name) {
    for (std::size_t p : pixels) band.mask[p] = kExcluded;
    iraf::report_left_out("C2DAXFIT2D", name, pixels.size(), "the fit");
  };
  for (Band& band : bands_) {
    exclude(band, band.data_nonfinite, band.input.name());
    if (band.sigma_image) exclude(band, band.sigma_nonfinite, band.sigma_image->name());
  }
}

// After the start values are set, before anything is created: the CL's
// "bkgsig" where a band took it, a parameter line the model cannot render at
// some reachable value, a sigma image whose variance is no real, and a band
// with fewer good pixels than the sampled parameters are refused here rather
// than failing (for some seeds only) during the fit.
void Driver::check_fit_inputs() const {
  for (const Band& band : bands_) iraf::require_real("bkgsig", band.bkgsig);
  if (auto fault = model_fault(bands_[0].table, bands_[1].table, c_abs_, osamp_)) {
    refuse_line(settings_.parfile, *fault);
  }
  for (std::size_t k = 0; k < bands_.size(); ++k) {
    const Band& band = bands_[k];
    if (band.sigma_image) {
      check_sigma_squares(band.sigma_image->name(), band.sigma, band.mask, band.galaxy, nx_, ny_,
                          outer_mesh_size(nx_, ny_));
    }
    check_good_pixels(static_cast<int>(k) + 1, band.mask, use_sigma_ ? band.sigma : std::span<const float>(),
                      band.galaxy, nx_, ny_, outer_mesh_size(nx_, ny_));
  }
}

// The fit log's background lines: each band's sky level and background sigma.
void Driver::log_backgrounds() {
  IrafLog log(log_->fd());
  write_background_lines(log, bands_[0].table[at(DB, VALUE)], bands_[0].bkgsig,
                         bands_[1].table[at(DB, VALUE)], bands_[1].bkgsig);
}

// The data each band fits: with "dosym" its symmetrised data, written to its
// image of "sym_list", about the start centre; otherwise its input.
void Driver::symmetrize_bands() {
  for (std::size_t k = 0; k < bands_.size(); ++k) {
    Band& band = bands_[k];
    band.fitted = band.data;
    if (!settings_.dosym) continue;
    band.sym = create_image(band.sym_image, lists_.sym_names[k], band);
    symmetrize(band.data, band.sym, band.mask, nx_, ny_, band.table, band.bkgsig);
    band.fitted = band.sym;
  }
}

// The fit: the initial-condition search, the sampler from the start it found
// (both drawing from the one seed, in this order), the posterior summary.
void Driver::fit() {
  std::array<ScoredBand, kBands> scored;
  std::array<SearchBand, kBands> searched;
  for (std::size_t k = 0; k < kBands; ++k) {
    const Band& band = bands_[k];
    scored[k] = {band.fitted, band.model, band.mask, band.sigma, band.galaxy, band.bkgsig};
    searched[k] = {band.model, band.mask, band.galaxy};
  }
  ChainTarget target({workspace_->chain(0, parallel()), workspace_->chain(1, parallel())}, scored,
                     use_sigma_ ? NoiseModel::Sigma : NoiseModel::Ccd, nx_, ny_, settings_.ccdgain, parallel());
  IrafLog log(log_->fd());
  long& seed = settings_.seed;
  ParamTable& band1 = bands_[0].table;
  ParamTable& band2 = bands_[1].table;
  run_search(band1, band2, settings_.params.nfiltr, searched, nx_, ny_, target, log, seed);

  const auto nsamp = static_cast<std::size_t>(settings_.nsamp);
  std::vector<float> storage(kSampleArrays * nsamp, 0.0f);
  SampleArrays samples;
  for (std::size_t a = 0; a < samples.size(); ++a) samples[a] = {storage.data() + a * nsamp, nsamp};
  IrafLog warnings(iraf::kStderr);
  const SamplerResult sampled =
      run_sampler(band1, band2, nx_, ny_, settings_.nsamp, samples, target, log, warnings, seed);
  results_ = summarise(samples, settings_.nsamp, sampled.ncovsp, log);
}

// Finishing one band: the final model from the posterior medians, the
// residual (input minus model, also for symmetrised fits), the reduced
// chi-square and its log line, the header keywords, the structural indices.
void Driver::finish_band(Band& band, std::size_t k) {
  const ParamTable& table = k == 0 ? results_.band1 : results_.band2;
  render_band(workspace_->chain(k, parallel()), static_cast<long>(k) + 1, table);
  for (std::size_t p = 0; p < band.residual.size(); ++p) {
    band.residual[p] = band.data[p] - band.model[p];
  }
  const float chi2nu =
      use_sigma_ ? reduced_chisq_sigma(nx_, ny_, band.residual, band.mask, band.sigma, band.galaxy)
                 : reduced_chisq_ccd(nx_, ny_, band.residual, band.mask, band.model, band.galaxy,
                                     settings_.ccdgain, band.bkgsig, table[at(DB, VALUE)]);
  IrafLog log(log_->fd());
  write_chi_line(log, chi2nu);
  for (iraf::Image* image : {&*band.model_image, &*band.residual_image}) {
    write_keywords(*image, band, table, chi2nu);
  }
  write_index_lines(log, rart({band.data, band.residual, band.mask, nx_, ny_, band.galaxy, table, band.bkgsig},
                              settings_.seed));
}

// The header keyword set of a fit, in its order.
void Driver::write_keywords(iraf::Image& image, const Band& band, const ParamTable& table, float chi2nu) {
  write_model_keywords(image, table, c_abs_);
  image.put_real("CHISQRED", chi2nu);
  image.put_string("PSFTYPE", settings_.psftype);
  image.put_string("PSFNAME", band.psf_name);
  image.put_int("OSAMP", osamp_);
  image.put_string("VERSION", kVersion);
}

// Closing the outputs in this order: PSFs, the log, then per band the model,
// symmetrised and residual images, which are written out as they are
// unmapped. Then every output goes into place, the first model image last:
// a rerun skips the galaxy once that name exists.
void Driver::close_outputs() {
  for (Band& band : bands_) band.psf_image->close();
  log_->close();
  log_.reset();
  for (std::size_t k = 0; k < bands_.size(); ++k) {
    Band& band = bands_[k];
    band.model_image->close(lists_.out[k]);
    if (band.sym_image) band.sym_image->close(lists_.sym_names[k]);
    band.residual_image->close(lists_.res_names[k]);
  }
  std::vector<iraf::PendingOutput*> order;
  for (iraf::PendingOutput& p : pending_) {
    if (p.final_name() != lists_.out.front()) order.push_back(&p);
  }
  order.push_back(&*std::ranges::find(pending_, lists_.out.front(), &iraf::PendingOutput::final_name));
  iraf::commit_outputs(order);
}

// A call that fails once its log exists keeps the log under its name, its
// last line saying why: a log that merely stops may read as a finished fit.
// What the error adds where that cannot be: "" when it is so.
std::string Driver::keep_failed_log(const std::string& message) {
  // No log yet, or a commit that failed took it with the rest.
  if (pending_.empty() || pending_.front().settled()) return "";
  iraf::PendingOutput& log = pending_.front();
  bool marked = false;
  try {
    if (!log_) log_.emplace(iraf::TextFile::append(log.temp()));
    iraf::fprint(log_->fd(), "ERROR: %s\n", {std::string_view(message)});
    iraf::flush(log_->fd());
    log_->close();
    marked = true;
  } catch (const iraf::Error&) {
    // The disk took no more: the error says so instead.
  }
  log_.reset();
  try {
    log.commit();
  } catch (const iraf::Error& e) {
    return std::string("; the log is removed: ") + e.what();
  }
  return marked ? "" : "; the log " + settings_.logfile + " stops short of the line that marks a failed fit";
}

void Driver::run() {
  try {
    fit_galaxy();
  } catch (const std::exception& e) {
    iraf::Failure failure = iraf::failure_of(e);
    failure.message += keep_failed_log(failure.message);
    throw iraf::Error(failure.code, failure.message);
  }
}

void Driver::fit_galaxy() {
  map_bands();
  read_names();
  if (skipped()) return;
  read_settings();
  exclude_nonfinite_pixels();
  set_tables();
  check_fit_inputs();
  console("C2DAXFIT2D: Processing %s ...\n", {std::string_view(lists_.in.front())});
  create_outputs();
  build_meshes();
  log_backgrounds();
  symmetrize_bands();
  exclude_unreached_pixels();
  fit();
  for (std::size_t k = 0; k < bands_.size(); ++k) finish_band(bands_[k], k);
  close_outputs();
  console("C2DAXFIT2D: Processing done.\n");
}

}  // namespace c2d

extern "C" long tc2dad_() {
  c2d::Driver driver;
  driver.run();
  return 0;
}
