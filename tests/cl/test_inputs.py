"""Careless and hostile values under the CL: INDEF and non-finite reals,
parameter files that could only fail during the fit, frames that cannot
constrain the model, sizes past the mesh bound, and NaN, infinite and
out-of-range pixels."""
import os
import re
import unittest

import numpy as np
from astropy.io import fits

from clrun import ClTestCase, Word, guarded, md5, task_call, write_image
from fixtures import START_TABLE, blob, gaussian_psf, param_file, simple_fit_inputs


def with_line(r, line):
    """START_TABLE with parameter line r (1 = LTOT) replaced."""
    table = list(START_TABLE)
    table[r - 1] = line
    return table


class Refusals(ClTestCase):
    """Each bad call gives one clear error naming what it refuses, creates
    nothing and changes no input; the next call of the session fits."""

    def test_values_files_and_frames_are_refused_before_anything_is_created(self):
        params = simple_fit_inputs(self)
        tables = {
            "indef.txt": with_line(3, (1.5, 1.5, "INDEF", 6.0, 0.3)),
            "huge.txt": with_line(6, (3.0, 3.0, 1.0, 1e39, 0.5)),
            "lowhigh.txt": with_line(2, (0.3, 0.3, 0.6, 0.2, 0.1)),
            "nb.txt": with_line(12, (2.0, 2.0, 0.1, 6.0, 0.5)),
            "nb40.txt": with_line(12, (40.0, 40.0, 40.0, 40.0, 0.0)),
            "nb50.txt": with_line(12, (2.0, 2.0, 0.5, 50.0, 0.5)),
            "incl90.txt": with_line(7, (40.0, 40.0, 0.0, 90.0, 10.0)),
            "e1.txt": with_line(4, (0.2, 0.2, 0.0, 1.0, 0.1)),
            "ltot0.txt": with_line(1, (0.0, 0.0, 1.0, 1e5, 200.0)),
            "ltotlow0.txt": with_line(1, (2000.0, 2000.0, 0.0, 1e5, 200.0)),
        }
        for name, table in tables.items():
            param_file(self.path(name), table=table)
        write_image(self.path("planes.fits"), np.stack([blob(21, 21, 2000.0, 10.0)] * 2))
        write_image(self.path("tiny1.fits"), blob(1, 1, 100.0, 10.0))
        write_image(self.path("tiny2.fits"), blob(2, 2, 100.0, 10.0))
        write_image(self.path("wide.fits"), np.ones((2, 8193)))
        mask13 = np.full((21, 21), -2.0)
        mask13.flat[:13] = -1.0
        write_image(self.path("mask13.fits"), mask13)
        psf_big = gaussian_psf(15).astype(np.float64)
        psf_big[0, 0] = 1e300  # beyond the reals: IRAF's conversion overflowed under the task's traps
        write_image(self.path("psf1e300.fits"), psf_big, dtype=np.float64)
        psf_nan = gaussian_psf(15)
        psf_nan[7, 7] = np.nan
        write_image(self.path("psfnan.fits"), psf_nan)
        sigma = np.ones((21, 21), np.float32)
        write_image(self.path("s1.fits"), sigma)
        sigma[12, 9] = 1e30  # its square, 1e60, is no real
        write_image(self.path("s1e30.fits"), sigma)
        sigma[12, 9] = -1e-30  # its square underflows to 0
        write_image(self.path("s1em30.fits"), sigma)
        mask_inf = np.full((21, 21), -1.0)
        mask_inf[3, 4] = np.inf
        write_image(self.path("maskinf.fits"), mask_inf)
        cases = {
            "c_abs": (dict(c_abs=Word("INDEF")), r"c_abs is INDEF"),
            "c_abs_huge": (dict(c_abs=1e39), r"c_abs is beyond the range of reals"),
            "ccdgain": (dict(ccdgain=Word("INDEF")), r"ccdgain is INDEF"),
            "bkgsig": (dict(bkgsig=Word("INDEF")), r"bkgsig is INDEF"),
            "seeing": (dict(seeing=Word("INDEF")), r"seeing is INDEF"),
            "imscale": (dict(imscale=-1e39), r"imscale is beyond the range of reals"),
            "par_indef": (dict(mdparfile="indef.txt"), r"indef.txt line 4: the low field is INDEF"),
            "par_huge": (dict(mdparfile="huge.txt"), r"huge.txt line 7: the high field is beyond the range"),
            "lowhigh": (dict(mdparfile="lowhigh.txt"), r"lowhigh.txt line 3: BT: the low limit 0.6 lies above"),
            "nb": (dict(mdparfile="nb.txt"), r"nb.txt line 13: NB: NB can reach 0.1"),
            "nb40": (dict(mdparfile="nb40.txt"), r"nb40.txt line 13: NB: NB can reach 40\.: .* 10\^30"),
            "nb50": (dict(mdparfile="nb50.txt"), r"nb50.txt line 13: NB: NB can reach 50\.: "),
            "sigma_1e30": (dict(sig_list="s1.fits,s1e30.fits"), r"sigma image s1e30.fits has 1 fitted pixels whose square"),
            "sigma_1e-30": (dict(sig_list="s1em30.fits,s1.fits"), r"sigma image s1em30.fits has 1 fitted pixels"),
            "incl90": (dict(mdparfile="incl90.txt"), r"incl90.txt line 8: I: at I = 90"),
            "e1": (dict(mdparfile="e1.txt"), r"e1.txt line 5: E: E can reach 1"),
            "ltot0": (dict(mdparfile="ltot0.txt"), r"ltot0.txt line 2: LTOT: the value 0"),
            "ltotlow0": (dict(mdparfile="ltotlow0.txt"), r"ltotlow0.txt line 2: LTOT: the low limit 0"),
            # IRAF's expansion drops a missing list file: the fit would run
            # without its sigma images.
            "sig_at": (dict(sig_list="@nosuch.lst"), r"sig_list: there is no list file nosuch.lst \(@nosuch.lst\)"),
            "cube": (dict(in_list="planes.fits,b2.fits"), r"input image planes.fits is 21 by 21 by 2 pixels"),
            "cube_mask": (dict(msk_list="none,planes.fits"), r"mask image planes.fits is 21 by 21 by 2"),
            "one_pixel": (dict(in_list="tiny1.fits,tiny1.fits"), r"band 1 has 1 good pixels"),
            "four_pixels": (dict(in_list="tiny2.fits,tiny2.fits"), r"band 1 has 1 good pixels"),
            "thirteen": (dict(msk_list="none,mask13.fits"), r"band 2 has 13 good pixels"),
            "wide": (dict(in_list="wide.fits,wide.fits"), r"wide.fits is 8193 by 2 pixels: .* up to 8192"),
            "osamp": (dict(osamp=1000), r"osamp = 1000 needs a core mesh of 16384 pixels"),
            "psf_1e300": (dict(psf_list="p1.fits,psf1e300.fits"), r"PSF image psf1e300.fits has 1 pixels that are not finite reals"),
            "psf_nan": (dict(psf_list="psfnan.fits,p2.fits"), r"PSF image psfnan.fits has 1 pixels"),
            "mask_inf": (dict(msk_list="maskinf.fits,none"), r"mask image maskinf.fits has 1 pixels"),
        }
        inputs = {name: md5(self.path(name)) for name in os.listdir(self.dir) if not os.path.isdir(self.path(name))}
        body = ""
        for tag, (change, _) in cases.items():
            call = dict(params, out_list=f"{tag}_o1.fits,{tag}_o2.fits", res_list=f"{tag}_r1.fits,{tag}_r2.fits",
                        logfile=f"{tag}.log", **change)
            body += guarded(task_call("c2daxfit2d", **call), tag)
        body += guarded(task_call("c2daxfit2d", **dict(params, psftype="gaussian", seeing=1.5)), "after")
        out = self.cl(body, timeout=300)
        for tag, (_, message) in cases.items():
            self.assertRegex(out, f"CAUGHT {tag} [^\n]*{message}", out)
            for name in (f"{tag}_o1.fits", f"{tag}_o2.fits", f"{tag}_r1.fits", f"{tag}_r2.fits", f"{tag}.log"):
                self.assertFalse(self.exists(name), name)
        self.assertIn("DONE after", out)
        self.assertEqual(out.count("Processing b1.fits"), 1, out)
        self.assertTrue(self.exists("o1.fits"))
        for name, digest in inputs.items():
            self.assertEqual(md5(self.path(name)), digest, name)


class Pixels(ClTestCase):
    """NaN, infinite and beyond-the-reals pixels of the data are left out as
    a mask of -2 would leave them out; IRAF would have read them as 0."""

    def test_unusable_data_pixels_fit_as_if_masked_out(self):
        params = dict(simple_fit_inputs(self), osamp=1)
        data = fits.getdata(self.path("b1.fits")).astype(np.float32)
        centre = (10, 10)
        masked = data.copy()
        masked[centre] = 0.0
        write_image(self.path("masked.fits"), masked)
        # The galaxy's value is -1 in both masks, so the structural indices see
        # the same codes and only the centre pixel differs.
        mask = np.full((21, 21), -1.0, np.float32)
        write_image(self.path("flat.fits"), mask)
        mask[centre] = -2.0
        write_image(self.path("centre.fits"), mask)
        nan = data.copy()
        nan[centre] = np.nan
        write_image(self.path("nan.fits"), nan)
        big = data.astype(np.float64)
        big[centre] = -1e300
        write_image(self.path("big.fits"), big, dtype=np.float64)
        sigma = np.ones((21, 21), np.float32)
        write_image(self.path("s.fits"), sigma)
        sigma[centre] = np.inf
        write_image(self.path("sinf.fits"), sigma)
        runs = {
            "masked": dict(in_list="masked.fits,b2.fits", msk_list="centre.fits,none"),
            "nan": dict(in_list="nan.fits,b2.fits", msk_list="flat.fits,none"),
            "big": dict(in_list="big.fits,b2.fits", msk_list="flat.fits,none"),
            "sig_masked": dict(in_list="masked.fits,b2.fits", msk_list="centre.fits,none", sig_list="s.fits,s.fits"),
            "sig_inf": dict(in_list="masked.fits,b2.fits", msk_list="flat.fits,none", sig_list="sinf.fits,s.fits"),
        }
        body = ""
        for tag, change in runs.items():
            call = dict(params, out_list=f"{tag}_o1.fits,{tag}_o2.fits", res_list=f"{tag}_r1.fits,{tag}_r2.fits",
                        logfile=f"{tag}.log", **change)
            body += guarded(task_call("c2daxfit2d", **call), tag)
        out = self.cl(body, timeout=300)
        for tag in runs:
            self.assertIn(f"DONE {tag}", out)
        for name in ("nan.fits", "big.fits", "sinf.fits"):
            self.assertEqual(len(re.findall(f"C2DAXFIT2D: 1 pixels of {name} are not finite reals", out)), 1, out)

        def log(tag):
            with open(self.path(f"{tag}.log")) as f:
                return f.read()
        self.assertEqual(log("nan"), log("masked"))
        self.assertEqual(log("big"), log("masked"))
        self.assertEqual(log("sig_inf"), log("sig_masked"))
        # The residual holds no NaN: the pixel reads as 0, as IRAF's kernel reads it.
        for tag in ("nan", "big"):
            np.testing.assert_array_equal(fits.getdata(self.path(f"{tag}_r1.fits")),
                                          fits.getdata(self.path("masked_r1.fits")))


class ParameterFiles(ClTestCase):
    def test_crlf_line_ends_read_as_lf(self):
        params = dict(simple_fit_inputs(self), osamp=1)
        with open(self.path("par.txt")) as f:
            text = f.read()
        with open(self.path("crlf.txt"), "w", newline="") as f:
            f.write(text.replace("\n", "\r\n") + "\r\n")
        body = guarded(task_call("c2daxfit2d", **dict(params, logfile="lf.log")), "lf")
        body += guarded(task_call("c2daxfit2d", **dict(params, mdparfile="crlf.txt", logfile="crlf.log",
                                                       out_list="c1.fits,c2.fits", res_list="d1.fits,d2.fits")),
                        "crlf")
        out = self.cl(body)
        self.assertIn("DONE lf", out)
        self.assertIn("DONE crlf", out)
        with open(self.path("lf.log")) as a, open(self.path("crlf.log")) as b:
            self.assertEqual(a.read(), b.read())


if __name__ == "__main__":
    unittest.main()
