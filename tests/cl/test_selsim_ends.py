"""How gali and zaradeva end: gali's refusals and interrupted renders, and
zaradeva's runs ended by a late failure or an interrupt, under the CL and
PyRAF. The fixtures are those of test_selsim.
"""
import glob
import os
import re
import signal
import unittest

import numpy as np
from astropy.io import fits

from clrun import ClTestCase, Word, digests, guarded, run_cl, run_interrupted, task_call, write_image
from fixtures import gaussian_psf
from test_selsim import SelSimCase, ranges_file, table_rows


def parent_name(pid):
    with open(f"/proc/{pid}/stat") as f:
        ppid = f.read().rsplit(")", 1)[1].split()[1]
    with open(f"/proc/{ppid}/comm") as f:
        return f.read().strip()


class EndedRuns(SelSimCase):
    """Whatever ends a run, the table keeps every finished line and no trial's
    galaxy image is left to block the next run."""

    def setUp(self):
        super().setUp()
        write_image(self.path("sky.fits"), np.zeros((15, 15)))
        ranges_file(self.path("ranges.txt"), [100, 1000, 0, 1, 1, 3], [0, 0.5, 1, 4, 0, 80, 1, 4], [10, 20, 0, 0, 5])

    def assert_three_lines_and_a_free_next_run(self):
        self.assertEqual([row.split()[-1] for row in table_rows(self.path("det.txt"))], ["1", "0", "1"])
        self.assertEqual(glob.glob(self.path("*_galim*")), [])
        write_image(self.path("psf.fits"), gaussian_psf(15))
        self.assertIn("DONE next", self.run_cl(guarded(self.call(ngal=1, out_file="next.txt"), "next")))

    # Called as a user types it, with no error handler: the CL aborts the
    # task when its fourth gali fails (the extractor's third run removes the
    # PSF). IRAF deleted the table, still open, and the lines with it.
    def test_a_late_gali_failure_under_the_cl(self):
        self.plan("1 0 nopsf")
        out = run_cl(self.dir, self.call(ngal=6) + "\n", path=self.path("bin"))
        self.assertIn("Cannot open image (psf.fits)", out)
        self.assert_three_lines_and_a_free_next_run()

    def test_a_late_gali_failure_under_pyraf(self):
        self.plan("1 0 nopsf")
        call = self.call(ngal=6)[len("zaradeva "):].replace(" ", ", ").replace("loggen-", "loggen=False")
        out = self.pyraf(f"try:\n    iraf.zaradeva({call})\nexcept Exception as e:\n    print('ABORTED', e)\n",
                         path=self.path("bin"))
        self.assertIn("ABORTED", out)
        self.assert_three_lines_and_a_free_next_run()

    def adding_noise(self, pid, name, signalled):
        """zaradeva's process (the one holding the table open) while it holds
        the galaxy image of its second trial open: adding the noise."""
        if name != "x_c2dtools.e" or pid in signalled or len(self.sex_calls()) < 1:
            return False
        files = {self.path("det.txt"), self.path("big_galim.fits")}
        try:
            return files <= {os.path.realpath(f"/proc/{pid}/fd/{fd}") for fd in os.listdir(f"/proc/{pid}/fd")}
        except OSError:
            return False

    # An interrupt removes the trial's galaxy image (the onerror procedure):
    # the next run was refused as "left by an interrupted run". The noise of
    # a 2048 by 2048 frame at a sky of 1000 counts takes long enough to be
    # interrupted.
    def test_an_interrupted_trial(self):
        write_image(self.path("big.fits"), np.zeros((2048, 2048)))
        ranges_file(self.path("sky1000.txt"), [100, 1000, 0, 1, 1, 3], [0, 0.5, 1, 4, 0, 80, 1, 4],
                    [10, 20, 0, 0, 1000])
        call = dict(tmpl_image="big", range_file="sky1000.txt")
        body = guarded(self.call(ngal=3, **call), "INT") + guarded(self.call(ngal=1, out_file="next.txt", **call),
                                                                    "next")
        out, _ = run_interrupted(self.dir, body, [signal.SIGINT], self.adding_noise, path=self.path("bin"))
        self.assertIn("CAUGHT INT interrupt", out)
        self.assertIn("DONE next", out)
        self.assertEqual(len(table_rows(self.path("det.txt"))), 1)
        self.assertEqual(glob.glob(self.path("*_galim*")), [])

    # A positive seed sets the generator's state only: the shuffle table goes
    # on from the earlier draws of the process the run lands in. The CL keeps
    # two processes of the package (gali runs in the second one) and takes
    # either, so three runs with seed 5 are not all alike. A negative seed
    # starts the generator afresh.
    def test_only_a_negative_seed_repeats_a_run(self):
        seeds = (5, 5, 5, -5, -5, -5)
        body = "".join(self.call(ngal=2, seed=seed, out_file=f"s{k}.txt") + "\n" for k, seed in enumerate(seeds))
        self.assertNoErrors(self.run_cl(body))
        tables = [tuple(table_rows(self.path(f"s{k}.txt"))) for k in range(len(seeds))]
        self.assertGreater(len(set(tables[:3])), 1)
        self.assertEqual(len(set(tables[3:])), 1)


def pset_lines(values):
    """CL lines that set the pset ruvoreri's `values` (strings quoted, a Word as it stands)."""
    quoted = {k: v if isinstance(v, (Word, int, float)) else f'"{v}"' for k, v in values.items()}
    return "".join(f"ruvoreri.{k} = {v}\n" for k, v in quoted.items())


class GaliChecks(ClTestCase):
    """gali refuses, before it creates anything, what would give a wrong or
    unbounded image: reals that are no numbers (INDEF wrote DB = INDEF and
    1.6e38 into every pixel), PSF pixels that are not finite reals (IRAF read
    them as 0), images that are not one 2-D frame (a cube gave a 3-plane
    output), meshes beyond the fit's bound (osamp 1000 took 3.2 GB for
    minutes) and an output that names an input. Each refusal names what it
    refuses and leaves no output and the inputs as they were; the next call
    renders."""

    PSET = dict(psftype="gaussian", in_psf="psf.fits", osamp=3, seeing=1.0, db=0.0, phib=0.0, c_abs=1.0)

    def test_each_refusal_names_the_parameter_or_the_image(self):
        write_image(self.path("t.fits"), np.zeros((21, 21)))
        psf = gaussian_psf(15)
        write_image(self.path("psf.fits"), psf)
        for name, value, dtype in (("psfnan", np.nan, np.float32), ("psfinf", np.inf, np.float32),
                                   ("psfbig", 1e300, np.float64)):
            bad = psf.copy()
            bad[3, 4] = value
            write_image(self.path(name + ".fits"), bad, dtype=dtype)
        write_image(self.path("psfcube.fits"), np.stack([psf, psf]))
        write_image(self.path("cube.fits"), np.zeros((2, 21, 21)))
        write_image(self.path("wide.fits"), np.zeros((2, 8193)))
        fits.PrimaryHDU().writeto(self.path("empty.fits"))
        before = digests(self.dir)

        # (case, pset values, gali's parameters, what the error says)
        user = dict(psftype="user")
        refused = [
            ("lt INDEF", {}, dict(lt=Word("INDEF")), "lt is INDEF"),
            ("re beyond the reals", {}, dict(re=Word("1e39")), "re is beyond the range of reals"),
            ("db INDEF", dict(db=Word("INDEF")), {}, "ruvoreri.db is INDEF"),
            ("phib INDEF", dict(phib=Word("INDEF")), {}, "ruvoreri.phib is INDEF"),
            ("c_abs INDEF", dict(c_abs=Word("INDEF")), {}, "ruvoreri.c_abs is INDEF"),
            ("seeing INDEF", dict(seeing=Word("INDEF")), {}, "ruvoreri.seeing is INDEF"),
            ("psf NaN", dict(user, in_psf="psfnan.fits"), {},
             "ruvoreri.in_psf psfnan.fits has 1 pixels that are not finite reals"),
            ("psf Inf", dict(user, in_psf="psfinf.fits"), {}, "ruvoreri.in_psf psfinf.fits has 1 pixels"),
            ("psf beyond the reals", dict(user, in_psf="psfbig.fits"), {},
             "ruvoreri.in_psf psfbig.fits has 1 pixels"),
            ("psf cube", dict(in_psf="psfcube.fits"), {},
             "ruvoreri.in_psf psfcube.fits is 15 by 15 by 2 pixels: the task takes one 2-D frame"),
            ("template cube", {}, dict(in_im="cube.fits"), "in_im cube.fits is 21 by 21 by 2 pixels"),
            ("template empty", {}, dict(in_im="empty.fits"), "in_im empty.fits is"),
            ("template wide", {}, dict(in_im="wide.fits"),
             "in_im wide.fits is 8193 by 2 pixels: the task takes images up to 8192 pixels a side"),
            ("osamp", dict(osamp=1000), {}, "osamp = 1000 needs a core mesh of 16384 pixels"),
            ("output names input", {}, dict(in_im="t", out_im="t.fit"), "out_im t.fit names the input t (in_im)"),
            # The model's own refusal, its reals printed as IRAF prints them.
            ("no bulge light", {}, dict(lt=0.0, bt=0.5),
             "LTOT = 0., BT = 0.5, NB = 4.: the bulge brightness must be a positive real"),
            # The task's own arithmetic traps: a disk this bright overflows a
            # real, and the temporary output goes.
            ("overflow", {}, dict(lt=3.4e38, bt=0.0, rd=0.3), "floating point overflow"),
        ]
        body = ""
        for k, (case, pset, params, _) in enumerate(refused):
            call = task_call("gali", **dict(dict(in_im="t.fits", out_im=f"g{k}"), **params))
            body += pset_lines(dict(self.PSET, **pset)) + guarded(call, case.replace(" ", "_"))
        body += pset_lines(self.PSET) + guarded(task_call("gali", in_im="t.fits", out_im="after"), "after")
        out = self.cl(body)

        for k, (case, _, _, says) in enumerate(refused):
            self.assertRegex(out, rf"CAUGHT {case.replace(' ', '_')} [^\n]*{re.escape(says)}", case)
            self.assertFalse(self.exists(f"g{k}.fits"), case)
        self.assertEqual(out.count("CAUGHT"), len(refused), out)
        self.assertIn("DONE after", out)
        self.assertEqual(fits.getheader(self.path("after.fits"))["NB"], 4.0)
        self.assertFalse(self.exists("t.fit"))
        self.assertEqual(glob.glob(self.path("c2dtmp_*")), [])
        after = digests(self.dir)
        for name, digest in before.items():
            self.assertEqual(after[name], digest, name)


class GaliInterrupted(ClTestCase):
    """gali stopped mid-render by SIGINT, SIGTERM or SIGKILL, or by a TERM to
    the CL, leaves nothing under its output's name (it left a gal.fits of
    zero bytes, which the rerun refused as existing), and the rerun writes
    the galaxy."""

    # The oversampled core mesh of osamp 150 takes gali a few seconds here.
    SLOW = dict(psftype="gaussian", in_psf="psf.fits", osamp=150)
    CALL = dict(in_im="t.fits", out_im="gal", lt=1e5, re=3.0, rd=5.0)

    def setUp(self):
        super().setUp()
        write_image(self.path("t.fits"), np.zeros((64, 64)))
        write_image(self.path("psf.fits"), gaussian_psf(15))

    def rendering(self, signalled):
        """The gali processes, not yet signalled, whose temporary output exists."""
        temps = glob.glob(self.path("c2dtmp_*_g.fits"))
        return {int(os.path.basename(t).split("_")[2]) for t in temps} - set(signalled)

    def gali_rendering(self, pid, name, signalled):
        return name == "x_c2dtools.e" and pid in self.rendering(signalled)

    def cl_while_rendering(self, pid, name, signalled):
        """Gali's process for the first two signals, then the CL itself."""
        if len(signalled) < 2:
            return self.gali_rendering(pid, name, signalled)
        return name == "ecl.e" and parent_name(pid) == "timeout" and bool(self.rendering(signalled))

    def assert_rerun_writes_the_galaxy(self, out):
        self.assertIn("DONE rerun", out)
        with fits.open(self.path("gal.fits")) as hdul:
            self.assertEqual(hdul[0].header["LTOT"], 1e5)
            self.assertGreater(hdul[0].data.sum(), 0.9e5)
        self.assertEqual(glob.glob(self.path("c2dtmp_*")), [])

    def test_under_the_cl(self):
        # The CL goes no further after SIGKILL of its task: that call has a
        # session of its own.
        for tags, signals in ((("INT", "TERM", "CL_TERM"), [signal.SIGINT, signal.SIGTERM, signal.SIGTERM]),
                              (("KILL",), [signal.SIGKILL])):
            body = pset_lines(self.SLOW) + "".join(guarded(task_call("gali", **self.CALL), tag) for tag in tags)
            out, _ = run_interrupted(self.dir, body, signals, self.cl_while_rendering)
            self.assertFalse(self.exists("gal.fits"), tags)
            if len(tags) > 1:
                self.assertIn("CAUGHT INT interrupt", out)
                self.assertIn("CAUGHT TERM software terminate", out)
                # The CL passes its TERM on to the task it runs.
                self.assertIn("CAUGHT CL_TERM software terminate", out)
        out = self.cl(pset_lines(dict(self.SLOW, osamp=3)) + guarded(task_call("gali", **self.CALL), "rerun"))
        self.assert_rerun_writes_the_galaxy(out)

    def test_under_pyraf(self):
        call = ", ".join(f"{k}={v!r}" for k, v in self.CALL.items())
        body = "".join(f"iraf.ruvoreri.{k} = {v!r}\n" for k, v in self.SLOW.items())
        body += f"""for tag in ("INT", "TERM", "KILL"):
    try:
        iraf.gali({call})
        print("DONE", tag)
    except Exception as e:
        print("CAUGHT", tag, " ".join(str(e).split()))
    print("EXISTS", tag, os.path.exists("gal.fits"))
iraf.ruvoreri.osamp = 3
iraf.gali({call})
print("DONE rerun")
"""
        out, _ = run_interrupted(self.dir, "import os\n" + body, [signal.SIGINT, signal.SIGTERM, signal.SIGKILL],
                                 self.gali_rendering, pyraf=True)
        for tag in ("INT", "TERM", "KILL"):
            self.assertIn(f"CAUGHT {tag} ", out)
            self.assertIn(f"EXISTS {tag} False", out)
        self.assert_rerun_writes_the_galaxy(out)


if __name__ == "__main__":
    unittest.main()
