"""Small inputs of a fit: two bands, PSF images and a parameter file."""
import numpy as np

from clrun import write_image

# value, centre, low, high, step for LTOT, BT, RE, E, PHIB, RD, I, PHID, DX, DY, DB, NB;
# a flux limit of 0 would be refused: the sampler could reach a bulge of no light
START_TABLE = [
    (2000.0, 2000.0, 1.0, 1.0e5, 200.0),
    (0.3, 0.3, 0.0, 1.0, 0.1),
    (1.5, 1.5, 0.5, 6.0, 0.3),
    (0.2, 0.2, 0.0, 0.8, 0.1),
    (30.0, 30.0, 0.0, 180.0, 10.0),
    (3.0, 3.0, 1.0, 8.0, 0.5),
    (40.0, 40.0, 0.0, 80.0, 10.0),
    (30.0, 30.0, 0.0, 180.0, 10.0),
    (0.0, 0.0, -1.0, 1.0, 0.2),
    (0.0, 0.0, -1.0, 1.0, 0.2),
    (10.0, 10.0, 0.0, 20.0, 0.5),
    (2.0, 2.0, 0.5, 6.0, 0.5),
]


def param_file(path, nfiltr=4, table=START_TABLE, extra=""):
    with open(path, "w") as f:
        f.write(f"{nfiltr}\n")
        for line in table:
            f.write(" ".join(v if isinstance(v, str) else f"{v:.9g}" for v in line) + "\n")
        f.write(extra)


def blob(nx, ny, flux, sky, width=2.0):
    y, x = np.mgrid[1:ny + 1, 1:nx + 1]
    cx, cy = (nx - 1) // 2 + 1, (ny - 1) // 2 + 1
    g = np.exp(-((x - cx) ** 2 + (y - cy) ** 2) / (2 * width ** 2))
    return flux * g / g.sum() + sky


def gaussian_psf(n, sigma=1.0):
    return blob(n, n, 1.0, 0.0, sigma)


def simple_fit_inputs(case, nx=21, ny=21, npsf=15):
    """Two bands, two PSFs and a parameter file in case.dir; returns the call's parameters."""
    write_image(case.path("b1.fits"), blob(nx, ny, 2000.0, 10.0))
    write_image(case.path("b2.fits"), blob(nx, ny, 1000.0, 10.0))
    write_image(case.path("p1.fits"), gaussian_psf(npsf))
    write_image(case.path("p2.fits"), gaussian_psf(npsf))
    param_file(case.path("par.txt"))
    return dict(in_list="b1.fits,b2.fits", out_list="o1.fits,o2.fits",
                res_list="r1.fits,r2.fits", logfile="fit.log", psf_list="p1.fits,p2.fits",
                mdparfile="par.txt", msk_list="none,none", sig_list="", psftype="gaussian",
                osamp=3, nsamp=100, bkgsig=1.0, ccdgain=1.0, metseed=-1,
                initparam=False, dosym=False)
