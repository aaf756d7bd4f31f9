#{ BDECOMP -- bulge plus disk decomposition of galaxy images in two bands.

package bdecomp

task	c2daxfit2d = "bdecomp$x_c2daxfit2d.e"
task	dude, gchisqred, vadevuv, vevevez = "bdecomp$x_c2dtools.e"

clbye()
