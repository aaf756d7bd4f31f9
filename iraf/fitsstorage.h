// How a FITS image keeps its pixels in its file. IRAF's FITS kernel reads
// 8-bit integers as short integers and scaled integers (BSCALE, BZERO) as
// reals, keeping BITPIX to itself, and cannot write such pixels back: an
// update of them fails at the unmap with "File write error". A task that
// writes the pixels of an existing image looks here first.
#pragma once

#include <optional>
#include <string>

#include "iraf/image.h"

namespace iraf {

struct FitsStorage {
  long bitpix;
  double bscale;
  double bzero;
};

// The storage of `image` when a FITS file holds it: BITPIX, BSCALE and
// BZERO of the header unit whose data start where IRAF reads the pixels (the
// primary unit or an extension). Nothing for an image of another kind (.imh,
// .pl) or a unit that cannot be found. Fails with IRAF's error only where
// IRAF fails to name the file.
std::optional<FitsStorage> fits_storage(const Image& image);

// Where the last unit of the FITS file at the host path `path` ends, its
// data padded to whole blocks: the size of the file when it is whole.
// Nothing for a file that does not start with a FITS header.
std::optional<long> fits_end(const std::string& path);

}  // namespace iraf
