"""Companion tasks stopped by SIGINT, SIGTERM (a timeout's signal) and
SIGKILL in the middle of writing, under the CL and under PyRAF: vadevuv and
dude while they write their new image or histogram, vevevez while it updates
its segmentation image in place. No final name ever holds a half-written
output, the image updated in place is exactly as it was, and the next call
runs to the end and removes what the killed call left behind.

Each task stops itself (SIGSTOP, a preloaded library) as it is about to
write into its temporary, and takes the signal as it continues: the signal
lands mid-write whatever the machine's speed or load.
"""
import glob
import os
import signal
import unittest

import numpy as np
from astropy.io import fits

from clrun import (ClTestCase, digests, guarded, left_by_a_killed_call, md5, process_state, run_interrupted,
                   task_call, write_image)

SIGNALS = {"INT": signal.SIGINT, "TERM": signal.SIGTERM, "KILL": signal.SIGKILL}
TASK_PROCESS = "x_c2dtools.e"
HOLD_AT_WRITE = os.environ.get(
    "C2D_HOLD_AT_WRITE", os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../build/tests/cl/libhold_at_write.so"))
SIZE = 512


def held_at_write(directory, tag):
    """A readiness test for run_interrupted: the next task process not yet
    signalled, once it has stopped itself at a write into its temporary
    `tag` in `directory`."""
    def ready(pid, name, signalled):
        if name != TASK_PROCESS or pid in signalled:
            return False
        return process_state(pid) == "T" and bool(glob.glob(os.path.join(directory, f"c2dtmp_*_{pid}_{tag}*")))
    return ready


def pyraf_calls(task, params, tags):
    """iraf.<task>(...) once per tag, each printing CAUGHT <tag> <error> or DONE <tag>."""
    args = ", ".join(f"{k}={v!r}" for k, v in params.items())
    return f"""
for tag in {list(tags)!r}:
    try:
        iraf.{task}({args})
        print("DONE", tag)
    except Exception as e:
        print("CAUGHT", tag, str(e).replace("\\n", " "))
"""


class Interrupts(ClTestCase):
    def interrupted(self, task, tag, params, pyraf):
        """Runs the call once per signal and stops each run mid-write with
        it. Under the CL the SIGKILL run has a session of its own, which is
        then ended: the CL reads the killed task's pipe forever. Checks the
        interrupts' errors and that only the killed call's temporaries are
        left."""
        ready = held_at_write(self.dir, tag)
        if pyraf:
            out, signalled = run_interrupted(self.dir, pyraf_calls(task, params, SIGNALS), SIGNALS.values(),
                                             ready, pyraf=True, preload=HOLD_AT_WRITE)
        else:
            calls = "".join(guarded(task_call(task, **params), t) for t in ("INT", "TERM"))
            out, signalled = run_interrupted(self.dir, calls, [signal.SIGINT, signal.SIGTERM], ready,
                                             preload=HOLD_AT_WRITE)
            _, killed = run_interrupted(self.dir, guarded(task_call(task, **params), "KILL"), [signal.SIGKILL],
                                        ready, end_after=True, preload=HOLD_AT_WRITE)
            signalled += killed
        self.assertRegex(out, r"CAUGHT INT .*interrupt")
        self.assertRegex(out, r"CAUGHT TERM .*software terminate")
        self.assertNotIn("DONE", out)
        left = glob.glob(self.path("c2dtmp_*"))
        self.assertEqual({os.path.basename(p).split("_")[2] for p in left}, {str(signalled[-1])}, out)

    def rerun(self, task, params, pyraf):
        """The call runs to its end and removes what the killed call left."""
        if pyraf:
            out = self.pyraf(pyraf_calls(task, params, ["rerun"]))
        else:
            out = self.cl(guarded(task_call(task, **params), "rerun"))
        self.assertIn("DONE rerun", out)
        self.assertEqual(glob.glob(self.path("c2dtmp_*")), [])

    def test_vadevuv_leaves_no_output_until_it_is_complete(self):
        quality = np.random.default_rng(1).integers(0, 2, (SIZE, SIZE)).astype(np.uint8)
        write_image(self.path("dq.fits"), quality, dtype=np.uint8)
        before = md5(self.path("dq.fits"))
        for pyraf in (False, True):
            params = dict(in_image="dq.fits", dqfc_image="bad.fits", imlist="dq.fits")
            self.interrupted("vadevuv", "o", params, pyraf)
            self.assertFalse(self.exists("bad.fits"))
            self.rerun("vadevuv", params, pyraf)
            np.testing.assert_array_equal(fits.getdata(self.path("bad.fits")), np.where(quality != 0, -2.0, 0.0))
            self.assertEqual(md5(self.path("dq.fits")), before)
            os.remove(self.path("bad.fits"))

    def test_dude_leaves_no_histogram_until_it_is_complete(self):
        write_image(self.path("sky.fits"), np.random.default_rng(2).normal(100.0, 5.0, (100, 100)))
        write_image(self.path("m.fits"), np.zeros((100, 100)))
        for pyraf in (False, True):
            params = dict(in_image="sky.fits", msk_image="m.fits", dohist=True, ohist="h.txt", bsize=0.1)
            self.interrupted("dude", "h", params, pyraf)
            self.assertFalse(self.exists("h.txt"))
            self.rerun("dude", params, pyraf)
            counts = np.loadtxt(self.path("h.txt"))[:, 1]
            self.assertGreater(len(counts), 50)
            self.assertEqual(counts.sum(), 100 * 100)
            os.remove(self.path("h.txt"))

    def test_vevevez_updates_the_image_whole_or_not_at_all(self):
        # A FITS image, and an image in two files (.imh), whose copy IRAF
        # makes as a new image: the task stops as IRAF writes the copy.
        rng = np.random.default_rng(3)
        segmentation = rng.integers(-1, 20, (SIZE, SIZE)).astype(np.int16)
        bad = rng.integers(0, 2, (SIZE, SIZE)).astype(np.uint8)
        write_image(self.path("bad.fits"), bad, dtype=np.uint8)
        for pyraf in (False, True):
            for image in ("seg.fits", "seg.imh"):
                write_image(self.path("seg.fits"), segmentation, dtype=np.int16)
                if image == "seg.imh":
                    self.cl("imdelete seg.imh verify-\n" * self.exists(image) + "imcopy seg.fits seg.imh verbose-\n")
                before = digests(self.dir)
                params = dict(seg_image=image, bad_image="bad.fits", badflag=1.0)
                self.interrupted("vevevez", "u", params, pyraf)
                self.assertEqual({n: d for n, d in digests(self.dir).items() if not left_by_a_killed_call(n)}, before,
                                 image)
                self.rerun("vevevez", params, pyraf)
                self.assertEqual([n for n in os.listdir(self.dir) if left_by_a_killed_call(n)], [])
                self.cl(f"imcopy {image} back.fits verbose-\n")
                np.testing.assert_array_equal(fits.getdata(self.path("back.fits")), np.where(bad == 1, -2, segmentation))
                os.remove(self.path("back.fits"))

if __name__ == "__main__":
    unittest.main()
