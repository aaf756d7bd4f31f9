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
#include "iraf/imagecheck.h"
#include "iraf/imtlist.h"
#include "iraf/inplace.h"
#include "iraf/message.h"
#include "iraf/outputnames.h"
#include "iraf/paramnames.h"
#include "iraf/printf.h"
#include "iraf/realvalue.h"
#include "model/galaxy.h"
#include "tasks/chisqcheck.h"
#include "tasks/engine_error.h"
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

// The images of one fit as read: the residual and the image that gives the
// noise (the model with the CCD noise model, else the sigma image), each
// with the pixels that are not finite reals listed; the mask; the fit's sky.
struct FitData {
  iraf::Image::Screened residual;
  std::vector<float> mask;
  iraf::Image::Screened noise;
  float sky;
};

// A line on the standard error stream, after everything printed so far.
void eprint_line(std::string_view format, std::initializer_list<iraf::FormatArg> args) {
  iraf::flush(iraf::kStdout);
  iraf::eprint(format, args);
  iraf::flush(iraf::kStderr);
}

// Excludes (-2) the listed pixels of the mask: all of them, or only those of
// the sky (0), whose exclusion spoils no neighbour's isolation in the sky
// statistics as an object pixel's would.
void exclude(std::span<float> mask, const std::vector<std::size_t>& pixels, bool sky_only) {
  for (std::size_t p : pixels) {
    if (!sky_only || mask[p] == c2d::sky::kSky) mask[p] = c2d::kExcluded;
  }
}

// The chi-square of one fit; the mask marked. A pixel whose residual is not
// a finite real is left out of the sky statistics and the chi-square, one
// whose noise (model or sigma) is not, of the chi-square, as the fitting task
// leaves out such data and sigma pixels.
std::optional<c2d::recheck::ChiSquare> chisq_of(const std::string& name, FitData& fit, long nx, long ny,
                                                const Settings& settings) {
  exclude(fit.mask, fit.residual.nonfinite, true);
  const c2d::sky::Estimate estimate = c2d::sky::estimate(fit.residual.pixels, fit.mask, nx, ny);
  const std::optional<c2d::sky::Summary> summary = c2d::sky::report(estimate, name, kExtremes);
  if (summary) {
    c2d::sky::mark_rejected(estimate, fit.mask, nx);
    c2d::sky::flag_outliers(fit.residual.pixels, fit.mask, nx, ny, summary->stats);
  } else if (!settings.use_sigma) {
    // The CCD noise model needs the sky noise, which a failed gate does not
    // give: the fit's own CHISQRED stays.
    eprint_line("%s: no sky noise measured, CHISQRED not written\n", {name});
    return std::nullopt;
  }
  const long object = c2d::recheck::object_number(fit.mask, nx, ny);
  exclude(fit.mask, fit.residual.nonfinite, false);
  exclude(fit.mask, fit.noise.nonfinite, false);
  try {
    if (settings.use_sigma) {
      return c2d::recheck::reduced_chisq_sigma(fit.residual.pixels, fit.mask, fit.noise.pixels, nx, ny, object);
    }
    return c2d::recheck::reduced_chisq_ccd(fit.residual.pixels, fit.mask, fit.noise.pixels, nx, ny, object,
                                           settings.gain, summary->stats.sigma, fit.sky);
  } catch (const c2d::DomainError& e) {
    throw iraf::Error(iraf::kTaskError, name + ": " + c2d::iraf_error(e).what());
  }
}

// The residual is updated only to store CHISQRED, and as a whole
// (iraf/inplace.h): a root that fails, is passed over or is interrupted
// keeps its residual image exactly as it was.
void recheck(const std::string& root, const Settings& settings) {
  const std::string residual_name = root + "_r", mask_name = root + "_m", model_name = root + "_o",
                    sigma_name = root + "_sg";
  const iraf::UpdateLock lock(iraf::open_image("imlist", residual_name));
  iraf::Image residual = iraf::open_image("imlist", residual_name);
  iraf::check_frame("residual image", residual);
  const long nx = residual.nx(), ny = residual.ny();
  FitData fit{residual.read_screened(), {}, {}, 0.0f};
  iraf::Image mask_image = iraf::open_image("imlist", mask_name);
  iraf::check_frame("mask image", mask_image);
  const std::span<const float> m = iraf::finite_pixels("mask image", mask_image, nx, ny);
  fit.mask.assign(m.begin(), m.end());
  iraf::Image model = iraf::open_image("imlist", model_name);
  iraf::check_frame("model image", model);
  fit.noise = model.read_screened(nx, ny);
  std::optional<iraf::Image> sigma_image;
  if (settings.use_sigma) {
    sigma_image.emplace(iraf::open_image("imlist", sigma_name));
    iraf::check_frame("sigma image", *sigma_image);
    fit.noise = sigma_image->read_screened(nx, ny);
  }
  // The fit's sky serves the CCD noise model only.
  if (!settings.use_sigma) fit.sky = iraf::header_real("model image", model, "DB");
  eprint_line("Computing background parameters ...\n", {});
  iraf::report_left_out("GCHISQRED", residual_name, fit.residual.nonfinite.size(),
                        "the sky statistics and the chi-square");
  iraf::report_left_out("GCHISQRED", settings.use_sigma ? sigma_name : model_name, fit.noise.nonfinite.size(),
                        "the chi-square");
  const auto chisq = chisq_of(residual_name, fit, nx, ny, settings);
  std::vector<iraf::InputFiles> inputs{iraf::image_input("imlist", residual), iraf::image_input("imlist", mask_image),
                                       iraf::image_input("imlist", model)};
  if (sigma_image) inputs.push_back(iraf::image_input("imlist", *sigma_image));
  mask_image.close();
  residual.close();
  model.close();
  if (sigma_image) sigma_image->close();
  if (!chisq) return;
  iraf::ImageUpdate update(residual_name, inputs);
  update.image().put_real("CHISQRED", chisq->value);
  update.commit();
  eprint_line("\nInput image = %s  Reduced chi2 = %g  nu = %g\n", {residual_name, chisq->value, chisq->count});
}

void recheck_fits() {
  const std::string templ = iraf::cl::get_string("imlist");
  const Settings settings{iraf::cl::get_real("ccdgain"), iraf::cl::get_bool("use_sigma")};
  // The gain serves the CCD noise model only.
  if (!settings.use_sigma) {
    iraf::require_real("ccdgain", settings.gain);
    if (!(settings.gain > 0.0f)) {
      throw iraf::task_error("ccdgain must be positive for the CCD noise model, got %g", {settings.gain});
    }
  }
  for (const std::string& root : iraf::expand_list("imlist", templ).names) recheck(root, settings);
}

}  // namespace

extern "C" long tgred2_() { return iraf::run_procedure(recheck_fits); }
