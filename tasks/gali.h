// GALI -- the package's model task: renders a bulge plus disk galaxy onto the
// frame of a template image through the fitting task's model chain, so that
// the galaxies the selection-function simulation (zaradeva) draws are the
// models a fit would use. Its own parameters give the template, the output
// and the drawn values; the pset ruvoreri gives the rest (PSF, fixed angles,
// offsets, sky, oversampling).
#pragma once

namespace c2d {

// The task procedure: raises its errors as exceptions, which the task
// boundary reports. The output takes its name only when it is complete.
void gali();

}  // namespace c2d
