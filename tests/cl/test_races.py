"""Calls racing for the same outputs or the same image under the CL. A call
stops itself (SIGSTOP, a preloaded library) at its first write into a
temporary; while it is stopped a second call, in a CL session of its own,
writes the same outputs or starts an update of the same image; then the
first goes on. Each call's outputs come from that one call: the first,
which may no longer put its set in place, ends with an error saying so and
leaves nothing of its own; two updates of one image both land."""
import glob
import os
import signal
import time
import unittest

import numpy as np
from astropy.io import fits

from clrun import (ClTestCase, descendants, guarded, process_state, run_interrupted, start_cl, task_call,
                   write_image)
from fixtures import simple_fit_inputs
from test_companion_interrupts import HOLD_AT_WRITE


def blocked_on_a_lock(pid):
    """Whether the process `pid` waits for a file lock (/proc/locks marks a
    waiting request with "->")."""
    with open("/proc/locks") as f:
        return any("->" in line and line.split()[5] == str(pid) for line in f)


class Races(ClTestCase):
    def race(self, held_body, task, on_hold):
        """Runs `held_body` in a CL session whose `task` process stops at its
        first write into a temporary, calls on_hold() while it is stopped,
        then lets it go on; returns the session's output."""
        def ready(pid, name, signalled):
            if name != task or signalled or process_state(pid) != "T":
                return False
            on_hold()
            return True
        out, _ = run_interrupted(self.dir, held_body, [signal.SIGCONT], ready, preload=HOLD_AT_WRITE,
                                 extra_env={"C2D_HOLD_ONCE": "1"})
        return out

    def left(self):
        return glob.glob(self.path("c2dtmp_*"))

    def fit_log_median(self, name):
        """The posterior median of band 1's BT in a fit log (its second "P" line)."""
        with open(self.path(name)) as f:
            return float([line for line in f if line.startswith("P ")][1].split()[1])

    def test_a_fit_whose_outputs_another_fit_took_meanwhile_keeps_none(self):
        params = simple_fit_inputs(self)
        for clobber in ("yes", "no"):
            settings = f"set clobber = {clobber}\nset imclobber = no\n"
            other = {}

            def fit_meanwhile():
                other["out"] = self.cl(settings + guarded(task_call("c2daxfit2d", **dict(params, metseed=-5)), "B"))

            out = self.race(settings + guarded(task_call("c2daxfit2d", **dict(params, metseed=-3)), "A"),
                            "x_c2daxfit2d.e", fit_meanwhile)
            self.assertIn("DONE B", other["out"])
            # The log goes first, the first model image last: whichever
            # output the call may not replace is found before any moves.
            first_kept = "fit.log" if clobber == "no" else "o2.fits"
            self.assertRegex(out, rf"CAUGHT A Cannot put {first_kept} in place: {first_kept} was written while "
                                  r"this call ran .*none of this call's outputs is kept")
            self.assertEqual(self.left(), [])
            with fits.open(self.path("o1.fits")) as h:
                self.assertAlmostEqual(h[0].header["BT"], self.fit_log_median("fit.log"), places=5)
            for name in ("o1.fits", "o2.fits", "r1.fits", "r2.fits", "fit.log"):
                os.remove(self.path(name))

    def test_a_new_image_another_call_wrote_meanwhile_is_kept(self):
        write_image(self.path("img.fits"), np.ones((64, 64)))
        flags = np.zeros((64, 64))
        write_image(self.path("dq0.fits"), flags)
        flags[:8] = 1.0
        write_image(self.path("dq1.fits"), flags)

        def merge_meanwhile():
            self.assertIn("DONE B", self.cl(guarded("vadevuv img.fits o.fits dq1.fits", "B")))

        out = self.race("set imclobber = no\n" + guarded("vadevuv img.fits o.fits dq0.fits", "A"), "x_c2dtools.e",
                        merge_meanwhile)
        self.assertIn("CAUGHT A Cannot put o.fits in place: o.fits was written while this call ran", out)
        self.assertEqual(fits.getdata(self.path("o.fits"))[:8].tolist(), np.full((8, 64), -2.0).tolist())
        self.assertEqual(self.left(), [])

    def test_two_updates_of_one_image_both_land(self):
        write_image(self.path("seg.fits"), np.zeros((64, 64)), dtype=np.int16)
        for k in (1, 2):
            bad = np.zeros((64, 64))
            bad[10 * k:10 * k + 5] = 1.0
            write_image(self.path(f"bad{k}.fits"), bad)
        waiting = {}

        def update_meanwhile():
            session = start_cl(self.dir, guarded("vevevez seg.fits bad2.fits badflag=1", "B"), "other.cl")
            waiting["session"] = session
            deadline = time.time() + 120
            while not any(name == "x_c2dtools.e" and blocked_on_a_lock(pid)
                          for pid, name in descendants(session.pid).items()):
                self.assertLess(time.time(), deadline, "the second update never waited for the first")
                time.sleep(0.05)

        out = self.race(guarded("vevevez seg.fits bad1.fits badflag=1", "A"), "x_c2dtools.e", update_meanwhile)
        self.assertIn("DONE A", out)
        self.assertIn("DONE B", waiting["session"].communicate(timeout=300)[0])
        seg = fits.getdata(self.path("seg.fits"))
        for k in (1, 2):
            self.assertTrue((seg[10 * k:10 * k + 5] == -2).all(), f"the update of bad{k}.fits was lost")
        self.assertEqual(int((seg == -2).sum()), 2 * 5 * 64)
        self.assertEqual(self.left(), [])


if __name__ == "__main__":
    unittest.main()
