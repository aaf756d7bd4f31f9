#include <cmath>
#include <string>

#include "engine/errors.h"
#include "engine/resample.h"

namespace c2d {

// An offset beyond 2^31 fine pixels moves the model off any mesh, and its
// whole part would not fit the integers of the block rule.
constexpr float kLargestFineOffset = 2147483648.0f;

void require_mesh(long size, const char* name) {
  if (size < 2) throw DomainError(std::string(name) + " mesh of " + std::to_string(size) + " pixels is too small");
}

bool usable_offset(float d, long osamp) { return std::fabs(static_cast<float>(osamp) * d) < kLargestFineOffset; }

FineOffset split_offset(float d, long osamp) {
  const float fine = static_cast<float>(osamp) * d;
  if (!usable_offset(d, osamp))
    throw DomainError("centre offset %g times osamp " + std::to_string(osamp) + " is no usable number of fine pixels",
                      {d});
  const long whole = static_cast<long>(std::trunc(fine));
  return {whole, fine - static_cast<float>(whole)};
}

}  // namespace c2d
