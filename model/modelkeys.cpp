/*
 * Writes lines LTOT through NB, each line's value field as one header card, putting C_ABS in just
 * before PHID.
 */
#include "model/modelkeys.h"

namespace c2d {

void write_model_keywords(iraf::Image& image, const ParamTable& table, float c_abs) {
  for (int r = LTOT; r <= NB; ++r) {
    if (r == PHID) image.put_real("C_ABS", c_abs);
    image.put_real(kLineKeyword[r - 1], table[at(r, VALUE)]);
  }
}

}  // namespace c2d
