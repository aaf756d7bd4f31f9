// TC2DAD -- fit a bulge plus disk model to one galaxy seen in two bands.
//
// The road of one call: read the lists, map both bands' input, sigma and mask
// images, find the galaxy's mask value, apply the skip rule; then check every
// parameter, list and file before anything is created, print the console
// line, create the fit log and the output images, build the PSFs, read the
// parameter file into the band tables, search, sample, summarise, and write
// each band's final model, residual and keywords. Every image and buffer is
// owned by an object here, so whatever ends the call releases them, and a
// failing call deletes the output images it created.

#include "fit/driver.h"

#include <algorithm>
#include <array>
#include <string>

#include "engine/errors.h"
#include "engine/fftsize.h"
#include "engine/psf.h"
#include "engine/resample.h"
#include "engine/surfcore.h"
#include "fit/chisqred.h"
#include "fit/fitlog_iraf.h"
#include "fit/galaxy.h"
#include "fit/likelihood.h"
#include "fit/sampler.h"
#include "fit/search.h"
#include "fit/startguess.h"
#include "fit/summary.h"
#include "fit/symmetrize.h"
#include "iraf/clpar.h"
#include "iraf/error.h"
#include "iraf/printf.h"

namespace c2d {
namespace {

constexpr const char* kPsfTypes[] = {"gaussian", "tiny_wfpc", "tiny_nic", "tiny_stis", "user", "delta"};
constexpr const char* kVersion = "2.1.7";
constexpr long kMinSamples = 100;
// The charge-scatter kernel of the WFPC2 PSF models: 0.75 kept, 0.05 to each
// side, 0.0125 to each corner (the weights sum to 1).
constexpr std::array<float, 9> kScatterKernel = {0.0125f, 0.05f, 0.0125f, 0.05f, 0.75f,
                                                 0.05f,   0.0125f, 0.05f, 0.0125f};

[[noreturn]] void refuse(const std::string& message) { throw iraf::Error(iraf::kTaskError, message); }

// IRAF keeps file names up to a fixed length and silently shortens longer
// ones, which would create files under another name: refuse those.
void check_name(const std::string& what, const std::string& name) {
  if (name.size() > kMaxName) {
    refuse(what + " name longer than " + std::to_string(kMaxName) + " characters: " +
           name.substr(0, 40) + "...");
  }
}

std::vector<std::string> list_of(const std::string& param, const std::string& templ) {
  std::vector<std::string> names = iraf::expand_list(templ);
  for (const std::string& n : names) check_name(param, n);
  return names;
}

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

// What the search and the sampler score: both bands' models through the
// chain, and the likelihood of the fitted data against them.
class ChainTarget final : public FitTarget {
 public:
  ChainTarget(const ModelChain& chain, std::array<ScoredBand, kBands> bands, NoiseModel noise, long nx,
              long ny, float gain)
      : chain_(chain), bands_(bands), noise_(noise), nx_(nx), ny_(ny), gain_(gain) {}
  void render(int band, const ParamTable& table) override { render_band(chain_, band, table); }
  float likelihood(const ParamTable& band1, const ParamTable& band2) override {
    return c2d::likelihood(noise_, bands_, nx_, ny_, gain_, band1, band2);
  }

 private:
  const ModelChain& chain_;
  std::array<ScoredBand, kBands> bands_;
  NoiseModel noise_;
  long nx_, ny_;
  float gain_;
};

}  // namespace

// Steps 1 to 4: the lists of the first eight parameters and the images of both bands.
void Driver::map_bands() {
  lists_.in = list_of("in_list", iraf::cl::get_string("in_list"));
  const std::string out = iraf::cl::get_string("out_list");
  lists_.sym = iraf::cl::get_string("sym_list");
  const std::string res = iraf::cl::get_string("res_list");
  const std::string msk = iraf::cl::get_string("msk_list");
  const std::string sig = iraf::cl::get_string("sig_list");
  osamp_ = iraf::cl::get_int("osamp");
  c_abs_ = iraf::cl::get_real("c_abs");

  check_count("in_list", lists_.in, kBands);
  for (const std::string& name : lists_.in) {
    Band& band = bands_.emplace_back(iraf::Image::open(name));
    nx_ = band.input.nx();
    ny_ = band.input.ny();
  }
  // Every image of a fit has the size of the last input.
  for (Band& band : bands_) check_size("input image", band.input, nx_, ny_);
  for (Band& band : bands_) band.data = band.input.read();

  const std::vector<std::string> sigmas = list_of("sig_list", sig);
  if (!sigmas.empty()) check_count("sig_list", sigmas, kBands);
  for (std::size_t k = 0; k < sigmas.size(); ++k) {
    if (is_none(sigmas[k])) continue;
    Band& band = bands_[k];
    band.sigma_image.emplace(iraf::Image::open(sigmas[k]));
    check_size("sigma image", *band.sigma_image, nx_, ny_);
    band.sigma = band.sigma_image->read();
    use_sigma_ = true;
  }
  // The sigma-image likelihood scores every band by its sigma image.
  if (use_sigma_ && std::any_of(sigmas.begin(), sigmas.end(), is_none)) {
    refuse("sig_list gives some bands a sigma image and others none: give one for every band, or none");
  }

  const std::vector<std::string> masks = list_of("msk_list", msk);
  check_count("msk_list", masks, kBands);
  for (std::size_t k = 0; k < masks.size(); ++k) {
    Band& band = bands_[k];
    if (is_none(masks[k])) {
      band.mask.assign(static_cast<std::size_t>(nx_ * ny_), kWithGalaxy);
      band.galaxy = 0.0f;
      continue;
    }
    iraf::Image image = iraf::Image::open(masks[k]);
    check_size("mask image", image, nx_, ny_);
    std::span<const float> px = image.read();
    band.mask.assign(px.begin(), px.end());
    band.galaxy = galaxy_value(band.mask, nx_, ny_);
  }

  lists_.out = list_of("out_list", out);
  lists_.res = res;
}

// Step 5: a galaxy with a finished first output, or whose centre is excluded
// in band 1's mask, is skipped.
bool Driver::skipped() const {
  return (!lists_.out.empty() && iraf::image_exists(lists_.out.front())) ||
         bands_.front().galaxy == kExcluded;
}

// Parameters 9 to 18 and every list, image and file they name, checked before
// anything is created.
void Driver::read_settings() {
  check_count("out_list", lists_.out, kBands);
  const std::vector<std::string> res = list_of("res_list", lists_.res);
  check_count("res_list", res, kBands);
  if (osamp_ < 1) refuse("osamp must be at least 1, not " + std::to_string(osamp_));

  settings_.logfile = iraf::cl::get_string("logfile");
  check_name("logfile", settings_.logfile);
  settings_.psfs = list_of("psf_list", iraf::cl::get_string("psf_list"));
  if (settings_.psfs.size() < kBands) {
    refuse("psf_list names " + std::to_string(settings_.psfs.size()) +
           " images, expected at least " + std::to_string(kBands));
  }
  settings_.psftype = iraf::cl::get_string("psftype");
  if (std::none_of(std::begin(kPsfTypes), std::end(kPsfTypes),
                   [&](const char* t) { return settings_.psftype == t; })) {
    refuse("psftype must be gaussian, tiny_wfpc, tiny_nic, tiny_stis, user or delta, not '" +
           settings_.psftype + "'");
  }
  settings_.nsamp = iraf::cl::get_int("nsamp");
  if (settings_.nsamp < kMinSamples) {
    refuse("nsamp must be at least " + std::to_string(kMinSamples) + ", not " +
           std::to_string(settings_.nsamp));
  }
  settings_.ccdgain = iraf::cl::get_real("ccdgain");
  if (!use_sigma_ && !(settings_.ccdgain > 0.0f)) refuse("ccdgain must be positive");
  settings_.bkgsig = iraf::cl::get_real("bkgsig");
  settings_.seed = iraf::cl::get_long("metseed");
  settings_.parfile = iraf::cl::get_string("mdparfile");
  check_name("mdparfile", settings_.parfile);
  settings_.params = read_param_file(settings_.parfile);
  settings_.initparam = iraf::cl::get_bool("initparam");
  settings_.dosym = iraf::cl::get_bool("dosym");
  if (settings_.dosym) {
    lists_.sym_names = list_of("sym_list", lists_.sym);
    check_count("sym_list", lists_.sym_names, kBands);
  }
  lists_.res_names = res;
  map_psfs();
}

// Step 10, ahead of the outputs so that a PSF of the wrong size creates
// nothing. Entries beyond the last band replace that band's PSF in turn.
void Driver::map_psfs() {
  for (std::size_t s = 0; s < settings_.psfs.size(); ++s) {
    Band& band = bands_[std::min(s, bands_.size() - 1)];
    band.psf_image.reset();
    band.psf_name = settings_.psfs[s];
    band.psf_image.emplace(iraf::Image::open(band.psf_name));
    band.psf = band.psf_image->read();
  }
  nxpsf_ = bands_.back().psf_image->nx();
  nypsf_ = bands_.back().psf_image->ny();
  for (Band& band : bands_) check_size("PSF image", *band.psf_image, nxpsf_, nypsf_);
}

// Steps 7 to 9: the fit log, the model and residual images.
void Driver::create_outputs() {
  log_.emplace(iraf::TextFile::create(settings_.logfile));
  for (std::size_t k = 0; k < bands_.size(); ++k) {
    Band& band = bands_[k];
    band.model_image.emplace(iraf::Image::new_copy(lists_.out[k], band.input, nx_, ny_));
    band.model = band.model_image->write_buffer();
  }
  for (std::size_t k = 0; k < bands_.size(); ++k) {
    Band& band = bands_[k];
    band.residual_image.emplace(iraf::Image::new_copy(lists_.res_names[k], band.input, nx_, ny_));
    band.residual = band.residual_image->write_buffer();
  }
}

// Step 11: the work meshes. The outer mesh holds the whole frame, also one
// taller than wide; the core mesh is enlarged when the PSF images are too
// narrow for the oversampled squares (with a warning from the engine).
void Driver::build_meshes() {
  Meshes& w = meshes_;
  w.n = mesh_size(std::max(nx_, ny_));
  w.m = core_mesh_size(mesh_size(nxpsf_), {nx_, osamp_, settings_.psftype == "delta", c_abs_});
  const auto n2 = static_cast<std::size_t>(w.n * w.n), m2 = static_cast<std::size_t>(w.m * w.m);
  w.core.assign(m2, 0.0f);
  w.shifted_core.assign(m2, 0.0f);
  w.core_nyquist.assign(static_cast<std::size_t>(2 * w.m), 0.0f);
  w.outer.assign(n2, 0.0f);
  w.outer_nyquist.assign(static_cast<std::size_t>(2 * w.n), 0.0f);
  w.accumulator.assign(static_cast<std::size_t>(nx_ * ny_), 0.0f);
  for (Band& band : bands_) {
    band.psf_outer.assign(n2, 0.0f);
    band.psf_outer_nyquist.assign(static_cast<std::size_t>(2 * w.n), 0.0f);
    band.psf_core.assign(m2, 0.0f);
    band.psf_core_nyquist.assign(static_cast<std::size_t>(2 * w.m), 0.0f);
    build_psf(band);
    w.psfs.push_back({band.psf_core, band.psf_core_nyquist, band.psf_outer, band.psf_outer_nyquist});
    w.models.push_back(band.model);
  }
}

// Step 12: the band's transformed PSFs by "psftype"; "delta" builds none.
void Driver::build_psf(Band& band) {
  const PsfMeshes psf{band.psf_outer, band.psf_outer_nyquist, meshes_.n,
                      band.psf_core,  band.psf_core_nyquist,  meshes_.m};
  const std::string& type = settings_.psftype;
  if (type == "gaussian") {
    gaussian_psf(psf, osamp_);
  } else if (type == "user" || type.starts_with("tiny_")) {
    // The builder normalises the image in place: work on a copy of the read buffer.
    std::vector<float> image(band.psf.begin(), band.psf.end());
    image_psf(psf, osamp_, image, nxpsf_, nypsf_, type == "user" ? PsfImageKind::kUser : PsfImageKind::kModel);
  }
}

// Frame pixels the outer mesh does not reach (the last column and row of an
// even frame) hold only the sky in every model: no likelihood may count them.
// Done after the estimates and the symmetrisation, which see the data whole.
void Driver::exclude_unreached_pixels() {
  const FrameCover cover = outer_cover(nx_, ny_, meshes_.n);
  for (Band& band : bands_) {
    for (long j = 1; j <= ny_; ++j) {
      for (long i = 1; i <= nx_; ++i) {
        if (!cover.reaches(i, j)) band.mask[static_cast<std::size_t>((j - 1) * nx_ + i - 1)] = kExcluded;
      }
    }
  }
}

ModelChain Driver::chain() {
  Meshes& w = meshes_;
  return {.core = w.core,
          .core_nyquist = w.core_nyquist,
          .shifted_core = w.shifted_core,
          .outer = w.outer,
          .outer_nyquist = w.outer_nyquist,
          .accumulator = w.accumulator,
          .psf = w.psfs,
          .model = w.models,
          .scatter_kernel = kScatterKernel,
          .nx = nx_,
          .ny = ny_,
          .n = w.n,
          .m = w.m,
          .osamp = osamp_,
          .c_abs = c_abs_,
          .psftype = settings_.psftype};
}

// Steps 14 to 16: the band tables and the background noise. With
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

// Step 17: each band's sky level and background sigma in the fit log.
void Driver::log_backgrounds() {
  IrafLog log(log_->fd());
  write_background_lines(log, bands_[0].table[at(DB, VALUE)], bands_[0].bkgsig,
                         bands_[1].table[at(DB, VALUE)], bands_[1].bkgsig);
}

// Step 18: with "dosym" each band fits its symmetrised data, written to its
// image of "sym_list", about the start centre; otherwise its input.
void Driver::symmetrize_bands() {
  for (std::size_t k = 0; k < bands_.size(); ++k) {
    Band& band = bands_[k];
    band.fitted = band.data;
    if (!settings_.dosym) continue;
    band.sym_image.emplace(iraf::Image::new_copy(lists_.sym_names[k], band.input, nx_, ny_));
    band.sym = band.sym_image->write_buffer();
    symmetrize(band.data, band.sym, band.mask, nx_, ny_, band.table, band.bkgsig);
    band.fitted = band.sym;
  }
}

// Step 19: the initial-condition search, the sampler and the posterior summary.
void Driver::fit() {
  std::array<ScoredBand, kBands> scored;
  std::array<SearchBand, kBands> searched;
  for (std::size_t k = 0; k < kBands; ++k) {
    const Band& band = bands_[k];
    scored[k] = {band.fitted, band.model, band.mask, band.sigma, band.galaxy, band.bkgsig};
    searched[k] = {band.model, band.mask, band.galaxy};
  }
  const ModelChain model_chain = chain();
  ChainTarget target(model_chain, scored, use_sigma_ ? NoiseModel::Sigma : NoiseModel::Ccd, nx_, ny_,
                     settings_.ccdgain);
  IrafLog log(log_->fd());
  long& seed = settings_.seed;
  ParamTable& band1 = bands_[0].table;
  ParamTable& band2 = bands_[1].table;
  run_search(band1, band2, settings_.params.nfiltr, searched, nx_, ny_, target, log, seed);

  const auto nsamp = static_cast<std::size_t>(settings_.nsamp);
  std::vector<float> storage(kSampleArrays * nsamp, 0.0f);
  SampleArrays samples;
  for (std::size_t a = 0; a < samples.size(); ++a) samples[a] = {storage.data() + a * nsamp, nsamp};
  const SamplerResult sampled = run_sampler(band1, band2, nx_, ny_, settings_.nsamp, samples, target, log, seed);
  results_ = summarise(samples, settings_.nsamp, sampled.ncovsp, log);
}

// Step 20 for one band: the final model from the posterior medians, the
// residual (input minus model, also for symmetrised fits), the reduced
// chi-square and its log line, the header keywords.
void Driver::finish_band(Band& band, std::size_t k) {
  const ParamTable& table = k == 0 ? results_.band1 : results_.band2;
  render_band(chain(), static_cast<long>(k) + 1, table);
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
}

// The header keyword set of a fit, in its order.
void Driver::write_keywords(iraf::Image& image, const Band& band, const ParamTable& table, float chi2nu) {
  for (int r = LTOT; r <= NB; ++r) {
    if (r == PHID) image.put_real("C_ABS", c_abs_);
    image.put_real(kLineKeyword[r - 1], table[at(r, VALUE)]);
  }
  image.put_real("CHISQRED", chi2nu);
  image.put_string("PSFTYPE", settings_.psftype);
  image.put_string("PSFNAME", band.psf_name);
  image.put_int("OSAMP", osamp_);
  image.put_string("VERSION", kVersion);
}

// Step 21 in its order: PSFs, the log, then per band the model, symmetrised
// and residual images, which are written out as they are unmapped.
void Driver::close_outputs() {
  for (Band& band : bands_) band.psf_image->close();
  log_->close();
  for (Band& band : bands_) {
    band.model_image->close();
    if (band.sym_image) band.sym_image->close();
    band.residual_image->close();
  }
}

void Driver::run() {
  map_bands();
  if (skipped()) return;
  read_settings();
  set_tables();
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
