// ln Gamma of a positive real: Lanczos' series with six coefficients,
// evaluated in double precision and rounded to a real.
#pragma once

namespace c2d {

// ln Γ(x) for x > 0. Throws DomainError for x <= 0 (or NaN): the series has
// poles there and would return a meaningless number.
float ln_gamma(float x);

}  // namespace c2d

// LNGAMMA -- natural logarithm of the gamma function of xx (> 0).
extern "C" float lngamma_(float* xx);
