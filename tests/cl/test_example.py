"""The bundled example as setup.sh runs it: the recommended workflow, without
a warning."""
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from clrun import ERROR_LINE, PKG, TIMEOUT

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "../..")


class BundledExample(unittest.TestCase):
    def test_the_example_fits_each_band_at_its_measured_sky_without_warnings(self):
        tmpdir = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, tmpdir, ignore_errors=True)
        proc = subprocess.run([os.path.join(ROOT, "example/run.sh"), os.path.abspath(PKG)],
                              env=dict(os.environ, USER="ci", TMPDIR=tmpdir), stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                              errors="replace", timeout=TIMEOUT)
        out = proc.stdout
        work = re.search(r"^Example fit in (\S+):", out, re.M)
        self.assertIsNotNone(work, out)
        self.addCleanup(shutil.rmtree, work.group(1), ignore_errors=True)
        # Its files go where TMPDIR says.
        self.assertEqual(os.path.dirname(work.group(1)), tmpdir)
        self.assertEqual(proc.returncode, 0, out)
        self.assertIsNone(ERROR_LINE.search(out), out)
        # Between its two console lines the task prints nothing but the date:
        # no warning.
        lines = [l for l in out.splitlines() if not re.match(r"\w{3} \d\d:\d\d:\d\d ", l)]
        self.assertEqual(lines[:2], ["C2DAXFIT2D: Processing gal_b.fits ...",
                                     "C2DAXFIT2D: Processing done."], out)
        with open(os.path.join(work.group(1), "gal.log")) as f:
            log = f.read().splitlines()
        skies = [line.replace("=", " ").split()[2] for line in log[:2]]
        self.assertAlmostEqual(float(skies[0]), 20.0, delta=0.2)
        self.assertAlmostEqual(float(skies[1]), 35.0, delta=0.2)
        # Band 2's sky stays at its measured value: the last "P" line is its DB.
        summary = [line.split()[1:] for line in log if line.startswith("P ")]
        self.assertEqual(summary[-1], [skies[1]] * 3)

if __name__ == "__main__":
    unittest.main()
