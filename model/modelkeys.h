// The header keywords of a rendered model, which the fitting task writes on
// its model and residual images and gali on its galaxy images.
#pragma once

#include "engine/paramtable.h"
#include "iraf/image.h"

namespace c2d {

// LTOT, BT, RE, E, PHIB, RD, I, C_ABS, PHID, DX, DY, DB, NB: the value fields
// of the table's lines, with the disk's dimming exponent in its place.
void write_model_keywords(iraf::Image& image, const ParamTable& table, float c_abs);

}  // namespace c2d
