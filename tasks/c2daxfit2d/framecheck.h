// Checks of the images of a fit, made before anything is created, beyond
// those every task makes (iraf/imagecheck.h): whether each band leaves
// enough pixels to constrain the model, and whether its sigma image holds
// variances a real can carry.
#pragma once

#include <span>
#include <string_view>

namespace c2d {

// Refuses a band with fewer good pixels than the sampled parameters: pixels
// of mask -1, 0 or the galaxy's value that the model reaches (the outer mesh
// of size n leaves the last column and row of an even frame out) and, with
// sigma images, whose sigma is not 0.
void check_good_pixels(int band, std::span<const float> mask, std::span<const float> sigma, float galaxy,
                       long nx, long ny, long n);

// Refuses a sigma image (named `name`) with a pixel that the likelihoods
// read (as check_good_pixels counts them) whose square, the variance, a real
// cannot hold: above 3.4e38 it overflows, below 1.2e-38 it loses its digits
// or becomes 0, and the fit would end at its first likelihood. Sigma 0 leaves
// a pixel out and is no fault.
void check_sigma_squares(std::string_view name, std::span<const float> sigma, std::span<const float> mask,
                         float galaxy, long nx, long ny, long n);

}  // namespace c2d
