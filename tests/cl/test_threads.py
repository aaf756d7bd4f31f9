"""Threads of a fit under the CL: the same fit, byte for byte, at any thread
count; the variable c2d_nthreads, set in the CL or in the host environment;
and one line for the integrals of a fit that never converge."""
import os
import unittest

from astropy.io import fits

from clrun import ClTestCase, guarded, task_call
from fixtures import START_TABLE, param_file, simple_fit_inputs

# Cards IRAF writes with the time of the run.
CLOCK_CARDS = ("DATE", "IRAF-TLM")


def outputs(tag):
    return dict(out_list=f"o{tag}a.fits,o{tag}b.fits", res_list=f"r{tag}a.fits,r{tag}b.fits",
                logfile=f"fit{tag}.log")


class Threads(ClTestCase):
    def read(self, name):
        with fits.open(self.path(name)) as hdul:
            header = [(c.keyword, c.value) for c in hdul[0].header.cards if c.keyword not in CLOCK_CARDS]
            return header, hdul[0].data.tobytes()

    def test_the_same_fit_at_one_two_and_eight_threads(self):
        # A bulge with integrated fine pixels (osamp 3) and a disk, offset.
        params = dict(simple_fit_inputs(self, nx=25, ny=25, npsf=25), osamp=3)
        body = "".join(f"set c2d_nthreads = {t}\n" + task_call("c2daxfit2d", **dict(params, **outputs(t))) + "\n"
                       for t in (1, 2, 8))
        out = self.cl(body)
        self.assertNoErrors(out)
        with open(self.path("fit1.log")) as f:
            log = f.read()
        self.assertGreater(log.count("\nE "), 100)
        for t in (2, 8):
            with open(self.path(f"fit{t}.log")) as f:
                self.assertEqual(f.read(), log, f"{t} threads")
            for kind in "or":
                for band in "ab":
                    self.assertEqual(self.read(f"{kind}{t}{band}.fits"), self.read(f"{kind}1{band}.fits"),
                                     f"{kind}{t}{band}.fits")

    def test_the_thread_count_comes_from_the_cl_or_the_host_and_a_bad_one_is_refused(self):
        params = dict(simple_fit_inputs(self, nx=15, ny=15, npsf=9), osamp=1)
        param_file(self.path("par.txt"), nfiltr=1)
        body = ""
        for tag, value in (("many", '"many"'), ("zero", "0"), ("huge", "100000")):
            body += f"set c2d_nthreads = {value}\n"
            body += guarded(task_call("c2daxfit2d", **dict(params, **outputs(tag))), tag)
        body += "set c2d_nthreads = 3\n" + guarded(task_call("c2daxfit2d", **dict(params, **outputs(3))), "three")
        out = self.cl(body)
        for tag, value in (("many", "many"), ("zero", "0"), ("huge", "100000")):
            self.assertRegex(out, f"CAUGHT {tag} c2d_nthreads .*'{value}'")
            for name in (f"o{tag}a.fits", f"r{tag}a.fits", f"fit{tag}.log"):
                self.assertFalse(self.exists(name), name)
        self.assertIn("DONE three", out)

        # The host's variable, when the CL sets none.
        saved = os.environ.get("c2d_nthreads")
        try:
            os.environ["c2d_nthreads"] = "1.5"
            out = self.cl(guarded(task_call("c2daxfit2d", **dict(params, **outputs("host"))), "host"))
            self.assertRegex(out, "CAUGHT host c2d_nthreads .*'1.5'")
            os.environ["c2d_nthreads"] = "2"
            out = self.cl(guarded(task_call("c2daxfit2d", **dict(params, **outputs(2))), "two"))
            self.assertIn("DONE two", out)
        finally:
            if saved is None:
                os.environ.pop("c2d_nthreads", None)
            else:
                os.environ["c2d_nthreads"] = saved

    def test_integrals_that_never_converge_make_one_line(self):
        # NB 10 at one fine pixel per data pixel: the integrals over the
        # pixels at the cusp do not meet their tolerance in 20 stages.
        params = dict(simple_fit_inputs(self, nx=9, ny=9, npsf=9), osamp=1)
        table = list(START_TABLE)
        table[0] = (2000.0, 2000.0, 100.0, 1.0e5, 200.0)
        table[11] = (10.0, 10.0, 10.0, 10.0, 0.0)
        param_file(self.path("par.txt"), nfiltr=1, table=table)
        out = self.cl(task_call("c2daxfit2d", **params))
        self.assertNoErrors(out)
        lines = [l for l in out.splitlines() if l.startswith("Too many steps.")]
        self.assertEqual(len(lines), 1, out)
        self.assertRegex(lines[0], r"^Too many steps\. \([1-9][0-9]* integrals\)$")


if __name__ == "__main__":
    unittest.main()
