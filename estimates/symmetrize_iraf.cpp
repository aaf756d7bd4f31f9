// SYMMEE with IRAF's calling sequence: the buffers as IRAF memory indices,
// everything by reference.
#include <algorithm>

#include "engine/irafmem.h"
#include "estimates/symmetrize.h"

extern "C" long symmee_(long* inbf, long* symbf, long* mskbf, long* nx, long* ny, float* mdpar,
                        float* bkgsig) {
  const auto n = static_cast<std::size_t>(*nx * *ny);
  c2d::ParamTable table;
  std::copy(mdpar, mdpar + table.size(), table.begin());
  c2d::symmetrize(c2d::mem_span<const float>(*inbf, n), c2d::mem_span<float>(*symbf, n),
                  c2d::mem_span<float>(*mskbf, n), *nx, *ny, table, *bkgsig);
  return 0;
}
