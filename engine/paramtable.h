// Parameter tables of a fit. A table is 12 lines of 5 reals, the field index
// varying fastest: field f of line r is element (r-1)*5 + f, counting from 1,
// so a table handed to an IRAF-convention routine is a float* to element 1.
// The sampled vector has the same layout with 14 lines: band 1's 12 lines,
// then band 2's LTOT and BT lines.
#pragma once

#include <array>
#include <cstddef>

namespace c2d {

// Lines, in the order of the header keywords of a fit.
enum Line : int { LTOT = 1, BT, RE, E, PHIB, RD, I, PHID, DX, DY, DB, NB };
// Fields of a line.
enum Field : int { VALUE = 1, CENTRE, LOW, HIGH, STEP };

inline constexpr int kLines = 12;
inline constexpr int kFields = 5;
inline constexpr int kSampledLines = 14;

// Header keyword of each line, line 1 first.
inline constexpr const char* kLineKeyword[kLines] = {"LTOT", "BT", "RE", "E",  "PHIB", "RD",
                                                     "I",    "PHID", "DX", "DY", "DB",  "NB"};

// Index into the flat array of field f of line r (both from 1).
constexpr std::size_t at(int line, int field) {
  return static_cast<std::size_t>((line - 1) * kFields + (field - 1));
}

using ParamTable = std::array<float, kLines * kFields>;
using SampledVector = std::array<float, kSampledLines * kFields>;

// Lines both bands share (RE, E, PHIB, RD, I, PHID, DX, DY, NB); LTOT, BT and
// DB are each band's own.
constexpr bool is_shared(int line) { return line != LTOT && line != BT && line != DB; }

// Band 2's shared lines := band 1's, all five fields.
inline void copy_shared_lines(const ParamTable& band1, ParamTable& band2) {
  for (int r = 1; r <= kLines; ++r) {
    if (!is_shared(r)) continue;
    for (int f = 1; f <= kFields; ++f) band2[at(r, f)] = band1[at(r, f)];
  }
}

}  // namespace c2d
