"""The fitting task under PyRAF: the same fit as under the CL, with its console
lines, images and log."""
import unittest

import numpy as np
from astropy.io import fits

from clrun import ClTestCase, task_call
from fixtures import simple_fit_inputs

DATE = r"\w{3} \d\d:\d\d:\d\d \d\d-\w{3}-\d{4}"


def read(path):
    with open(path) as f:
        return f.read()


class PyrafFit(ClTestCase):
    def test_a_fit_from_pyraf_equals_the_same_fit_from_the_cl(self):
        params = dict(simple_fit_inputs(self), osamp=1)
        call = ", ".join(f"{name}={value!r}" for name, value in params.items())
        out = self.pyraf(f"iraf.c2daxfit2d({call})\n")
        self.assertNotIn("Error", out)
        # Each console line is followed by the date of the CL's "time".
        self.assertRegex(out, rf"C2DAXFIT2D: Processing b1\.fits \.\.\.\n{DATE}\n"
                              rf"C2DAXFIT2D: Processing done\.\n{DATE}\nEND-OF-SCRIPT")

        cl_params = dict(params, out_list="c1.fits,c2.fits", res_list="s1.fits,s2.fits", logfile="cl.log")
        self.assertNoErrors(self.cl(task_call("c2daxfit2d", **cl_params)))
        log = read(self.path("fit.log"))
        self.assertEqual(log, read(self.path("cl.log")))
        letters = [line.split()[0] for line in log.splitlines()]
        self.assertEqual(letters.count("E"), 3 * 100)
        self.assertEqual((letters.count("C"), letters.count("P"), letters.count("CHI")), (14, 15, 2))
        for mine, theirs in (("o1", "c1"), ("o2", "c2"), ("r1", "s1"), ("r2", "s2")):
            with fits.open(self.path(f"{mine}.fits")) as a, fits.open(self.path(f"{theirs}.fits")) as b:
                np.testing.assert_array_equal(a[0].data, b[0].data)
                self.assertEqual(a[0].header["BT"], b[0].header["BT"])
                self.assertEqual(a[0].header["VERSION"], "2.1.7")


if __name__ == "__main__":
    unittest.main()
