// The model chain's work meshes and each band's transformed PSFs, sized and
// built by the fit's rules. The fitting task renders its bands through one,
// and so does gali, so that a simulated galaxy is the model a fit would use.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/parallel.h"
#include "model/modelchain.h"

namespace c2d {

// The largest work mesh a model takes, in pixels a side. One convolution of
// an 8192 mesh took 3.6 s here (0.5 s at 4096), and an 8192 outer mesh with
// both bands' PSFs on it holds 768 MB, the core mesh with its shifted copy
// and PSFs 1 GB; the next size, 16384, needs four times that (osamp = 1000
// took 4.2 GB). It bounds the frames (the outer mesh is the power of two
// holding the frame) and, through osamp, the core mesh.
inline constexpr long kMaxWorkMesh = 8192;

// Refuses (DomainError) a "psftype" other than gaussian, tiny_wfpc, tiny_nic,
// tiny_stis, user and delta: any other would be convolved with a zero PSF.
void check_psf_type(std::string_view type);

// Refuses (DomainError) a PSF image of finite pixels, w by h, that "psftype"
// divides by its sum (user, tiny_*) when the sum is 0 or beyond the reals.
void check_psf_image(std::string_view psftype, std::span<const float> image, long w, long h);

struct ChainSetup {
  long nx, ny;     // the data frame
  long psf_width;  // x size of the PSF images: sets the core mesh
  long osamp;
  float c_abs;
  std::string psftype;
};

// The outer mesh of an nx by ny frame: the power of two that holds it whole.
long outer_mesh_size(long nx, long ny);

// What the renderers take of a setup.
RenderControls render_controls(const ChainSetup& setup);

// Refuses (DomainError) an oversampling whose core mesh would pass
// kMaxWorkMesh: "osamp = 1000 needs a core mesh of 16384 pixels: ...".
void check_core_mesh(const RenderControls& c);

class ChainWorkspace {
 public:
  // Sizes both meshes and allocates the work buffers: the outer mesh holds
  // the whole frame, also one taller than wide; the core mesh follows the PSF
  // images' width and is enlarged when they are too narrow for the
  // oversampled squares (with a warning from the engine).
  explicit ChainWorkspace(const ChainSetup& setup);
  ChainWorkspace(const ChainWorkspace&) = delete;
  ChainWorkspace& operator=(const ChainWorkspace&) = delete;

  // Builds the next band's transformed PSFs by "psftype" from its PSF image
  // (w by h pixels, left unchanged; "delta" and unknown types build none),
  // takes the band's model buffer (nx by ny), which the chain writes, and
  // allocates the band's scratch buffers.
  void add_band(std::span<const float> psf_image, long w, long h, std::span<float> model);

  // The chain over every band added, on the scratch buffers of band k + 1
  // (k from 0): the chains of different bands run side by side. With
  // `parallel` the renderers run their pixels and rows on its threads. Valid
  // while the workspace lives.
  ModelChain chain(std::size_t k = 0, Parallel* parallel = nullptr);
  long outer_mesh() const { return n_; }

 private:
  // A band's transformed PSFs on the outer (n by n) and core (m by m) meshes,
  // and the chain's scratch meshes.
  struct BandBuffers {
    std::vector<float> outer, outer_nyquist, core, core_nyquist;
    std::vector<float> core_mesh, core_mesh_nyquist, shifted_core, outer_mesh, outer_mesh_nyquist, accumulator;
  };

  ChainSetup setup_;
  long n_, m_;
  std::vector<BandBuffers> band_buffers_;
  std::vector<BandPsf> psfs_;
  std::vector<std::span<float>> models_;
};

}  // namespace c2d
