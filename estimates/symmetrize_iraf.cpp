// SYMMEE with IRAF's calling sequence: the buffers as IRAF memory indices,
// everything by reference.
#include <algorithm>

#include "estimates/symmetrize.h"
#include "iraf/mem.h"

extern "C" long symmee_(long* inbf, long* symbf, long* mskbf, long* nx, long* ny, float* mdpar,
                        float* bkgsig) {
  const auto n = static_cast<std::size_t>(*nx * *ny);
  c2d::ParamTable table;
  std::copy(mdpar, mdpar + table.size(), table.begin());
  c2d::symmetrize(iraf::mem_span<const float>(*inbf, n), iraf::mem_span<float>(*symbf, n),
                  iraf::mem_span<float>(*mskbf, n), *nx, *ny, table, *bkgsig);
  return 0;
}
