/*
 * Sizes the outer mesh from the frame and the core mesh from the PSF width and oversampling, and
 * checks psftype and PSF images. add_band allocates one band's PSF transforms and scratch, builds
 * the PSF into them by type, and records spans of them beside the band's model buffer. chain then
 * returns a ModelChain that points at band k's scratch but at every band's PSFs and models.
 */
#include "model/workspace.h"

#include <algorithm>
#include <array>

#include "engine/errors.h"
#include "engine/fftsize.h"
#include "engine/psf.h"
#include "engine/surfcore.h"

namespace c2d {
namespace {

// The charge-scatter kernel of the WFPC2 PSF models: 0.75 kept, 0.05 to each
// side, 0.0125 to each corner (the weights sum to 1).
constexpr std::array<float, 9> kScatterKernel = {0.0125f, 0.05f, 0.0125f, 0.05f, 0.75f,
                                                 0.05f,   0.0125f, 0.05f, 0.0125f};

// check_psf_type matches a name against these exactly, so case and blanks count.
constexpr std::string_view kPsfTypes[] = {"gaussian", "tiny_wfpc", "tiny_nic", "tiny_stis", "user", "delta"};

std::vector<float> zeros(long n) { return std::vector<float>(static_cast<std::size_t>(n), 0.0f); }

// The types built from the PSF image, divided by its sum.
bool from_image(std::string_view type) { return type == "user" || type.starts_with("tiny_"); }

}  // namespace

void check_psf_type(std::string_view type) {
  if (std::find(std::begin(kPsfTypes), std::end(kPsfTypes), type) == std::end(kPsfTypes)) {
    throw DomainError("psftype must be gaussian, tiny_wfpc, tiny_nic, tiny_stis, user or delta, not '" +
                      std::string(type) + "'");
  }
}

void check_psf_image(std::string_view psftype, std::span<const float> image, long w, long h) {
  // The sum is not used: the call only serves as the check, and only image-built types are
  // checked.
  if (from_image(psftype)) psf_image_sum(image, w, h);
}

// Sized on the longer side: a 300 by 500 frame gets the mesh for 500.
long outer_mesh_size(long nx, long ny) { return mesh_size(std::max(nx, ny)); }

RenderControls render_controls(const ChainSetup& setup) {
  // Parallel is left at its default: these controls only size and check the core mesh.
  return {setup.nx, setup.osamp, setup.psftype == "delta", setup.c_abs};
}

void check_core_mesh(const RenderControls& c) {
  // core_mesh_needed measures the core mesh before any buffer exists, so an oversampling that is
  // too large is refused without allocating.
  const long m = core_mesh_needed(c);
  if (m > kMaxWorkMesh) {
    throw DomainError("osamp = " + std::to_string(c.osamp) + " needs a core mesh of " + std::to_string(m) +
                      " pixels: the task takes meshes up to " + std::to_string(kMaxWorkMesh));
  }
}

ChainWorkspace::ChainWorkspace(const ChainSetup& setup)
    : setup_(setup),
      n_(outer_mesh_size(setup.nx, setup.ny)),
      m_(core_mesh_size(mesh_size(setup.psf_width), render_controls(setup))) {}

void ChainWorkspace::add_band(std::span<const float> psf_image, long w, long h, std::span<float> model) {
  // The buffers follow BandBuffers' field order: the PSF's outer, outer Nyquist, core and core
  // Nyquist, then the chain's scratch. The Nyquist buffers hold 2 floats per complex value. A
  // reallocation of band_buffers_ moves the vectors, and moving a vector keeps its storage, so the
  // spans already in psfs_ stay valid.
  BandBuffers& b = band_buffers_.emplace_back(BandBuffers{
      zeros(n_ * n_), zeros(2 * n_), zeros(m_ * m_), zeros(2 * m_), zeros(m_ * m_), zeros(2 * m_),
      zeros(m_ * m_), zeros(n_ * n_), zeros(2 * n_), zeros(setup_.nx * setup_.ny)});
  const PsfMeshes psf{b.outer, b.outer_nyquist, n_, b.core, b.core_nyquist, m_};
  const std::string& type = setup_.psftype;
  // "delta" takes neither branch, so its PSF buffers stay zero; render_band scales the meshes
  // instead of convolving and never reads them.
  if (type == "gaussian") {
    gaussian_psf(psf, setup_.osamp);
  } else if (from_image(type)) {
    // The builder normalises the image in place: it works on a copy.
    std::vector<float> image(psf_image.begin(), psf_image.end());
    image_psf(psf, setup_.osamp, image, w, h, type == "user" ? PsfImageKind::kUser : PsfImageKind::kModel);
  }
  // Stored in BandPsf's order: core, core Nyquist, outer, outer Nyquist.
  psfs_.push_back({b.core, b.core_nyquist, b.outer, b.outer_nyquist});
  models_.push_back(model);
}

ModelChain ChainWorkspace::chain(std::size_t k, Parallel* parallel) {
  // at() throws std::out_of_range for a k past the bands added.
  BandBuffers& b = band_buffers_.at(k);
  return {.core = b.core_mesh,
          .core_nyquist = b.core_mesh_nyquist,
          .shifted_core = b.shifted_core,
          .outer = b.outer_mesh,
          .outer_nyquist = b.outer_mesh_nyquist,
          .accumulator = b.accumulator,
          .psf = psfs_,
          .model = models_,
          .scatter_kernel = kScatterKernel,
          .nx = setup_.nx,
          .ny = setup_.ny,
          .n = n_,
          .m = m_,
          .osamp = setup_.osamp,
          .c_abs = setup_.c_abs,
          .psftype = setup_.psftype,
          .parallel = parallel};
}

}  // namespace c2d
