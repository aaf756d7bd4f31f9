"""Outputs on a full disk under the CL. IRAF's image kernel does not report
every failed write: an image it could not write whole stood under its final
name, short or with pixels missing, and the task reported success. Each task
now ends with one error naming the output, leaves nothing new under the
final name and no temporary, and an image it updates stays as it was; a
failed fit's log ends with the line that says why, or the error says that
it does not.

The disks are small tmpfs mounts in the test's directory, which need root
(CI runs as root): elsewhere the tests are skipped, saying why."""
import glob
import os
import subprocess
import unittest

import numpy as np
from astropy.io import fits

from clrun import ClTestCase, md5, task_call, write_image
from fixtures import gaussian_psf, simple_fit_inputs
from test_companions import case_outputs, table

DISK_FULL = "(is the disk full?)"


class SmallDisks(ClTestCase):
    """Mounts tmpfs disks of a given size in the test's directory."""

    def setUp(self):
        super().setUp()
        self.mounts = []

    def tearDown(self):
        for mount in reversed(self.mounts):
            subprocess.run(["umount", mount], check=False)
        super().tearDown()

    def small_disk(self, name, kilobytes):
        """The directory `name`, a tmpfs of `kilobytes`; the test is skipped
        where this process may not mount one."""
        path = self.path(name)
        os.makedirs(path)
        if os.geteuid() != 0:
            self.skipTest("mounting a small tmpfs needs root")
        done = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={kilobytes}k", "tmpfs", path],
                              capture_output=True, text=True)
        if done.returncode != 0:
            self.skipTest(f"cannot mount a tmpfs: {done.stderr.strip()}")
        self.mounts.append(path)
        return path

    def fill(self, directory, leave_kilobytes):
        """Fills the disk of `directory` up to `leave_kilobytes` free."""
        stat = os.statvfs(directory)
        free = stat.f_bavail * stat.f_frsize
        with open(os.path.join(directory, "filler"), "wb") as f:
            f.write(b"\0" * max(0, free - leave_kilobytes * 1024))

    def leftovers(self, directory):
        return sorted(os.path.basename(p) for p in glob.glob(os.path.join(directory, "c2dtmp_*")))


def residual_with_a_full_header(path, nx=100):
    """A residual image whose header block is full: a new keyword needs a
    second block, so IRAF rewrites the whole file."""
    header = fits.Header()
    for k in range(36 - 7):
        header[f"K{k:02d}"] = k
    hdu = fits.PrimaryHDU(np.random.default_rng(5).normal(0.0, 1.0, (nx, nx)).astype(np.float32), header)
    assert len(hdu.header.tostring()) == 2880
    hdu.writeto(path)


class CompanionTasks(SmallDisks):
    def test_images_that_do_not_fit_are_refused_whole(self):
        small = self.small_disk("small", 200)
        write_image(self.path("img.fits"), np.ones((300, 300)))
        write_image(self.path("dq1.fits"), -np.ones((300, 300)))
        write_image(self.path("psf.fits"), gaussian_psf(15))
        for suffix in ("_m", "_o"):
            write_image(os.path.join(small, f"gf{suffix}.fits"), np.zeros((100, 100)))
        with fits.open(os.path.join(small, "gf_o.fits"), mode="update") as h:
            h[0].header["DB"] = 0.0
        residual_with_a_full_header(os.path.join(small, "gf_r.fits"))
        residual = md5(os.path.join(small, "gf_r.fits"))
        self.fill(small, 68)
        out = self.cl('ruvoreri.in_psf = "psf.fits"\nruvoreri.osamp = 1\n' + table({
            "vadevuv": "vadevuv img.fits small/o.fits dq1.fits",
            "gali": "gali img.fits small/gal.fits",
            "gchisqred": "gchisqred small/gf",
        }))
        said = case_outputs(out)
        self.assertIn("CAUGHT vadevuv Cannot write small/o.fits: ", said["vadevuv"])
        self.assertIn("CAUGHT gali Cannot write small/gal.fits: ", said["gali"])
        self.assertIn("CAUGHT gchisqred Cannot write small/gf_r", said["gchisqred"])
        for tag in ("vadevuv", "gali", "gchisqred"):
            self.assertIn(DISK_FULL, said[tag])
        self.assertEqual(sorted(os.listdir(small)), ["filler", "gf_m.fits", "gf_o.fits", "gf_r.fits"])
        self.assertEqual(md5(os.path.join(small, "gf_r.fits")), residual)


class FitLog(SmallDisks):
    """The log of a failed fit may look finished: it ends with the line that
    says why, or the error says it does not."""

    def test_a_failed_fit_says_so_in_its_log_or_its_error(self):
        params = simple_fit_inputs(self)
        images = self.small_disk("images", 64)
        logs = self.small_disk("logs", 8)
        self.fill(images, 4)
        out = self.cl(table({
            "images": task_call("c2daxfit2d", **dict(params, out_list="images/o1.fits,o2.fits")),
            "log": task_call("c2daxfit2d", **dict(params, logfile="logs/fit.log", out_list="p1o.fits,p2o.fits",
                                                  res_list="q1.fits,q2.fits")),
        }))
        said = case_outputs(out)
        self.assertIn("CAUGHT images Cannot write images/o1.fits: ", said["images"])
        with open(self.path("fit.log")) as f:
            last = f.read().splitlines()[-1]
        self.assertTrue(last.startswith("ERROR: Cannot write images/o1.fits: "), last)
        self.assertIn("the log logs/fit.log stops short of the line that marks a failed fit", said["log"])
        self.assertTrue(os.path.exists(os.path.join(logs, "fit.log")))
        for name in ("o1.fits", "o2.fits", "r1.fits", "r2.fits", "p1o.fits", "q1.fits"):
            self.assertFalse(self.exists(name), name)
        self.assertEqual(self.leftovers(self.dir) + self.leftovers(images) + self.leftovers(logs), [])


if __name__ == "__main__":
    unittest.main()
