// GINITM with IRAF's calling sequence: the image and mask buffers as IRAF
// memory indices, everything by reference. The object module links with
// IRAF's libraries alone, so it reads the CL and raises its error through
// IRAF's own routines (iraf/vos.h), not through the layer.
#include <algorithm>
#include <iterator>
#include <string_view>

#include "engine/errors.h"
#include "estimates/startguess.h"
#include "iraf/vos.h"

extern "C" long ginitm_(long* imbf, float* mdpar, long* nx, long* ny, long* mskbf, float* pflag,
                        float* bkgsig) {
  // First, while nothing is held: a failing CL read unwinds straight to IRAF.
  short dobkg[] = {'d', 'o', 'b', 'k', 'g', 0};
  const bool estimate_sky = clgetb_(dobkg) != 0;

  const auto n = static_cast<std::size_t>(*nx * *ny);
  const c2d::BandImage band{iraf::mem_span<const float>(*imbf, n), iraf::mem_span<float>(*mskbf, n), *nx,
                            *ny, *pflag};
  c2d::ParamTable table;
  std::copy(mdpar, mdpar + table.size(), table.begin());
  // No exception may reach the IRAF code that called us: a refusal leaves the
  // try block first, then ends the task with an IRAF error.
  short message[256] = {0};
  long code = 0;
  try {
    c2d::initial_estimates(band, table, *bkgsig, estimate_sky);
  } catch (const c2d::DomainError& e) {
    code = e.code();
    const std::string_view text = e.what();
    std::copy_n(text.begin(), std::min(text.size(), std::size(message) - 1), message);
  }
  if (code != 0) xerror_(&code, message);
  std::copy(table.begin(), table.end(), mdpar);
  return 0;
}
