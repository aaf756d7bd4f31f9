"""The fitting task's outputs under the CL: they take their names only when
complete, whatever ends a call, and no call writes over another output of
its own or over an input."""
import glob
import os
import re
import shutil
import signal
import socket
import subprocess
import unittest

import numpy as np
from astropy.io import fits

from clrun import ClTestCase, digests, guarded, run_interrupted, task_call, write_image
from fixtures import simple_fit_inputs

FINAL_NAMES = ["o1.fits", "o2.fits", "r1.fits", "r2.fits"]




class NameChecks(ClTestCase):
    """Each case gives one error before anything is created and changes no
    file; one CL session runs them all, then a call that works."""

    def test_clashing_and_overwriting_names_are_refused(self):
        params = dict(simple_fit_inputs(self), osamp=1)
        write_image(self.path("mk1.fits"), np.full((21, 21), -1.0))
        write_image(self.path("sg1.fits"), np.ones((21, 21)))
        write_image(self.path("sg2.fits"), np.ones((21, 21)))
        write_image(self.path("keep_r1.fits"), np.zeros((21, 21)))
        write_image(self.path("rep_r2.fits"), np.zeros((21, 21)))
        for name in ("keep.log", "rep.log"):
            with open(self.path(name), "w") as f:
                f.write("an older log\n")
        for name in ("dir_r.fits", "dir.log", "dir_o1.fits"):
            os.mkdir(self.path(name))
        os.symlink(".", self.path("here"))
        os.symlink("b1.fits", self.path("sl.fits"))
        os.link(self.path("b2.fits"), self.path("hl.fits"))
        # An .imh input keeps its pixels in bh.pix, beside the header here.
        self.assertNoErrors(self.cl('imcopy b1.fits bh.imh verbose-\n'))
        self.assertTrue(self.exists("bh.pix"))
        before = digests(self.dir)

        one_output = "name one output"
        an_input = "no output may replace an input"
        # With clobber and imclobber set, IRAF itself would overwrite.
        clobbering = {
            "out_twice": (dict(out_list="m.fits,m.fits"), one_output),
            "out_root": (dict(out_list="m,m.fits"), one_output),
            "out_none": (dict(out_list="none,none"), one_output),
            "res_as_model": (dict(res_list="o1.fits,r2.fits"), one_output),
            "sym_as_model": (dict(dosym=True, sym_list="o2,s2.fits"), one_output),
            "log_as_image": (dict(logfile="r2.fits"), one_output),
            "through_link": (dict(res_list="r1.fits,here/o2.fits"), one_output),
            "log_input": (dict(logfile="b1.fits"), an_input),
            "log_parfile": (dict(logfile="par.txt"), an_input),
            "res_input": (dict(res_list="b1,r2.fits"), an_input),
            "model_psf": (dict(out_list="o1.fits,p2.fits"), an_input),
            "sym_mask": (dict(dosym=True, msk_list="mk1.fits,none", sym_list="s1.fits,mk1.fits"), an_input),
            "res_sigma": (dict(sig_list="sg1.fits,sg2.fits", res_list="r1.fits,sg2"), an_input),
            "hard_link": (dict(res_list="r1.fits,hl.fits"), an_input),
            "symbolic_link": (dict(out_list="o1.fits,sl.fits"), an_input),
            "section_input": (dict(in_list="b1.fits[1:21,1:21],b2.fits", res_list="b1.fits,r2.fits"), an_input),
            "imh_header": (dict(in_list="bh.imh,b2.fits", res_list="bh,r2.fits"), an_input),
            "imh_pixels": (dict(in_list="bh.imh,b2.fits", logfile="bh.pix"), an_input),
            "out_section": (dict(out_list="o1.fits,keep_r1.fits[1:5,1:5]"), "takes no image section"),
            # IRAF's list expansion would crash on an extension of a missing file.
            "out_extension": (dict(out_list="o1.fits[1],o2.fits"), "Cannot open image (o1.fits[1])"),
            # IRAF aborts a task that cannot make a FITS file, past any handler.
            "no_directory": (dict(res_list="nodir/r1.fits,r2.fits"), "there is no directory"),
            "file_as_directory": (dict(res_list="r1.fits,b1.fits/r2.fits"), "there is no directory"),
            # A name that cannot be taken is found before the fit, not after it.
            "res_is_directory": (dict(res_list="r1.fits,dir_r.fits"), "dir_r.fits is a directory"),
            "res_root_directory": (dict(res_list="r1.fits,dir_r"), "dir_r.fits is a directory"),
            "log_is_directory": (dict(logfile="dir.log"), "dir.log is a directory"),
            # The skip rule trusts a first output only once the names pass.
            "first_is_input": (dict(out_list="./b1.fits,o2.fits"), an_input),
            "first_is_directory": (dict(out_list="dir_o1.fits,o2.fits"), "dir_o1.fits is a directory"),
        }
        existing = {
            "res_exists": (dict(res_list="keep_r1.fits,r2.fits"), "keep_r1.fits exists (set imclobber = yes"),
            "log_exists": (dict(logfile="keep.log"), "keep.log exists (set clobber = yes"),
        }
        body = 'set clobber = "yes"\nset imclobber = "yes"\n'
        body += "".join(guarded(task_call("c2daxfit2d", **dict(params, **c)), tag)
                        for tag, (c, _) in clobbering.items())
        body += 'set clobber = "no"\nset imclobber = "no"\n'
        body += "".join(guarded(task_call("c2daxfit2d", **dict(params, **c)), tag)
                        for tag, (c, _) in existing.items())
        body += 'set clobber = "yes"\nset imclobber = "yes"\n'
        body += guarded(task_call("c2daxfit2d", **dict(params, res_list="r1.fits,rep_r2.fits",
                                                       logfile="rep.log")), "replaces")
        out = self.cl(body)

        for tag, (_, message) in {**clobbering, **existing}.items():
            self.assertRegex(out, f"CAUGHT {tag} .*{re.escape(message)}", out)
        self.assertIn("DONE replaces", out)
        self.assertEqual(out.count("C2DAXFIT2D: Processing b1.fits"), 1, out)

        after = digests(self.dir)
        made = {"o1.fits", "o2.fits", "r1.fits"}
        self.assertEqual(set(after) - set(before), made)
        replaced = {"rep_r2.fits", "rep.log"}
        for name in set(before) - replaced:
            self.assertEqual(after[name], before[name], name)
        # The replaced residual is the fit's: real pixels, the fit's keywords.
        header = fits.getheader(self.path("rep_r2.fits"))
        self.assertEqual((header["BITPIX"], header["VERSION"]), (-32, "2.1.7"))
        with open(self.path("rep.log")) as f:
            self.assertTrue(f.read().startswith("B\tmean = "))


def stale_temporary(tag):
    """A temporary's name of this host (the FNV-1a hash of its name) and of a
    process that has ended: "c2dtmp_<host>_<pid>_<tag>"."""
    host = 2166136261
    for c in socket.gethostname().encode():
        host = ((host ^ c) * 16777619) % 2 ** 32
    ended = subprocess.Popen(["true"])
    ended.wait()
    return f"c2dtmp_{host:08x}_{ended.pid}_{tag}"


class Sweep(ClTestCase):
    """A call removes what killed calls left in its output directories, and
    no more: only names the package makes, and never a file the call reads."""

    def test_the_sweep_spares_inputs_and_names_it_does_not_make(self):
        params = simple_fit_inputs(self)
        data, parfile = stale_temporary("m1") + ".fits", stale_temporary("log")
        shutil.copy(self.path("b1.fits"), self.path(data))
        shutil.copy(self.path("par.txt"), self.path(parfile))
        left, foreign = stale_temporary("r2") + ".fits", stale_temporary("in") + ".fits"
        for name in (left, foreign):
            write_image(self.path(name), np.zeros((3, 3)))
        before = digests(self.dir)
        out = self.cl(guarded(task_call("c2daxfit2d", **dict(params, in_list=f"{data},b2.fits", mdparfile=parfile)),
                              "fit"))
        self.assertIn("DONE fit", out)
        self.assertFalse(self.exists(left))
        after = digests(self.dir)
        for name in (data, parfile, foreign):
            self.assertEqual(after.get(name), before[name], name)


class Interrupts(ClTestCase):
    """A fit stopped mid-sampling by SIGINT, SIGTERM or SIGKILL leaves no
    output under its name, and the rerun of the call fits the galaxy."""

    def sampling(self, pid, name, signalled):
        """Whether `pid` is a fitting process not yet signalled whose log
        (under the temporary name) holds a sampler record."""
        if name != "x_c2daxfit2d.e" or pid in signalled:
            return False
        for log in glob.glob(self.path(f"c2dtmp_*_{pid}_log")):
            with open(log) as f:
                if any(line[:1] in "AER" for line in f):
                    return True
        return False

    def test_interrupted_fits_leave_no_final_output_and_the_rerun_fits(self):
        params = dict(simple_fit_inputs(self), osamp=1)
        endless = dict(params, nsamp=10000000)
        signals = {"INT": signal.SIGINT, "TERM": signal.SIGTERM, "KILL": signal.SIGKILL}
        body = "".join(guarded(task_call("c2daxfit2d", **endless), tag) for tag in signals)
        out, signalled = run_interrupted(self.dir, body, signals.values(), self.sampling)
        # IRAF reports both interrupts as errors of the call.
        self.assertIn("CAUGHT INT interrupt", out)
        self.assertIn("CAUGHT TERM software terminate", out)
        for name in FINAL_NAMES + ["fit.log"]:
            self.assertFalse(self.exists(name), name)
        # Interrupted calls removed their temporaries; the killed one could not.
        left = glob.glob(self.path("c2dtmp_*"))
        self.assertTrue(left)
        self.assertEqual({os.path.basename(p).split("_")[2] for p in left}, {str(signalled[-1])})
        # Temporaries of a running process (this test's) and of another host
        # are not this call's to remove.
        host = os.path.basename(left[0]).split("_")[1]
        others = {f"c2dtmp_{host}_{os.getpid()}_m1.fits", f"c2dtmp_elsewhere_{signalled[-1]}_m1.fits"}
        for name in others:
            write_image(self.path(name), np.zeros((3, 3)))

        reference = dict(params, out_list="q1.fits,q2.fits", res_list="t1.fits,t2.fits",
                         logfile="reference.log")
        out = self.cl(guarded(task_call("c2daxfit2d", **params), "rerun") +
                      guarded(task_call("c2daxfit2d", **reference), "reference"))
        self.assertIn("DONE rerun", out)
        self.assertIn("DONE reference", out)
        self.assertEqual({os.path.basename(p) for p in glob.glob(self.path("c2dtmp_*"))}, others)
        for mine, theirs in (("o1", "q1"), ("o2", "q2"), ("r1", "t1"), ("r2", "t2")):
            with fits.open(self.path(f"{mine}.fits")) as a, fits.open(self.path(f"{theirs}.fits")) as b:
                np.testing.assert_array_equal(a[0].data, b[0].data)
                self.assertEqual(a[0].header["LTOT"], b[0].header["LTOT"])
        with open(self.path("fit.log")) as a, open(self.path("reference.log")) as b:
            self.assertEqual(a.read(), b.read())


if __name__ == "__main__":
    unittest.main()
