"""The structural and residual indices of a fit under the CL: both bands'
15 lines after their "CHI" lines, in IRAF's number forms, and a fit whose
half-light radius cannot be found."""
import unittest

import numpy as np
from astropy.io import fits

from clrun import ClTestCase, task_call, write_image
from fixtures import START_TABLE, param_file, simple_fit_inputs

KEYS = ["RHALF", "RT1", "RA1", "RT3", "RA3", "RT5", "RA5", "AZ2", "AZ3", "AZ5", "DZ",
        "C1A", "C2A", "C3A", "C4A"]
FIXED = "%0.2f"
# IRAF's "%0.2f", and its "%g": up to 7 significant digits, a bare point for
# whole numbers ("1."), an exponent without padding ("1.5E-5").
FORMS = {FIXED: r"-?\d+\.\d\d", "%g": r"-?(\d+\.\d*|\.\d+)(E-?\d+)?"}
COUNTS = {"RHALF": 1, "DZ": 1, "AZ2": 9, "AZ3": 9, "AZ5": 9}


def form_of(key):
    return "%g" if key.startswith("C") else FIXED


def values_count(key):
    return 3 if key.startswith("C") else COUNTS.get(key, 10)


def read_log(path):
    with open(path) as f:
        return f.read().splitlines()


def disc_mask(n, radius):
    """The galaxy's value 1 within `radius` of the centre of an n by n frame, sky 0 beyond."""
    y, x = np.mgrid[1:n + 1, 1:n + 1]
    c = (n + 1) // 2
    return np.where((x - c) ** 2 + (y - c) ** 2 <= radius ** 2, 1, 0)


def index_blocks(log):
    """The lines after each "CHI" line up to the next one (or the end)."""
    starts = [k for k, line in enumerate(log) if line.startswith("CHI ")]
    return [log[s + 1:e] for s, e in zip(starts, starts[1:] + [len(log)])]


class IndexLines(ClTestCase):
    def check_forms(self, block):
        self.assertEqual([line.split()[0] for line in block], KEYS, block)
        for key, line in zip(KEYS, block):
            value = FORMS[form_of(key)]
            self.assertRegex(line, rf"^{key}( {value}){{{values_count(key)}}}$")

    def test_both_bands_log_their_indices_and_a_missing_radius_leaves_the_fit_whole(self):
        # A disk of scale 20 fixed (step 0, low = high, so that neither the
        # search nor the sampler moves it) in 31 by 31 frames: less than half
        # its light lies inside 31 pixels, so no half-light radius exists.
        failing = dict(simple_fit_inputs(self, nx=31, ny=31), osamp=1, logfile="nohalf.log",
                       in_list="c1.fits,c2.fits", out_list="d1.fits,d2.fits",
                       res_list="e1.fits,e2.fits", mdparfile="fixed.txt", msk_list="j1.fits,j2.fits")
        for k in (1, 2):
            write_image(self.path(f"c{k}.fits"), fits.getdata(self.path(f"b{k}.fits")))
            write_image(self.path(f"j{k}.fits"), disc_mask(31, 6))
        table = list(START_TABLE)
        table[1] = (0.0, 0.0, 0.0, 0.0, 0.0)      # BT
        table[5] = (20.0, 20.0, 20.0, 20.0, 0.0)  # RD
        param_file(self.path("fixed.txt"), nfiltr=2, table=table)

        # A fit with a segmentation mask in 25 by 25 frames.
        params = dict(simple_fit_inputs(self, nx=25, ny=25), osamp=1, msk_list="k1.fits,k2.fits")
        for k in (1, 2):
            write_image(self.path(f"k{k}.fits"), disc_mask(25, 6))

        out = self.cl(task_call("c2daxfit2d", **params) + "\n" + task_call("c2daxfit2d", **failing))
        self.assertNoErrors(out)

        log = read_log(self.path("fit.log"))
        blocks = index_blocks(log)
        self.assertEqual(len(blocks), 2)
        for block in blocks:
            self.check_forms(block)
            values = {line.split()[0]: line.split()[1:] for line in block}
            self.assertNotEqual(values["RHALF"], ["-99.99"])
            self.assertNotEqual(values["DZ"], ["-99.99"])
            # A point-symmetric blob on a flat sky: both asymmetries are 0,
            # which IRAF's "%g" prints as "0.".
            self.assertEqual(values["C1A"][1:], ["0.", "0."])
        self.assertEqual(log[-15:], blocks[1])

        log = read_log(self.path("nohalf.log"))
        blocks = index_blocks(log)
        self.assertEqual(len(blocks), 2)
        for block in blocks:
            self.check_forms(block)
            for line in block[:11]:
                words = line.split()
                self.assertEqual(words[1:], ["-99.99"] * values_count(words[0]), line)
            for line in block[11:]:
                self.assertNotEqual(line.split()[1], "-99.99", line)
        for k in (1, 2):
            for name in (f"d{k}.fits", f"e{k}.fits"):
                header = fits.getheader(self.path(name))
                self.assertEqual(header["BT"], 0.0)
                self.assertEqual(header["RD"], 20.0)
                self.assertIn("CHISQRED", header)


if __name__ == "__main__":
    unittest.main()
