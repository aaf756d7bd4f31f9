// NEWPAC -- draw a new trial point of the sampled vector.
#include "fit/proposal.h"

#include <algorithm>
#include <cmath>

#include "engine/random.h"

namespace c2d {
namespace {

void copy_line(const float* from, int from_line, float* to, int to_line) {
  // Assumes a line's kFields reals lie next to each other starting at its VALUE field.
  std::copy_n(from + at(from_line, VALUE), kFields, to + at(to_line, VALUE));
}

}  // namespace

SampledVector sampled_vector(const ParamTable& band1, const ParamTable& band2) {
  SampledVector v{};
  for (int r = 1; r <= kLines; ++r) copy_line(band1.data(), r, v.data(), r);
  copy_line(band2.data(), LTOT, v.data(), kLines + 1);
  copy_line(band2.data(), BT, v.data(), kLines + 2);
  return v;
}

void copy_back(const SampledVector& v, ParamTable& band1, ParamTable& band2) {
  for (int r = 1; r <= kLines; ++r) copy_line(v.data(), r, band1.data(), r);
  copy_line(v.data(), kLines + 1, band2.data(), LTOT);
  copy_line(v.data(), kLines + 2, band2.data(), BT);
  // Runs last, so band 2's shared lines take band 1's freshly copied values.
  copy_shared_lines(band1, band2);
}

void propose(SampledVector& v, long& seed, const ProposalMatrix& l) {
  std::array<float, kSampledLines> u{};
  for (float& uj : u) {
    const float r = ran2(seed);
    // Maps a uniform r to -√3..√3, whose variance is (2√3)²/12 = 1. For example, r = 0.75 gives
    // 0.866.
    uj = static_cast<float>(std::sqrt(3.0) * (2.0 * (static_cast<double>(r) - 0.5)));
  }
  for (int i = 1; i <= kSampledLines; ++i) {
    float dx = 0.0f;
    for (int j = 1; j <= kSampledLines; ++j)
      dx = dx + l[static_cast<std::size_t>((j - 1) * kSampledLines + (i - 1))] * u[j - 1];
    // Moves from the centre field, the current state, not from the last trial's value.
    float value = v[at(i, CENTRE)] + dx;
    if (value < v[at(i, LOW)]) value = v[at(i, LOW)];
    if (value > v[at(i, HIGH)]) value = v[at(i, HIGH)];
    v[at(i, VALUE)] = value;
    v[at(i, STEP)] = dx;
  }
}

}  // namespace c2d

// NEWPAC -- draw a new trial point of the sampled vector.
extern "C" long newpac_(float* vector, long* seed, float* sstep) {
  c2d::SampledVector v{};
  c2d::ProposalMatrix l{};
  // Copies the 70 vector reals and 196 matrix reals in, then copies back only the vector. The seed
  // is updated in place through its pointer.
  std::copy_n(vector, v.size(), v.begin());
  std::copy_n(sstep, l.size(), l.begin());
  c2d::propose(v, *seed, l);
  std::copy(v.begin(), v.end(), vector);
  return 0;
}
