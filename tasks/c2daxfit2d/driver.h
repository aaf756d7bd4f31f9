// The driver of one call of c2daxfit2d (t_c2daxfit2d.cpp). It owns every
// image and buffer of the fit; phases receive spans of them.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/paramtable.h"
#include "engine/workers.h"
#include "fit/paramfile.h"
#include "fit/summary.h"
#include "iraf/image.h"
#include "iraf/imtlist.h"
#include "iraf/outputnames.h"
#include "iraf/pending.h"
#include "iraf/textfile.h"
#include "model/modelchain.h"
#include "model/workspace.h"

namespace c2d {

// The task fits two bands: the initial estimates, the symmetrisation and the
// fit log address band 1 and band 2 by number.
inline constexpr std::size_t kBands = 2;

struct Band {
  explicit Band(iraf::Image in) : input(std::move(in)) {}

  iraf::Image input;
  std::span<const float> data;        // the input pixels, nx by ny
  // Pixels of the input and of the sigma image that were NaN or infinite
  // (they read as 0), to be excluded.
  std::vector<std::size_t> data_nonfinite, sigma_nonfinite;
  std::optional<iraf::Image> sigma_image;
  std::span<const float> sigma;       // empty without a sigma image
  std::vector<float> mask;            // the mask, changed in memory only
  float galaxy = 0.0f;                // the galaxy's own mask value
  std::optional<iraf::Image> model_image, residual_image, sym_image, psf_image;
  std::span<float> model, residual, sym;  // write buffers of the output images
  std::span<const float> fitted;      // what the fit scores: the symmetrised data or the input
  std::span<const float> psf;
  std::string psf_name;
  ParamTable table{};
  float bkgsig = 0.0f;
};

class Driver {
 public:
  void run();

 private:
  struct Lists {
    std::vector<std::string> in, out, res_names, sym_names;
    std::string res, sym;
  };
  struct Output {
    iraf::OutputName name;
    std::string temp;  // the name it is written under until it is complete
  };
  struct Settings {
    std::string logfile, psftype, parfile;
    std::vector<std::string> psfs;
    long nsamp = 0;
    float ccdgain = 0.0f, bkgsig = 0.0f;
    long seed = 0;
    long threads = 1;  // c2d_nthreads
    ParamFile params;
    bool initparam = false, dosym = false;
  };

  void fit_galaxy();
  std::string keep_failed_log(const std::string& message);
  void map_bands();
  void note_input(std::string param, const iraf::Image& image);
  std::vector<std::string> expand(std::string_view param, std::string_view templ);
  void read_names();
  bool skipped() const;
  void read_settings();
  void open_psfs();
  void check_psfs();
  std::vector<Output> outputs() const;
  std::vector<iraf::OutputName> output_names() const;
  void check_output_places() const;
  void check_existing_outputs() const;
  void create_outputs();
  std::span<float> create_image(std::optional<iraf::Image>& image, const std::string& final_name,
                               const Band& band);
  void build_meshes();
  ChainSetup chain_setup() const;
  void exclude_nonfinite_pixels();
  void check_fit_inputs() const;
  void exclude_unreached_pixels();
  Parallel* parallel();
  void set_tables();
  void log_backgrounds();
  void symmetrize_bands();
  void fit();
  void finish_band(Band& band, std::size_t k);
  void write_keywords(iraf::Image& image, const Band& band, const ParamTable& table, float chi2nu);
  void close_outputs();

  // Declared first, so destroyed last: the images and the log it renames or
  // removes after a failure are unmapped and closed by then.
  std::vector<iraf::PendingOutput> pending_;
  Lists lists_;
  Settings settings_;
  std::vector<Band> bands_;
  std::vector<iraf::InputFiles> inputs_;  // every image and file the call reads
  long nx_ = 0, ny_ = 0, nxpsf_ = 0, nypsf_ = 0;
  long osamp_ = 1;
  float c_abs_ = 0.0f;
  bool use_sigma_ = false;
  std::optional<iraf::TextFile> log_;
  std::optional<ChainWorkspace> workspace_;
  std::optional<Workers> workers_;
  PosteriorSummary results_;
};

}  // namespace c2d
