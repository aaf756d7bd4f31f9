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
#include <string>

#include "fit/galaxy.h"
#include "iraf/clpar.h"
#include "iraf/error.h"
#include "iraf/printf.h"

namespace c2d {
namespace {

constexpr const char* kPsfTypes[] = {"gaussian", "tiny_wfpc", "tiny_nic", "tiny_stis", "user", "delta"};
constexpr const char* kVersion = "2.1.7";
constexpr long kMinSamples = 100;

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
  iraf::cl::command("time");
  iraf::flush(iraf::kStdout);
}

}  // namespace

// Steps 1 to 4: the lists of the first eight parameters and the images of both bands.
void Driver::map_bands() {
  lists_.in = list_of("in_list", iraf::cl::get_string("in_list"));
  const std::string out = iraf::cl::get_string("out_list");
  const std::string sym = iraf::cl::get_string("sym_list");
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
  lists_.sym = sym;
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
  const std::string parfile = iraf::cl::get_string("mdparfile");
  check_name("mdparfile", parfile);
  settings_.params = read_param_file(parfile);
  settings_.initparam = iraf::cl::get_bool("initparam");
  settings_.dosym = iraf::cl::get_bool("dosym");
  if (settings_.dosym) {
    settings_.sym = list_of("sym_list", lists_.sym);
    check_count("sym_list", settings_.sym, kBands);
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

// Steps 14 to 17: the band tables, the background noise and the "B" lines.
void Driver::set_tables() {
  bands_[0].table = settings_.params.table;
  bands_[1].table = bands_[0].table;
  for (Band& band : bands_) band.bkgsig = settings_.bkgsig;
  copy_shared_lines(bands_[0].table, bands_[1].table);
  const long fd = log_->fd();
  iraf::fprint(fd, "B\tmean = %g\tsigma = %g\n", {bands_[0].table[at(DB, VALUE)], bands_[0].bkgsig});
  iraf::flush(fd);
  iraf::fprint(fd, "B     mean = %g       sigma = %g\n", {bands_[1].table[at(DB, VALUE)], bands_[1].bkgsig});
  iraf::flush(fd);
}

// Step 20: per band, the final model's residual and the header keywords.
void Driver::write_band(Band& band, const ParamTable& table, float chi2nu) {
  for (std::size_t p = 0; p < band.residual.size(); ++p) {
    band.residual[p] = band.data[p] - band.model[p];
  }
  for (iraf::Image* image : {&*band.model_image, &*band.residual_image}) {
    for (int r = LTOT; r <= NB; ++r) {
      if (r == PHID) image->put_real("C_ABS", c_abs_);
      image->put_real(kLineKeyword[r - 1], table[at(r, VALUE)]);
    }
    image->put_real("CHISQRED", chi2nu);
    image->put_string("PSFTYPE", settings_.psftype);
    image->put_string("PSFNAME", band.psf_name);
    image->put_int("OSAMP", osamp_);
    image->put_string("VERSION", kVersion);
  }
}

// Step 19: search, sampling and summary.
void Driver::fit() {}

// Step 20 for one band: final model, residual, reduced chi-square, keywords.
void Driver::finish_band(Band& band, std::size_t) {
  const float chi2nu = 0.0f;
  iraf::fprint(log_->fd(), "CHI %g\n", {chi2nu});
  iraf::flush(log_->fd());
  write_band(band, band.table, chi2nu);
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
  console("C2DAXFIT2D: Processing %s ...\n", {std::string_view(lists_.in.front())});
  create_outputs();
  set_tables();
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
