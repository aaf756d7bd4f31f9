// TGRED2 -- re-measure the reduced chi-square of finished fits (task
// gchisqred) and store it as CHISQRED in each fit's residual image.
//
// A fit is named by its root: the residual root_r, the mask root_m, the model
// root_o (with the fit's sky DB) and the sigma image root_sg. The noise is
// that of the residual's own sky, measured with the background statistics
// of dude on the residual through the mask, or the sigma image. The mask's
// changes (the sky outliers become -2) stay in memory.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/errors.h"
#include "estimates/skyestimate.h"
#include "iraf/boundary.h"
#include "iraf/clpar.h"
#include "iraf/error.h"
#include "iraf/image.h"
#include "iraf/imtlist.h"
#include "iraf/names.h"
#include "iraf/printf.h"
#include "tasks/chisqcheck.h"
#include "tasks/numtext.h"
#include "tasks/procedures.h"
#include "tasks/skyreport.h"

namespace {

constexpr c2d::sky::ExtremesFormats kExtremes = {
    "Minimum pixel value (no clipping) = %g at (%g,%g)  Maximum pixel value (no clipping) = %g at (%g,%g)\n",
    "Minimum pixel value = %g at (%g,%g)      Maximum pixel value = %g at (%g,%g)\n"};

struct Settings {
  float gain;
  bool use_sigma;
};

// A line on the standard error stream, after everything printed so far.
void eprint_line(std::string_view format, std::initializer_list<iraf::FormatArg> args) {
  iraf::flush(iraf::kStdout);
  iraf::eprint(format, args);
  iraf::flush(iraf::kStderr);
}

// The chi-square of one fit, its images mapped and read; the mask marked.
std::optional<c2d::recheck::ChiSquare> chisq_of(const std::string& name, std::span<const float> residual,
                                                std::span<float> mask, std::span<const float> model,
                                                std::span<const float> sigma, long nx, long ny, float sky,
                                                const Settings& settings) {
  eprint_line("Computing background parameters ...\n", {});
  const c2d::sky::Estimate estimate = c2d::sky::estimate(residual, mask, nx, ny);
  const std::optional<c2d::sky::Summary> summary = c2d::sky::report(estimate, name, kExtremes);
  if (summary) {
    c2d::sky::mark_rejected(estimate, mask, nx);
    c2d::sky::flag_outliers(residual, mask, nx, ny, summary->stats);
  } else if (!settings.use_sigma) {
    // The CCD noise model needs the sky noise, which a failed gate does not
    // give: the fit's own CHISQRED stays.
    eprint_line("%s: no sky noise measured, CHISQRED not written\n", {name});
    return std::nullopt;
  }
  const long object = c2d::recheck::object_number(mask, nx, ny);
  try {
    if (settings.use_sigma) return c2d::recheck::reduced_chisq_sigma(residual, mask, sigma, nx, ny, object);
    return c2d::recheck::reduced_chisq_ccd(residual, mask, model, nx, ny, object, settings.gain,
                                           summary->stats.sigma, sky);
  } catch (const c2d::DomainError& e) {
    throw iraf::Error(iraf::kTaskError, name + ": " + e.what());
  }
}

// The residual is mapped for writing only to store CHISQRED: IRAF rewrites
// the header of an image mapped for writing when it unmaps it, so a root
// that fails or is passed over keeps its residual image exactly as it was.
void recheck(const std::string& root, const Settings& settings) {
  const std::string residual_name = root + "_r", mask_name = root + "_m", model_name = root + "_o",
                    sigma_name = root + "_sg";
  for (const std::string& name : {residual_name, mask_name, model_name}) iraf::check_name("imlist", name);
  if (settings.use_sigma) iraf::check_name("imlist", sigma_name);
  iraf::Image residual = iraf::Image::open(residual_name);
  const long nx = residual.nx(), ny = residual.ny();
  const std::span<const float> r = residual.read();
  iraf::Image mask_image = iraf::Image::open(mask_name);
  const std::span<const float> m = mask_image.read(nx, ny);
  std::vector<float> mask(m.begin(), m.end());
  iraf::Image model = iraf::Image::open(model_name);
  const std::span<const float> o = model.read(nx, ny);
  std::optional<iraf::Image> sigma_image;
  std::span<const float> s;
  if (settings.use_sigma) {
    sigma_image.emplace(iraf::Image::open(sigma_name));
    s = sigma_image->read(nx, ny);
  }
  const float sky = model.get_real("DB");
  const auto chisq = chisq_of(residual_name, r, mask, o, s, nx, ny, sky, settings);
  mask_image.close();
  residual.close();
  model.close();
  if (sigma_image) sigma_image->close();
  if (!chisq) return;
  iraf::Image updated = iraf::Image::open_read_write(residual_name);
  updated.put_real("CHISQRED", chisq->value);
  updated.close();
  eprint_line("\nInput image = %s  Reduced chi2 = %g  nu = %g\n", {residual_name, chisq->value, chisq->count});
}

void recheck_fits() {
  const std::string templ = iraf::cl::get_string("imlist");
  const Settings settings{iraf::cl::get_real("ccdgain"), iraf::cl::get_bool("use_sigma")};
  if (!settings.use_sigma && !(settings.gain > 0.0f)) {
    throw iraf::Error(iraf::kTaskError, "ccdgain must be positive for the CCD noise model, got " +
                                            c2d::number_text(settings.gain));
  }
  for (const std::string& root : iraf::expand_list(templ)) recheck(root, settings);
}

}  // namespace

extern "C" long tgred2_() { return iraf::run_procedure(recheck_fits); }
