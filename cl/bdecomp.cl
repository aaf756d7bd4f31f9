#{ BDECOMP -- bulge plus disk decomposition of galaxy images in two bands.

package bdecomp

# The package's help pages, for "help <task>" while the package is loaded.
reset	helpdb	= (envget ("helpdb") // ",bdecomp$helpdb.mip")

task	c2daxfit2d = "bdecomp$x_c2daxfit2d.e"
task	dude, gchisqred, vadevuv, vevevez, zaradeva, gali = "bdecomp$x_c2dtools.e"
# The model task gali's pset: zaradeva sets it before every trial.
task	ruvoreri = "bdecomp$ruvoreri.par"

clbye()
