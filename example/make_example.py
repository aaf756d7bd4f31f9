"""Writes the bundled example: a galaxy seen in two bands (a Sersic bulge and
an inclined exponential disk, seeing 2 pixels FWHM, sky and noise), its PSF
images (sampled 3 pixels per data pixel, for osamp = 3) and a parameter file.

The truth: LTOT 20000 and 30000, BT 0.4 and 0.5, RE 2, E 0.2, PHIB 90,
RD 4, I 50, PHID 90, DX = DY = 0, DB 20, NB 2 (b_n approximated by 3.67)."""
import sys

import numpy as np
from astropy.io import fits

N = 41


def galaxy(flux, bt, sky, rng):
    # 5 by 5 points per pixel, at the centres of its fifths; pixel (N-1)/2 is the centre.
    y, x = np.mgrid[0:N * 5, 0:N * 5] / 5.0 + 0.1 - 0.5 - (N - 1) / 2.0
    r_bulge = np.hypot(x, y / 0.8)
    bulge = np.exp(-3.67 * ((r_bulge / 2.0) ** 0.5 - 1.0))
    disk = np.exp(-np.hypot(x, y / np.cos(np.radians(50.0))) / 4.0)
    # The disk's light is dimmed by cos(I) (C_ABS = 1).
    model = bt * bulge / bulge.sum() + (1 - bt) * np.cos(np.radians(50.0)) * disk / disk.sum()
    model = flux * model.reshape(N, 5, N, 5).sum(axis=(1, 3))
    k = np.arange(-7, 8)
    g = np.exp(-k ** 2 / (2 * (2.0 / 2.3548) ** 2))
    g /= g.sum()
    model = np.apply_along_axis(lambda v: np.convolve(v, g, "same"), 0, model)
    model = np.apply_along_axis(lambda v: np.convolve(v, g, "same"), 1, model)
    return (model + sky + rng.normal(0.0, 2.0, model.shape)).astype(np.float32)


def main(outdir):
    rng = np.random.default_rng(7)
    fits.writeto(f"{outdir}/gal_b.fits", galaxy(20000.0, 0.4, 20.0, rng), overwrite=True)
    fits.writeto(f"{outdir}/gal_r.fits", galaxy(30000.0, 0.5, 20.0, rng), overwrite=True)
    k = np.arange(31) - 15
    psf = np.exp(-(k[:, None] ** 2 + k[None, :] ** 2) / (2 * (6.0 / 2.3548) ** 2))
    for band in ("b", "r"):
        fits.writeto(f"{outdir}/psf_{band}.fits", (psf / psf.sum()).astype(np.float32), overwrite=True)
    lines = ["20",
             "20000 20000 1000 100000 4000", "0.4 0.4 0 1 0.2", "2 2 0.5 8 1",
             "0.2 0.2 0 0.7 0.2", "90 90 0 180 40", "4 4 1 12 2", "50 50 0 80 20",
             "90 90 0 180 40", "0 0 -1 1 0.4", "0 0 -1 1 0.4", "20 20 10 30 0", "4 4 1 6 1"]
    with open(f"{outdir}/gal.par", "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else ".")
