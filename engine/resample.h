// From the convolved meshes to the model on the data frame of nx by ny pixels:
// the sub-pixel shift of the core, the block sum of the core and the crop of
// the outer mesh. Pixel (x, y) of an nx by ny array is element (y-1) nx + x,
// 1-based. Frame pixel (cx, cy) = ((nx-1)/2 + 1, (ny-1)/2 + 1) receives outer
// mesh pixel (n/2, n/2) and, with a zero centre offset, the core block of the
// block rule (engine/psf.h) at the core centre.
#pragma once

#include <span>

namespace c2d {

// Value fields of the lines DX and DY in a band's parameter table (12 lines of
// 5 reals, the field fastest; DX is line 9, DY line 10), counting from 0.
inline constexpr long kTableDx = 40;
inline constexpr long kTableDy = 45;

// Refuses a mesh size below 2 (the smallest the mesh-size rule gives), which
// would divide the scale factor 2 / (n n) by zero.
void require_mesh(long size, const char* name);

// A centre offset d (data pixels, positive toward higher x or y) on the core:
// osamp d = whole + fraction with whole = trunc(osamp d) fine pixels and
// -1 < fraction < 1 carrying the sign of d. A non-finite or unrepresentable
// offset is refused.
struct FineOffset {
  long whole;
  float fraction;
};
FineOffset split_offset(float d, long osamp);
// Whether split_offset takes the offset d.
bool usable_offset(float d, long osamp);

// Moves the m by m core by the fractions of osamp dx and osamp dy fine pixels
// toward higher x and y, interpolating the logarithm of the intensity
// bilinearly. `core` is left holding its logarithms (values below 1e-20 take
// -46.05). Every pixel of `shifted` is written: the column and row that lack a
// neighbour for the interpolation get 0, so no rendering depends on the one
// before it.
void shift_core(std::span<float> core, std::span<float> shifted, long m, float dx, float dy, long osamp);

// Adds to every frame pixel within (nx-1)/2 columns and (ny-1)/2 rows of the
// frame centre the sum of its osamp by osamp block of core pixels, times
// 2 / (m m), the blocks moved by -trunc(osamp dx) and -trunc(osamp dy) fine
// pixels; core pixels outside 1..m contribute nothing.
void rebin_core(std::span<const float> core, std::span<float> frame, long m, float dx, float dy, long nx, long ny,
                long osamp);

// Frame pixels that the outer mesh reaches: columns first_column..last_column
// and rows first_row..last_row. For an even nx the last column lies outside
// (offsets run to (nx-1)/2 only), likewise the last row for an even ny; a
// frame wider or taller than the mesh loses what lies beyond it. The model
// holds only the sky there, so those pixels belong in no likelihood.
struct FrameCover {
  long first_column;
  long last_column;
  long first_row;
  long last_row;
  bool reaches(long x, long y) const {
    return x >= first_column && x <= last_column && y >= first_row && y <= last_row;
  }
};
FrameCover outer_cover(long nx, long ny, long n);

// frame(x, y) += outer(n/2 + x - cx, n/2 + y - cy) 2 / (n n) + sky on every
// frame pixel the outer mesh reaches (outer_cover), frame(x, y) += sky on the
// others. Reads nothing outside the mesh.
void rebin_outer(std::span<const float> outer, std::span<float> frame, long n, long nx, long ny, float sky);

}  // namespace c2d

extern "C" {
// SHIFTE -- move the convolved core by the sub-pixel part of the centre offset.
long shifte_(float* core, float* shifted, long* m, float* table, long* osamp);
// REBINE -- block-sum the core onto the data frame, moved by the whole fine pixels of the offset.
long rebine_(float* core, float* frame, long* m, float* table, long* nx, long* ny, long* osamp);
// REBIN -- crop the convolved outer mesh onto the data frame and add the sky.
long rebin_(float* outer, float* frame, long* n, long* nx, long* ny, float* sky);
}
