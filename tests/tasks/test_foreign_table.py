"""A companion task's object module under a task table of another kind (the
executable foreign_table.e, run in IRAF's host mode): it works, and a
failure still ends in one IRAF error with its output image removed.

Run with C2D_FOREIGN (the executable) in the environment."""
import os
import subprocess
import tempfile
import unittest

import numpy as np
from astropy.io import fits

EXE = os.environ.get("C2D_FOREIGN", "foreign_table.e")


class ForeignTable(unittest.TestCase):
    def test_the_module_keeps_irafs_contract_at_its_own_boundary(self):
        with tempfile.TemporaryDirectory() as d:
            fits.writeto(os.path.join(d, "dq.fits"), np.array([[0, 1], [2, 0]], np.float32))
            fits.writeto(os.path.join(d, "dq1.fits"), np.array([[1]], np.float32))
            commands = ('vadevuv in_image="dq.fits" dqfc_image="ok.fits" imlist="dq.fits"\n'
                        'vadevuv in_image="dq.fits" dqfc_image="empty.fits" imlist=""\n'
                        'vadevuv in_image="dq.fits" dqfc_image="small.fits" imlist="dq.fits,dq1.fits"\n'
                        "bye\n")
            env = dict(os.environ, HOME=d, USER="ci")
            out = subprocess.run(["timeout", "-k", "5", "60", EXE], input=commands, cwd=d, env=env,
                                 capture_output=True, text=True).stdout.replace("\a", "")
            np.testing.assert_array_equal(fits.getdata(os.path.join(d, "ok.fits")), [[0, -2], [-2, 0]])
            self.assertIn('ERROR (1, "imlist names no data-quality image")', out)
            self.assertIn('ERROR (1, "dq1.fits is 1 by 1 pixels, smaller than 2 by 2")', out)
            self.assertFalse(os.path.exists(os.path.join(d, "empty.fits")))
            self.assertFalse(os.path.exists(os.path.join(d, "small.fits")))


if __name__ == "__main__":
    unittest.main()
