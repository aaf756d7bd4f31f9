"""The IRAF layer's shared pieces under the real CL, on FITS images written
and read back with astropy:
- an image updated in place (the task "stamp" of layer_tasks.e) is either as
  it was or fully updated, whatever stops the update (SIGINT, SIGTERM,
  SIGKILL), and the next update lands; a new output (the task "replica")
  takes its name only when complete and never an input's;
- an image of 64-bit integers (BITPIX 64), which IRAF's FITS kernel cannot
  read, is refused by every task with one error naming it (it crashed them);
- a companion task's own arithmetic traps overflow, as the fitting task's does.

Run with C2D_PKG (the package directory) and C2D_LAYER_TASKS (layer_tasks.e)
in the environment."""
import glob
import os
import re
import signal
import sys
import time
import unittest

import numpy as np
from astropy.io import fits

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../cl"))
from clrun import (ClTestCase, digests, guarded, left_by_a_killed_call, md5, run_interrupted, task_call,  # noqa: E402
                   write_image)
from fixtures import gaussian_psf, simple_fit_inputs  # noqa: E402

LAYER_TASKS = os.environ.get("C2D_LAYER_TASKS", "layer_tasks.e")
PIXEL_FILE = 'hselect h.imh "$I,i_pixfile" yes\n'  # prints h.imh<tab><its pixel file>
DECLARE_STAMP = f'task stamp = "{LAYER_TASKS}"\ntask replica = "{LAYER_TASKS}"\n'


def stamped_image(path, extension=False):
    """An int16 image with STAMPS = 0 and a header one card short of a full
    block, so that the cards IRAF adds move the pixels to the next block."""
    hdu = (fits.ImageHDU if extension else fits.PrimaryHDU)(np.arange(20, dtype=np.int16).reshape(5, 4))
    hdu.header["STAMPS"] = 0
    for k in range(27):
        hdu.header[f"K{k:02d}"] = k
    hdus = [fits.PrimaryHDU(np.ones((2, 2), np.float32)), hdu] if extension else [hdu]
    fits.HDUList(hdus).writeto(path)


class InPlaceUpdate(ClTestCase):
    def read(self, name, ext=0):
        with fits.open(self.path(name)) as h:
            return h[ext].data.copy(), h[ext].header["STAMPS"]

    def test_an_update_lands_whole_on_the_image_its_extension_or_its_section(self):
        stamped_image(self.path("s.fits"))
        stamped_image(self.path("mef.fits"), extension=True)
        stamped_image(self.path("target.fits"))
        os.symlink("target.fits", self.path("link.fits"))
        stamped_image(self.path("h.fits"))
        primary = md5(self.path("mef.fits"))
        out = self.cl(DECLARE_STAMP + "imcopy h.fits h.imh\n" + "".join(guarded(call, tag) for tag, call in (
            ("twice", "stamp s.fits value=2"), ("again", "stamp s value=3"),
            ("section", "stamp s.fits[1:2,1:3] value=10"), ("extension", "stamp mef.fits[1] value=5"),
            ("link", "stamp link.fits value=7"), ("imh", "stamp h.imh value=4\n" + PIXEL_FILE),
            ("imh_again", "stamp h.imh value=4\n" + PIXEL_FILE),
            ("missing", "stamp nosuch.fits value=1"))) + "imcopy h.imh hback.fits\n")
        for tag in ("twice", "again", "section", "extension", "link", "imh", "imh_again"):
            self.assertIn(f"DONE {tag}", out)
        self.assertIn("CAUGHT missing Cannot open image (nosuch.fits)", out)
        data, stamps = self.read("s.fits")
        want = np.arange(20).reshape(5, 4) + 5
        want[:3, :2] += 10
        np.testing.assert_array_equal(data, want)
        self.assertEqual(stamps, 3)
        data, stamps = self.read("mef.fits", 1)
        np.testing.assert_array_equal(data, np.arange(20).reshape(5, 4) + 5)
        self.assertNotEqual(md5(self.path("mef.fits")), primary)
        np.testing.assert_array_equal(fits.getdata(self.path("mef.fits"), 0), np.ones((2, 2)))
        self.assertTrue(os.path.islink(self.path("link.fits")))
        self.assertEqual(self.read("target.fits")[1], 1)
        # An image in two files keeps one pixel file, named for the image as
        # IRAF names one: its own name taken, the first free suffix, then
        # its own name again; never a temporary's.
        data, stamps = self.read("hback.fits")
        np.testing.assert_array_equal(data, np.arange(20).reshape(5, 4) + 8)
        self.assertEqual(stamps, 2)
        self.assertEqual(re.findall(r"(?m)^h\.imh\t(\S+)$", out), ["HDR$haa.pix", "HDR$h.pix"])
        self.assertEqual(glob.glob(self.path("*.pix")), [self.path("h.pix")])
        self.assertEqual([n for n in os.listdir(self.dir) if "c2dtmp_" in n], [])

    def test_an_interrupted_update_leaves_the_image_as_it_was(self):
        # A FITS image, and an image in two files, whose copy IRAF makes as a
        # new image with a pixel file of its own: the signal comes once the
        # copy is made and changed, as the task waits to commit it.
        stamped_image(self.path("s.fits"))
        self.cl("imcopy s.fits h.imh verbose-\n")
        signals = {"INT": signal.SIGINT, "TERM": signal.SIGTERM, "KILL": signal.SIGKILL}
        for image in ("s.fits", "h.imh"):
            before = digests(self.dir)
            self.copies_seen = {}
            body = DECLARE_STAMP + "".join(guarded(f"stamp {image} value=100 pause=100", tag) for tag in signals)
            out, signalled = run_interrupted(self.dir, body, signals.values(), self.waiting_to_commit)
            self.assertIn("CAUGHT INT interrupt", out)
            self.assertIn("CAUGHT TERM software terminate", out)
            self.assertEqual({n: d for n, d in digests(self.dir).items() if not left_by_a_killed_call(n)}, before,
                             image)
            # The interrupted updates removed their copies; the killed one could not.
            left = [n for n in os.listdir(self.dir) if "c2dtmp_" in n]
            self.assertEqual({n.split("_")[2] for n in left}, {str(signalled[-1])}, image)
            out = self.cl(DECLARE_STAMP + guarded(f"stamp {image} value=1", "rerun") + f"imcopy {image} back.fits\n")
            self.assertIn("DONE rerun", out)
            data, stamps = self.read("back.fits")
            np.testing.assert_array_equal(data, np.arange(20).reshape(5, 4) + 1)
            self.assertEqual(stamps, 1)
            self.assertEqual([n for n in os.listdir(self.dir) if left_by_a_killed_call(n)], [], image)
            os.remove(self.path("back.fits"))

    def test_a_new_output_takes_its_name_only_when_complete(self):
        stamped_image(self.path("s.fits"))
        before = md5(self.path("s.fits"))
        self.copies_seen = {}
        body = DECLARE_STAMP + guarded("replica s.fits s.fits", "input") + \
            guarded("replica s.fits c.fits pause=100", "INT") + guarded("replica s.fits c.fits pause=100", "KILL")
        out, _ = run_interrupted(self.dir, body, [signal.SIGINT, signal.SIGKILL], self.waiting_to_commit)
        self.assertIn("CAUGHT input output s.fits names the input s.fits (image)", out)
        self.assertIn("CAUGHT INT interrupt", out)
        self.assertFalse(self.exists("c.fits"))
        self.assertEqual(len(glob.glob(self.path("c2dtmp_*_m1.fits"))), 1)
        # The second output is begun once the first exists, in the same
        # directory named another way.
        out = self.cl(DECLARE_STAMP + guarded('replica s.fits "c.fits,./d.fits"', "rerun"))
        self.assertIn("DONE rerun", out)
        for name in ("c.fits", "d.fits"):
            np.testing.assert_array_equal(fits.getdata(self.path(name)), np.arange(20).reshape(5, 4))
        self.assertEqual(md5(self.path("s.fits")), before)
        self.assertEqual(glob.glob(self.path("c2dtmp_*")), [])

    def waiting_to_commit(self, pid, name, signalled):
        """Whether `pid` is a task process not yet signalled whose temporary
        (a copy of the image to update, a new output) was seen a second ago:
        it is then waiting to commit."""
        if name != os.path.basename(LAYER_TASKS) or pid in signalled or \
                not glob.glob(self.path(f"c2dtmp_*_{pid}_[um]*")):
            return False
        seen = self.copies_seen.setdefault(pid, time.monotonic())
        return time.monotonic() - seen > 1.0


class Int64Images(ClTestCase):
    """IRAF's FITS kernel gives BITPIX 64 no pixel type: reading one crashed
    every task with a segmentation violation. Each refuses it, naming it,
    creates nothing and changes no input; the next call runs."""

    def test_every_task_refuses_a_bitpix_64_image(self):
        params = simple_fit_inputs(self)
        frame = np.arange(21 * 21).reshape(21, 21) % 7
        write_image(self.path("i64.fits"), frame, dtype=np.int64)
        write_image(self.path("p64.fits"), np.rint(gaussian_psf(15) * 1000), dtype=np.int64)
        write_image(self.path("i64_r.fits"), frame, dtype=np.int64)
        write_image(self.path("m.fits"), np.zeros((21, 21)))
        write_image(self.path("i64_m.fits"), np.zeros((21, 21)))
        fits.PrimaryHDU(np.zeros((21, 21), np.float32), fits.Header([("DB", 0.0)])).writeto(self.path("i64_o.fits"))
        write_image(self.path("seg.fits"), np.zeros((21, 21)), dtype=np.int16)
        calls = {
            "fit_data": task_call("c2daxfit2d", **dict(params, in_list="i64.fits,b2.fits")),
            "fit_psf": task_call("c2daxfit2d", **dict(params, psf_list="p1.fits,p64.fits")),
            "dude": task_call("dude", in_image="i64.fits", msk_image="m.fits", dohist=False),
            "gchisqred": task_call("gchisqred", imlist="i64", ccdgain=1.0, use_sigma=False),
            "vevevez": task_call("vevevez", seg_image="i64.fits", bad_image="m.fits", badflag=1.0),
            "vadevuv": task_call("vadevuv", in_image="m.fits", dqfc_image="dq.fits", imlist="m.fits,i64.fits"),
            "gali": 'ruvoreri.psftype = "user"\nruvoreri.in_psf = "p64.fits"\n' +
                    task_call("gali", in_im="m.fits", out_im="gal.fits"),
        }
        images = {"fit_data": "in_list: i64.fits", "fit_psf": "psf_list: p64.fits", "dude": "in_image: i64.fits",
                  "gchisqred": "imlist: i64_r", "vevevez": "seg_image: i64.fits", "vadevuv": "imlist: i64.fits",
                  "gali": "ruvoreri.in_psf: p64.fits"}
        inputs = {name: md5(self.path(name)) for name in os.listdir(self.dir) if name.endswith((".fits", ".txt"))}
        body = "".join(guarded(call, tag) for tag, call in calls.items())
        body += guarded(task_call("dude", in_image="b1.fits", msk_image="m.fits", dohist=False), "after")
        out = self.cl(body)
        for tag, named in images.items():
            param, image = named.split(" ")
            self.assertIn(f"CAUGHT {tag} {param} Image {image} has pixels IRAF cannot read (64-bit integers, FITS BITPIX 64)",
                          out)
        self.assertNotIn("segmentation violation", out)
        self.assertIn("DONE after", out)
        for name, digest in inputs.items():
            self.assertEqual(md5(self.path(name)), digest, name)
        self.assertEqual(sorted(n for n in os.listdir(self.dir) if n.endswith((".fits", ".log", ".txt"))),
                         sorted(inputs))


class CompanionTraps(ClTestCase):
    """The companion tasks' own arithmetic runs with the traps on: an
    overflow ends the task with an IRAF error before any output is written
    (it printed "Reduced chi2 = 0.000000E309" and wrote CHISQRED, which FITS
    readers take as 0; dude wrote a one-bin histogram)."""

    def test_an_overflow_ends_the_task_with_an_arithmetic_error(self):
        rng = np.random.default_rng(3)
        residual = rng.normal(0.0, 1.0, (60, 60)).astype(np.float32)
        residual[30, 30] = 1e30  # a galaxy pixel: its square overflows a real
        write_image(self.path("g_r.fits"), residual)
        mask = np.zeros((60, 60), np.float32)
        mask[25:35, 25:35] = -1
        write_image(self.path("g_m.fits"), mask)
        fits.PrimaryHDU(np.full((60, 60), 100.0, np.float32), fits.Header([("DB", 10.0)])).writeto(
            self.path("g_o.fits"))
        write_image(self.path("sky.fits"), rng.normal(100.0, 5.0, (60, 60)))
        write_image(self.path("m.fits"), np.zeros((60, 60)))
        inputs = {name: md5(self.path(name)) for name in os.listdir(self.dir) if name.endswith(".fits")}
        out = self.cl(
            guarded(task_call("gchisqred", imlist="g", ccdgain=1.0, use_sigma=False), "gchisqred") +
            guarded(task_call("dude", in_image="sky.fits", msk_image="m.fits", dohist=True, ohist="h.txt",
                              bsize=1e38), "dude") +
            guarded(task_call("dude", in_image="sky.fits", msk_image="m.fits", dohist=True, ohist="h1.txt",
                              bsize=1.0), "after"))
        self.assertIn("CAUGHT gchisqred floating point overflow", out)
        self.assertIn("CAUGHT dude floating point overflow", out)
        self.assertNotIn("Reduced chi2", out)
        self.assertIn("DONE after", out)
        for name, digest in inputs.items():
            self.assertEqual(md5(self.path(name)), digest, name)
        self.assertFalse(self.exists("h.txt"))
        self.assertTrue(self.exists("h1.txt"))


if __name__ == "__main__":
    unittest.main()
