"""Writes the bundled example: a galaxy seen in two bands (a Sersic bulge and
an inclined exponential disk, seeing 2 pixels FWHM, sky and noise) with a star
beside it, a segmentation mask per band, PSF images (sampled 3 pixels per data
pixel, for osamp = 3) and a parameter file for the recommended workflow
(start values and skies measured on the images, DB kept at the measured sky).

The truth: LTOT 20000 and 30000, BT 0.4 and 0.5, RE 2, E 0.2, PHIB 90,
RD 4, I 50, PHID 90, DX = DY = 0, DB 20 and 35, NB 2 (b_n approximated by
3.67); noise sigma 2 in both bands."""
import sys

import numpy as np
from astropy.io import fits

N = 61  # the outer mesh is 64 pixels, as for any frame from 33 to 64
FWHM = 2.0
NOISE = 2.0
STAR = (18, 18)  # offset of the star from the centre pixel, (x, y)


def smooth(image):
    """The image convolved with the Gaussian seeing (separable, 15 taps)."""
    k = np.arange(-7, 8)
    g = np.exp(-k ** 2 / (2 * (FWHM / 2.3548) ** 2))
    g /= g.sum()
    image = np.apply_along_axis(lambda v: np.convolve(v, g, "same"), 0, image)
    return np.apply_along_axis(lambda v: np.convolve(v, g, "same"), 1, image)


def galaxy(flux, bt):
    # 5 by 5 points per pixel, at the centres of its fifths; pixel (N-1)/2 is the centre.
    y, x = np.mgrid[0:N * 5, 0:N * 5] / 5.0 + 0.1 - 0.5 - (N - 1) / 2.0
    r_bulge = np.hypot(x, y / 0.8)
    bulge = np.exp(-3.67 * ((r_bulge / 2.0) ** 0.5 - 1.0))
    disk = np.exp(-np.hypot(x, y / np.cos(np.radians(50.0))) / 4.0)
    # The disk's light is dimmed by cos(I) (C_ABS = 1).
    model = bt * bulge / bulge.sum() + (1 - bt) * np.cos(np.radians(50.0)) * disk / disk.sum()
    return smooth(flux * model.reshape(N, 5, N, 5).sum(axis=(1, 3)))


def star(flux):
    image = np.zeros((N, N))
    image[(N - 1) // 2 + STAR[1], (N - 1) // 2 + STAR[0]] = flux
    return smooth(image)


def segmentation(galaxy_light, star_light):
    """What a source extractor would give: 0 on the sky, 1 on the galaxy (its
    light above the noise sigma), 2 on the star."""
    mask = np.where(galaxy_light > NOISE, 1.0, 0.0)
    mask[star_light > 0.1 * NOISE] = 2.0
    return mask.astype(np.float32)


def main(outdir):
    rng = np.random.default_rng(7)
    for band, flux, bt, sky in (("b", 20000.0, 0.4, 20.0), ("r", 30000.0, 0.5, 35.0)):
        light, other = galaxy(flux, bt), star(0.2 * flux)
        image = light + other + sky + rng.normal(0.0, NOISE, light.shape)
        fits.writeto(f"{outdir}/gal_{band}.fits", image.astype(np.float32), overwrite=True)
        fits.writeto(f"{outdir}/seg_{band}.fits", segmentation(light, other), overwrite=True)
    # 63 pixels: the core mesh (64) then holds the oversampled model as it is.
    k = np.arange(63) - 31
    psf = np.exp(-(k[:, None] ** 2 + k[None, :] ** 2) / (2 * (3 * FWHM / 2.3548) ** 2))
    for band in ("b", "r"):
        fits.writeto(f"{outdir}/psf_{band}.fits", (psf / psf.sum()).astype(np.float32), overwrite=True)
    # LTOT, RE, PHIB, RD, PHID, DX and DY come from the images' moments; DB
    # from each band's sky, its limits offsets around it and its step 0.
    lines = ["20",
             "10000 10000 1000 100000 4000", "0.4 0.4 0 1 0.2", "2 2 0.5 8 1",
             "0.2 0.2 0 0.7 0.2", "90 90 0 180 40", "4 4 1 12 2", "50 50 0 80 20",
             "90 90 0 180 40", "0 0 -1 1 0.4", "0 0 -1 1 0.4", "0 0 -5 5 0", "4 4 1 6 1"]
    with open(f"{outdir}/gal.par", "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else ".")
