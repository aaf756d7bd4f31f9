// The structural and residual indices of one band, measured after its final
// model, residual, "CHI" line and keywords, and written to the fit log as 15
// lines: RHALF; RT1, RA1, RT3, RA3, RT5, RA5; AZ2, AZ3, AZ5; DZ; C1A to C4A.
// -99.99 marks an index that cannot be computed.
//
// RART -- measure the structural and residual indices of one band and log them.
// RADPRF, INTEGF: fit/halflight.h. GELLAA: fit/concentration.h.
#pragma once

#include <array>

#include "fit/fitlog.h"
#include "indices/concentration.h"
#include "indices/index_frame.h"
#include "indices/residual_indices.h"

namespace c2d {

struct IndexLines {
  float rhalf;  // the half-light radius of the fitted model, in pixels
  ResidualIndices residual;
  std::array<ConcentrationPass, kPasses> passes;
};

// Measures the band's indices, continuing `seed` with every background
// draw, and marks -2 into band.mask wherever the pixel or its mirror is
// excluded or the mirror lies outside the frame. A half-light radius that
// cannot be found leaves RHALF and the residual indices at -99.99 (and draws
// nothing for them); the concentrations and asymmetries do not use it.
IndexLines rart(const IndexBand& band, long& seed);

// The 15 lines, each one line of the log.
void write_index_lines(LogSink& log, const IndexLines& lines);

}  // namespace c2d

// in, res, msk: Mem indices of the band's input, residual and mask buffers;
// table: the band's final parameter table; log: the fit log's descriptor.
extern "C" long rart_(long* in, long* res, long* msk, long* nx, long* ny, float* pflag, float* table, long* log,
                      float* bkgsig, long* seed);
