"""An independent renderer of the fitted model, for end-to-end fits.

It shares no code with the engine: it samples a Sersic bulge and a thin,
transparent, inclined exponential disk on a fine grid (s by s points per
pixel), sums the points, normalises each component to its analytic total
light and convolves with a Gaussian PSF by a direct separable sum.

Conventions of the model: a position angle PHI puts the major axis at
(90 - PHI) degrees from +x, so PHI = 0 lies along +y; the galaxy centre is the
data pixel ((nx-1)//2 + 1, (ny-1)//2 + 1) plus (DX, DY), 1-based.
"""
import numpy as np

FWHM_TO_SIGMA = 1.0 / (2.0 * np.sqrt(2.0 * np.log(2.0)))


def _grid(nx, ny, s, dx, dy):
    """Fine sample points relative to the galaxy centre, shape (ny*s, nx*s)."""
    offsets = (np.arange(s) + 0.5) / s - 0.5
    xs = (np.arange(1, nx + 1)[:, None] + offsets[None, :]).ravel()
    ys = (np.arange(1, ny + 1)[:, None] + offsets[None, :]).ravel()
    cx, cy = (nx - 1) // 2 + 1 + dx, (ny - 1) // 2 + 1 + dy
    return np.meshgrid(xs - cx, ys - cy)


def _rotate(x, y, phi):
    pa = np.radians(90.0 - phi)
    return np.cos(pa) * x + np.sin(pa) * y, -np.sin(pa) * x + np.cos(pa) * y


def _block_sum(fine, s):
    ny, nx = fine.shape[0] // s, fine.shape[1] // s
    return fine.reshape(ny, s, nx, s).sum(axis=(1, 3))


def galaxy(nx, ny, ltot, bt, re, e, phib, rd, incl, phid, dx, dy, nb, c_abs=1.0, s=11, pad=2):
    """The noiseless model without sky, nx by ny (numpy shape (ny, nx)).

    Each component is normalised to its total light on a frame `pad` times
    wider on each side, so the light beyond the frame's edge stays lost."""
    big_x, big_y = nx * (2 * pad + 1), ny * (2 * pad + 1)
    x, y = _grid(big_x, big_y, s, dx, dy)
    image = np.zeros((big_y, big_x))
    if bt > 0:
        xb, yb = _rotate(x, y, phib)
        bn = 1.9992 * nb - 0.3271
        a = np.hypot(xb, yb / (1.0 - e))
        bulge = _block_sum(np.exp(-bn * ((a / re) ** (1.0 / nb) - 1.0)), s)
        image += bt * ltot * bulge / bulge.sum()
    if bt < 1:
        xd, yd = _rotate(x, y, phid)
        cosi = np.cos(np.radians(incl))
        disk = _block_sum(np.exp(-np.hypot(xd, yd / cosi) / rd), s)
        image += cosi ** c_abs * (1 - bt) * ltot * disk / disk.sum()
    return image[ny * pad:ny * (pad + 1), nx * pad:nx * (pad + 1)]


def gaussian_kernel(fwhm, half):
    k = np.arange(-half, half + 1)
    g = np.exp(-0.5 * (k / (fwhm * FWHM_TO_SIGMA)) ** 2)
    return g / g.sum()


def convolve(image, fwhm):
    g = gaussian_kernel(fwhm, int(4 * fwhm) + 1)
    out = np.apply_along_axis(lambda v: np.convolve(v, g, "same"), 0, image)
    return np.apply_along_axis(lambda v: np.convolve(v, g, "same"), 1, out)


def psf_image(n, fwhm):
    g = gaussian_kernel(fwhm, n // 2)
    return np.outer(g, g)


def observe(model, sky, gain, bkgsig, rng):
    """Adds the sky and the CCD noise of the task's likelihood."""
    sigma = np.sqrt(np.maximum(model, 0.0) / gain + bkgsig ** 2)
    return model + sky + rng.normal(0.0, 1.0, model.shape) * sigma
