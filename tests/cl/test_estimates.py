"""Start values estimated from the images ("initparam", "dobkg") and fits of
symmetrised data ("dosym"), under the CL."""
import unittest

import numpy as np
from astropy.io import fits

from clrun import ClTestCase, guarded, task_call, write_image
from fixtures import START_TABLE, gaussian_psf, param_file

N = 61
NAMES = ["LTOT", "BT", "RE", "E", "PHIB", "RD", "I", "PHID", "DX", "DY", "DB", "NB"]


def elliptical_blob(n, flux, cx, cy, angle, major=4.0, minor=2.0):
    """A Gaussian galaxy whose major axis points `angle` degrees from +y towards +x."""
    y, x = np.mgrid[1:n + 1, 1:n + 1].astype(float)
    a = np.radians(angle)
    u = (x - cx) * np.sin(a) + (y - cy) * np.cos(a)
    v = (x - cx) * np.cos(a) - (y - cy) * np.sin(a)
    g = np.exp(-0.5 * ((u / major) ** 2 + (v / minor) ** 2))
    return flux * g / g.sum()


def segmentation(n, cx, cy, radius, value):
    """A mask of sky (0) with the galaxy's own value within `radius`."""
    y, x = np.mgrid[1:n + 1, 1:n + 1]
    return np.where((x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2, value, 0).astype(np.float32)


def fit_params(**changes):
    params = dict(in_list="g1.fits,g2.fits", out_list="m1.fits,m2.fits",
                  res_list="r1.fits,r2.fits", logfile="fit.log", psf_list="p1.fits,p2.fits",
                  mdparfile="par.txt", msk_list="k1.fits,k2.fits", sig_list="", psftype="gaussian",
                  osamp=1, nsamp=100, bkgsig=1.0, ccdgain=2.0, metseed=-3,
                  initparam=False, dosym=False)
    params.update(changes)
    return params


def read_log(path):
    with open(path) as f:
        return f.read().splitlines()


def background_line(line):
    """mean and sigma of a "B" line."""
    words = line.replace("=", " ").split()
    return float(words[2]), float(words[4])


def symmetrised(data, mask, dx, dy, sky, bkgsig):
    """The symmetrisation written out again with numpy, in single precision."""
    ny, nx = data.shape
    xc = int(np.floor(np.float32((nx - 1) * 0.5 + 1 + dx) + 0.5))
    yc = int(np.floor(np.float32((ny - 1) * 0.5 + 1 + dy) + 0.5))
    mirror = np.full(data.shape, np.float32(-9999.0))
    mirror_mask = np.full(data.shape, np.float32(-2.0))
    for j in range(1, ny + 1):
        for i in range(1, nx + 1):
            xp, yp = 2 * xc - i, 2 * yc - j
            if 1 <= xp <= nx and 1 <= yp <= ny:
                mirror[yp - 1, xp - 1] = data[j - 1, i - 1]
                mirror_mask[yp - 1, xp - 1] = mask[j - 1, i - 1]
    excess = np.where(mirror > np.float32(-9999.0), data - mirror, np.float32(-9999.0))
    threshold = np.float32(2.0) * np.float32(bkgsig) + np.float32(sky)
    excess = np.where(excess <= threshold, np.float32(0.0), excess).astype(np.float32)
    out = (data - excess).astype(np.float32)
    excluded = (mirror_mask == -2) | (mask == -2)
    return np.where(excluded, np.float32(-9999.0), out), np.where(excluded, -2.0, -1.0)


class InitialEstimates(ClTestCase):
    def test_a_fit_starts_from_the_sky_offset_and_angle_of_its_images(self):
        rng = np.random.default_rng(21)
        cx, cy = 31 + 3.4, 31 - 2.3  # centre pixel 31: DX 3.4, DY -2.3
        skies, noise = (50.0, 30.0), (2.0, 1.5)
        for k, (sky, sigma) in enumerate(zip(skies, noise), start=1):
            # Band 2's galaxy sits elsewhere: band 2 keeps band 1's centre.
            shift = 0.0 if k == 1 else 5.0
            image = elliptical_blob(N, 6000.0, cx + shift, cy, 30.0) + sky
            write_image(self.path(f"g{k}.fits"), image + rng.normal(0.0, sigma, image.shape))
            mask = segmentation(N, round(cx + shift), round(cy), 12, 4)
            mask[(N - 1) // 2, (N - 1) // 2] = 4  # the galaxy value sits at the centre pixel
            write_image(self.path(f"k{k}.fits"), mask)
            write_image(self.path(f"p{k}.fits"), gaussian_psf(9))
        table = [list(line) for line in START_TABLE]
        table[10] = [0.0, 0.0, -10.0, 10.0, 0.5]  # DB: limits become offsets around the estimate
        param_file(self.path("par.txt"), nfiltr=1, table=table)
        out = self.cl(task_call("c2daxfit2d", **fit_params(initparam=True, dobkg=True, dosym=True,
                                                           sym_list="s1.fits,s2.fits")))
        self.assertNoErrors(out)
        log = read_log(self.path("fit.log"))
        for k, line in enumerate(log[:2]):
            mean, sigma = background_line(line)
            self.assertAlmostEqual(mean, skies[k], delta=0.1)
            self.assertAlmostEqual(sigma, noise[k], delta=0.1)
        # The first record of the search scores the start tables: F, counter,
        # accepted, likelihood, then LTOT to NB of band 1; the steps; band 2's
        # LTOT, BT and DB.
        first = dict(zip(NAMES, map(float, log[2].split()[4:])))
        steps = dict(zip(NAMES, map(float, log[3].split()[1:])))
        band2 = log[4].split()
        self.assertAlmostEqual(first["DX"], 3.4, delta=0.1)
        self.assertAlmostEqual(first["DY"], -2.3, delta=0.1)
        self.assertAlmostEqual(first["DB"], skies[0], delta=0.1)
        self.assertAlmostEqual(first["PHIB"], 30.0, delta=2.0)
        self.assertEqual(first["PHID"], first["PHIB"])
        self.assertEqual(first["RE"], first["RD"])
        self.assertEqual((steps["LTOT"], steps["PHIB"], steps["RE"]), (N * N, 60.0, 2 * first["RE"]))
        self.assertEqual(band2[0], "F")
        self.assertAlmostEqual(float(band2[3]), skies[1], delta=0.1)
        # Both bands are symmetrised about band 1's estimated centre (34, 29):
        # columns 1 to 6 mirror outside the frame.
        for k in (1, 2):
            sym = fits.getdata(self.path(f"s{k}.fits"))
            self.assertTrue(np.all(sym[:, :6] == -9999.0))
            self.assertTrue(np.all(sym[1:-5, 6] != -9999.0))
            self.assertEqual(sym[28, 33], fits.getdata(self.path(f"g{k}.fits"))[28, 33])

    def test_a_band_without_galaxy_pixels_is_refused_before_anything_exists(self):
        # A blank frame with a sky mask: galaxy value 0, and the sky estimate
        # (sigma 0) flags every pixel, so no galaxy pixel is left.
        for k in (1, 2):
            write_image(self.path(f"g{k}.fits"), np.zeros((N, N)))
            write_image(self.path(f"k{k}.fits"), np.zeros((N, N)))
            write_image(self.path(f"p{k}.fits"), gaussian_psf(9))
        param_file(self.path("par.txt"), nfiltr=1)
        out = self.cl(guarded(task_call("c2daxfit2d", **fit_params(initparam=True, dobkg=True)), "blank"))
        self.assertRegex(out, "CAUGHT blank initparam: band 1: no pixel of the galaxy")
        self.assertNotIn("Processing", out)
        for name in ("m1.fits", "m2.fits", "r1.fits", "r2.fits", "fit.log"):
            self.assertFalse(self.exists(name), name)


class BackgroundSigma(ClTestCase):
    def test_a_band_whose_sky_is_not_measured_takes_the_cl_bkgsig(self):
        n, noise, bkgsig = 31, 2.0, 1.7
        rng = np.random.default_rng(8)
        for k in (1, 2):
            image = elliptical_blob(n, 3000.0, 16.0, 16.0, 0.0, 3.0, 3.0) + 20.0
            write_image(self.path(f"g{k}.fits"), image + rng.normal(0.0, noise, image.shape))
            write_image(self.path(f"p{k}.fits"), gaussian_psf(9))
        write_image(self.path("k1.fits"), segmentation(n, 16, 16, 5, 3))
        param_file(self.path("par.txt"), nfiltr=1)
        measured = fit_params(initparam=True, dobkg=True, msk_list="k1.fits,none", bkgsig=bkgsig,
                              logfile="a.log")
        unmeasured = dict(measured, dobkg=False, msk_list="k1.fits,k1.fits", logfile="b.log",
                          out_list="n1.fits,n2.fits", res_list="q1.fits,q2.fits")
        out = self.cl(task_call("c2daxfit2d", **measured) + "\n" + task_call("c2daxfit2d", **unmeasured))
        self.assertNoErrors(out)
        # Band 1's sky is measured on its mask's sky pixels; band 2 ("none")
        # has no sky pixels. Without "dobkg" neither band is measured.
        a, b = read_log(self.path("a.log")), read_log(self.path("b.log"))
        self.assertAlmostEqual(background_line(a[0])[1], noise, delta=0.3)
        self.assertEqual(background_line(a[1])[1], bkgsig)
        self.assertEqual([background_line(line)[1] for line in b[:2]], [bkgsig] * 2)
        for log in (a, b):
            self.assertEqual(sum(line.startswith("CHI ") for line in log), 2)


class Symmetrisation(ClTestCase):
    def test_the_fit_scores_symmetrised_data_written_to_sym_list(self):
        n = 40  # even: the first column and row have no mirror
        rng = np.random.default_rng(4)
        images = []
        for k in (1, 2):
            image = elliptical_blob(n, 3000.0 * k, 21.0, 21.0, 0.0, 3.0, 3.0) + 10.0
            image = image + rng.normal(0.0, 1.0, image.shape)
            image[8, 30] += 400.0  # a star on one side only
            images.append(image.astype(np.float32))
            hdu = fits.PrimaryHDU(images[-1])
            hdu.header["OBSERVER"] = f"band {k}"
            hdu.writeto(self.path(f"g{k}.fits"))
            mask = np.zeros((n, n), np.float32)
            mask[20, 20] = 3
            mask[15, 5] = -2
            write_image(self.path(f"k{k}.fits"), mask)
            write_image(self.path(f"p{k}.fits"), gaussian_psf(9))
        param_file(self.path("par.txt"), nfiltr=1)
        out = self.cl(task_call("c2daxfit2d", **fit_params(dosym=True, sym_list="s1.fits,s2.fits")))
        self.assertNoErrors(out)
        dx, dy, sky = START_TABLE[8][0], START_TABLE[9][0], START_TABLE[10][0]
        for k in (1, 2):
            with fits.open(self.path(f"s{k}.fits")) as hdul:
                sym, header = hdul[0].data, hdul[0].header
            mask = fits.getdata(self.path(f"k{k}.fits"))
            want, _ = symmetrised(images[k - 1], mask, dx, dy, sky, 1.0)
            np.testing.assert_array_equal(sym, want)
            self.assertEqual(header["OBSERVER"], f"band {k}")
            self.assertNotIn("CHISQRED", header)
            self.assertAlmostEqual(sym[8, 30], images[k - 1][32, 10], places=4)  # the star's mirror
            self.assertEqual(sym[0, 5], -9999.0)
            # The residual is taken from the input, not from the symmetrised data.
            model = fits.getdata(self.path(f"m{k}.fits"))
            residual = fits.getdata(self.path(f"r{k}.fits"))
            np.testing.assert_array_equal(residual, images[k - 1] - model)


if __name__ == "__main__":
    unittest.main()
