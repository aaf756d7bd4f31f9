// RART on IRAF's buffers and the fit log's descriptor.
#include <algorithm>

#include "fit/fitlog_iraf.h"
#include "indices/ra_rt.h"
#include "iraf/mem.h"

extern "C" long rart_(long* in, long* res, long* msk, long* nx, long* ny, float* pflag, float* table, long* log,
                      float* bkgsig, long* seed) {
  // n pixels are mapped from each Mem buffer.
  const std::size_t n = c2d::frame_pixels(*nx, *ny);
  // The table starts empty and is filled from the caller's reals below.
  c2d::IndexBand band{iraf::mem_span<const float>(*in, n), iraf::mem_span<const float>(*res, n),
                      iraf::mem_span<float>(*msk, n), *nx, *ny, *pflag, {}, *bkgsig};
  // Copies exactly as many reals as the table holds.
  std::copy_n(table, band.table.size(), band.table.begin());
  c2d::IrafLog sink(*log);
  c2d::write_index_lines(sink, c2d::rart(band, *seed));
  // Always returns 0; failures surface as exceptions or -99.99 values.
  return 0;
}
