// Concentration and asymmetry of one band, measured on its input image.
// - C: the galaxy's light inside an inner ellipse over its light inside an
//   outer one. Both are shaped by the second moments of the bright target
//   pixels (at least DB + 1.5 sigma); the outer one has the largest whole
//   size that holds fewer target pixels than there are bright ones, the inner
//   one of pass k is the outer one shrunk by sqrt(0.1 k).
// - A: half the summed |pixel - mirror| of the bright target pixels over
//   their light, less the same over as many random sky pixels whose mirror is
//   sky (the background asymmetry, drawn anew in each pass).
//
// GELLAA -- the number of target pixels inside the ellipse of size u.
#pragma once

#include <array>

#include "indices/index_frame.h"

namespace c2d {

inline constexpr int kPasses = 4;

struct ConcentrationPass {
  float c, a, background;  // C, A (background subtracted), the background asymmetry
};

// The second moments of the bright target pixels (the common block momens_):
// -99999.99 each when their light sums to 0.
struct Moments {
  float xx, yy, xy;
  long npix;  // the number of bright target pixels
};
Moments bright_moments(const IndexFrame& frame);

// The ellipse form Q = dx^2 myy + dy^2 mxx - 2 mxy dx dy of the offsets
// (dx, dy) from the centre, in reals in that order: Q <= u^2 is the ellipse
// of size u with the moments' orientation and axis ratio.
inline float ellipse_form(long dx, long dy, float mxx, float myy, float mxy) {
  return static_cast<float>(dx * dx) * myy + static_cast<float>(dy * dy) * mxx -
         2.0f * mxy * static_cast<float>(dx) * static_cast<float>(dy);
}

// gellaa: the target pixels with Q <= u*u, counted over the whole frame.
float gellaa(const IndexFrame& frame, const Moments& m, float u);

// The outer ellipse's size: the largest s in 0..nx with gellaa(s) < npix, 0
// when there is none. The first asks gellaa for every s (nx + 1 passes over
// the frame); the second counts on the sorted forms of the target pixels and
// finds s by bisection, which the count's growth with s allows.
float ellipse_scale_by_passes(const IndexFrame& frame, const Moments& m);
float ellipse_scale(const IndexFrame& frame, const Moments& m);

// The four passes. Everything but the background asymmetry is the same in
// every pass and is measured once; the sky pixels are drawn pass by pass,
// continuing `seed`. Without a background candidate every value is -99.99
// and nothing is drawn.
std::array<ConcentrationPass, kPasses> concentration_asymmetry(const IndexFrame& frame, const BackgroundDraw& draw,
                                                               long& seed);

}  // namespace c2d
