// Point-spread functions of one band on its two work meshes, built once per
// fit and stored transformed (layout in engine/realfft.h).
//
// Meshes are 1-based, x fastest: pixel (x, y) of an n by n mesh is element
// (y-1) n + x. A PSF is centred on pixel (n/2, n/2) of its mesh, the origin
// of the convolution. The core mesh (m by m) has osamp by osamp fine pixels
// per data pixel; the outer mesh (n by n) one pixel per data pixel.
#pragma once

#include <span>

namespace c2d {

// The four buffers of a band's transformed PSFs.
struct PsfMeshes {
  std::span<float> outer;          // n by n; zero on entry (the block sum adds into it)
  std::span<float> outer_nyquist;  // n complex values
  long n;
  std::span<float> core;          // m by m; written completely
  std::span<float> core_nyquist;  // m complex values
  long m;
};

// Block rule: the osamp by osamp fine pixels of coarse offset i from the centre
// start at core column (or row) i osamp + m/2 - (osamp - 1)/2. For odd osamp the
// centre block is centred on core pixel m/2; for even osamp its centre lies half
// a fine pixel beyond it (osamp 2: m/2 and m/2 + 1).
constexpr long first_fine_pixel(long coarse_offset, long m, long osamp) {
  return coarse_offset * osamp + m / 2 - (osamp - 1) / 2;
}

// Circular Gaussian of unit integral, in fine pixels.
struct GaussianProfile {
  float s2;     // variance, fine pixels squared
  float r2cut;  // squared distance where the profile falls to 1e-10; 0 beyond
  // exp(-r2 / (2 s2)) / (2 pi s2), the exponential in double precision.
  float operator()(float r2) const;
};

// The profile of a FWHM in fine pixels (sigma = 0.42465 fwhm). A zero or
// non-finite FWHM, or one whose cut cannot be formed, is refused.
GaussianProfile gaussian_profile(float fwhm);

// Fills the m by m core with the profile sampled at fine-pixel centres: the
// 7 by 7 pixels around the centre as the mean of 3 by 3 sub-samples, the
// others as point values, 0 beyond the cut. Not renormalised.
void sample_gaussian(std::span<float> core, long m, const GaussianProfile& profile);

// Adds the core's osamp by osamp blocks (block rule above) into the outer mesh;
// blocks reaching beyond the core take only their pixels inside it.
void block_sum(std::span<const float> core, long m, std::span<float> outer, long n, long osamp);

// Block sum of the core onto the outer mesh, then the forward transforms of
// the core and of the outer mesh: the last steps of every builder.
void finish_psf(const PsfMeshes& psf, long osamp);

// The buffers behind an IRAF-convention call, sized from n and m.
PsfMeshes psf_meshes(float* outer, float* outer_nyquist, long n, float* core, float* core_nyquist, long m);

// Gaussian PSF of FWHM "seeing" / "imscale" data pixels (CL parameters read
// through c2d::host()) on both meshes, transformed.
void gaussian_psf(const PsfMeshes& psf, long osamp);

// Where a PSF image's centre lies and which of its pixels are placed.
enum class PsfImageKind {
  kModel,  // even size, centre (W/2 + 1, H/2 + 1); offsets -W/2 .. W/2 - 1
  kUser,   // odd size, centre ((W-1)/2 + 1, (H-1)/2 + 1); offsets -(W-1)/2 .. (W-1)/2
};

// The sum of the pixels of a W by H PSF image (x outer, y inner, in reals),
// which image_psf divides it by. Refuses (DomainError) a sum of 0 and one
// that is no finite real.
float psf_image_sum(std::span<const float> image, long w, long h);

// PSF from a W by H image sampled on the fine grid: the image is divided by
// its sum in place (psf_image_sum), placed with its
// centre on core pixel (m/2, m/2) (pixels falling outside the core are
// skipped), block-summed onto the outer mesh, and both meshes transformed.
void image_psf(const PsfMeshes& psf, long osamp, std::span<float> image, long w, long h, PsfImageKind kind);

}  // namespace c2d

extern "C" {
// GAUSSF -- Gaussian PSF of the seeing on the outer and core meshes, transformed.
long gaussf_(float* outer, float* outer_nyquist, long* n, float* core, float* core_nyquist, long* m,
             long* osamp);
// MTINYF -- PSF from an even-sized model-PSF image, transformed.
long mtinyf_(float* outer, float* outer_nyquist, long* n, float* core, float* core_nyquist, long* m,
             long* osamp, float* image, long* w, long* h);
// MUSERF -- PSF from an odd-sized user PSF image, transformed.
long muserf_(float* outer, float* outer_nyquist, long* n, float* core, float* core_nyquist, long* m,
             long* osamp, float* image, long* w, long* h);
}
