"""The fitting task's road under the CL: task table, skip rule, refusals,
outputs and their keywords."""
import os
import re
import shutil
import unittest

import numpy as np
from astropy.io import fits

from clrun import SESSION_TASK_PID, ClTestCase, guarded, task_call, write_image
from fixtures import START_TABLE, param_file, simple_fit_inputs

KEYWORDS = ["LTOT", "BT", "RE", "E", "PHIB", "RD", "I", "C_ABS", "PHID", "DX", "DY", "DB", "NB",
            "CHISQRED", "PSFTYPE", "PSFNAME", "OSAMP", "VERSION"]


class TaskTable(ClTestCase):
    def test_question_mark_lists_the_task(self):
        out = self.cl("?\n")
        self.assertRegex(out, r"(?m)^\s+c2daxfit2d\b")


    def test_the_running_process_follows_set_and_cd(self):
        params = dict(simple_fit_inputs(self), osamp=1)
        os.mkdir(self.path("sub"))
        for name in ("b1.fits", "b2.fits", "p1.fits", "p2.fits", "par.txt"):
            shutil.copy(self.path(name), self.path(os.path.join("sub", name)))
        write_image(self.path("o1.fits"), np.zeros((21, 21)))
        # The first call starts the process (and skips); the CL then sends it
        # "set" and "chdir", and the second call must fit inside sub/.
        body = (task_call("c2daxfit2d", **params) + "\n" + 'set clpkgtest = "yes"\n' + "cd sub\n" +
                task_call("c2daxfit2d", **params) + "\n")
        out = self.cl(body)
        self.assertNoErrors(out)
        self.assertTrue(self.exists("sub/o1.fits"))
        self.assertTrue(self.exists("sub/fit.log"))
        self.assertFalse(self.exists("fit.log"))


class Outputs(ClTestCase):
    def test_a_call_writes_real_images_with_the_keyword_set(self):
        params = simple_fit_inputs(self)
        # An integer input: the model and residual are real all the same.
        data = fits.getdata(self.path("b1.fits"))
        write_image(self.path("b1.fits"), np.round(data), dtype=np.int16)
        out = self.cl(task_call("c2daxfit2d", **params))
        self.assertNoErrors(out)
        time_line = re.compile(r"^\w{3} \d\d:\d\d:\d\d \d\d-\w{3}-\d{4}$")
        lines = [l for l in out.splitlines() if l.startswith("C2DAXFIT2D") or time_line.match(l)]
        self.assertEqual(lines[0], "C2DAXFIT2D: Processing b1.fits ...")
        self.assertRegex(lines[1], time_line)  # the CL's "time"
        self.assertEqual(lines[2], "C2DAXFIT2D: Processing done.")
        self.assertRegex(lines[3], time_line)
        self.assertEqual(len(lines), 4)
        # 15-pixel PSF images give a 16-pixel core mesh, too small for osamp 3.
        self.assertEqual(out.count("Core mesh enlarged from 16 to 64 pixels"), 1, out)
        for band in (1, 2):
            with fits.open(self.path(f"o{band}.fits")) as m, fits.open(self.path(f"r{band}.fits")) as r:
                model, resid = m[0].copy(), r[0].copy()
            self.assertEqual(model.header["BITPIX"], -32)
            self.assertEqual(resid.header["BITPIX"], -32)
            keys = [k for k in model.header if k in KEYWORDS]
            self.assertEqual(keys, KEYWORDS)
            for k in KEYWORDS:
                self.assertEqual(model.header[k], resid.header[k], k)
            self.assertEqual(model.header["VERSION"], "2.1.7")
            self.assertEqual(model.header["PSFNAME"], f"p{band}.fits")
            self.assertEqual(model.header["OSAMP"], 3)
            data = fits.getdata(self.path(f"b{band}.fits")).astype(np.float32)
            np.testing.assert_array_equal(resid.data, data - model.data)

    def test_psf_entries_beyond_the_second_replace_band_2s(self):
        params = simple_fit_inputs(self)
        write_image(self.path("p3.fits"), fits.getdata(self.path("p2.fits")))
        params["psf_list"] = "p1.fits,p2.fits,p3.fits"
        out = self.cl(task_call("c2daxfit2d", **params))
        self.assertNoErrors(out)
        self.assertEqual(fits.getheader(self.path("o2.fits"))["PSFNAME"], "p3.fits")
        self.assertEqual(fits.getheader(self.path("o1.fits"))["PSFNAME"], "p1.fits")

    def test_file_and_cl_values_reach_both_bands_tables(self):
        params = simple_fit_inputs(self)
        param_file(self.path("par.txt"), nfiltr=1)
        params["bkgsig"] = 2.5
        params["osamp"] = 1
        out = self.cl(task_call("c2daxfit2d", **params))
        self.assertNoErrors(out)
        with open(self.path("fit.log")) as f:
            log = f.read().splitlines()
        self.assertEqual(log[0], "B\tmean = 10.\tsigma = 2.5")
        self.assertEqual(log[1], "B     mean = 10.       sigma = 2.5")
        # The first search record scores the file's table: values of
        # lines 2 to 12 (LTOT is rescaled), then every step.
        values = [float(v) for v in log[2].split()[5:]]
        steps = [float(v) for v in log[3].split()[1:]]
        band2 = [float(v) for v in log[4].split()[1:]]
        expect = np.array(START_TABLE, dtype=np.float32)
        np.testing.assert_array_equal(np.float32(values), expect[1:, 0])
        np.testing.assert_array_equal(np.float32(steps), expect[:, 4])
        self.assertEqual(log[4].split()[0], "F")
        # Band 2 starts as a copy of band 1: BT and DB from the file.
        self.assertEqual(np.float32(band2[1]), expect[1, 0])
        self.assertEqual(np.float32(band2[2]), expect[10, 0])

    def test_a_failure_after_the_outputs_exist_removes_them(self):
        params = dict(simple_fit_inputs(self), osamp=1)
        # imscale 0: the Gaussian PSF cannot be built. ccdgain 1e-37: the
        # CCD variance overflows, an arithmetic trap inside the search.
        body = guarded(task_call("c2daxfit2d", **dict(params, imscale=0.0, logfile="a.log")), "imscale")
        body += guarded(task_call("c2daxfit2d", **dict(params, ccdgain=1e-37, logfile="b.log")), "trap")
        body += guarded(task_call("c2daxfit2d", **dict(params, logfile="after.log", out_list="k1.fits,k2.fits",
                                                       res_list="l1.fits,l2.fits")), "after")
        out = self.cl(body)
        self.assertRegex(out, r"CAUGHT imscale \S")
        self.assertIn("CAUGHT trap floating point overflow", out)
        self.assertIn("DONE after", out)  # the next call of the session works
        self.assertEqual(out.count("Processing b1.fits"), 3, out)
        for name in ("o1.fits", "o2.fits", "r1.fits", "r2.fits"):
            self.assertFalse(self.exists(name), name)
        self.assertTrue(self.exists("k1.fits"))
        # A failed call's log keeps what it wrote: nothing before the PSFs
        # were built, the background lines before the search.
        self.assertTrue(self.exists("a.log"))
        with open(self.path("b.log")) as f:
            self.assertTrue(f.read().startswith("B\tmean = "))


class SkipRule(ClTestCase):
    def test_skipped_calls_do_nothing_and_leave_nothing(self):
        params = simple_fit_inputs(self)
        mask = np.zeros((21, 21), np.float32)
        mask[9:12, 9:12] = -2.0  # the centre (11, 11) and its eight neighbours
        write_image(self.path("m1.fits"), mask)
        write_image(self.path("o1.fits"), np.zeros((21, 21)))
        body = task_call("c2daxfit2d", **params)  # first output exists
        skip_mask = dict(params, out_list="s1.fits,s2.fits", res_list="t1.fits,t2.fits",
                         msk_list="m1.fits,none")
        body += "\n" + task_call("c2daxfit2d", **skip_mask)
        out = self.cl(body)
        self.assertNoErrors(out)
        self.assertNotIn("Processing", out)
        for name in ("o2.fits", "r1.fits", "r2.fits", "s1.fits", "s2.fits", "t1.fits", "fit.log"):
            self.assertFalse(self.exists(name), name)

    def test_band_2_excluded_centre_does_not_skip(self):
        params = simple_fit_inputs(self)
        mask = np.full((21, 21), -1.0, np.float32)
        mask[9:12, 9:12] = -2.0
        write_image(self.path("m2.fits"), mask)
        params["msk_list"] = "none,m2.fits"
        self.assertNoErrors(self.cl(task_call("c2daxfit2d", **params)))
        self.assertTrue(self.exists("o1.fits"))


class Refusals(ClTestCase):
    """Each bad input gives one error and leaves no output image or log."""

    def test_bad_inputs_are_refused_before_anything_is_created(self):
        params = simple_fit_inputs(self)
        write_image(self.path("small.fits"), np.ones((11, 21)))
        write_image(self.path("psf9.fits"), np.ones((9, 9)))
        param_file(self.path("short.txt"), table=START_TABLE[:11])
        param_file(self.path("blank.txt"), table=START_TABLE[:5], extra="\n")
        with open(self.path("blank.txt"), "a") as f:
            for line in START_TABLE[5:]:
                f.write(" ".join(map(str, line)) + "\n")
        param_file(self.path("six.txt"), table=[START_TABLE[0] + (1.0,)] + START_TABLE[1:])
        param_file(self.path("word.txt"), table=[(1.0, "abc", 0, 1, 1)] + START_TABLE[1:])
        param_file(self.path("count0.txt"), nfiltr=0)
        param_file(self.path("trailing.txt"), extra="\n\n")
        long_name = "x" * 300 + ".fits"
        cases = {
            "one_band": dict(in_list="b1.fits"),
            "three_bands": dict(in_list="b1.fits,b2.fits,b2.fits"),
            "out_short": dict(out_list="o1.fits"),
            "res_long": dict(res_list="r1.fits,r2.fits,r3.fits"),
            "msk_short": dict(msk_list="none"),
            "sig_one": dict(sig_list="b1.fits"),
            "sig_mixed": dict(sig_list="b1.fits,none"),
            "psf_one": dict(psf_list="p1.fits"),
            "psf_sizes": dict(psf_list="p1.fits,psf9.fits"),
            "size": dict(in_list="b1.fits,small.fits"),
            "mask_size": dict(msk_list="small.fits,none"),
            "nsamp": dict(nsamp=99),
            "psftype": dict(psftype="moffat"),
            "osamp": dict(osamp=0),
            "gain": dict(ccdgain=0.0),
            "par_short": dict(mdparfile="short.txt"),
            "par_blank": dict(mdparfile="blank.txt"),
            "par_six": dict(mdparfile="six.txt"),
            "par_word": dict(mdparfile="word.txt"),
            "par_count": dict(mdparfile="count0.txt"),
            "par_missing": dict(mdparfile="nosuch.txt"),
            "long_name": dict(out_list=f"{long_name},o2.fits"),
            "name_128": dict(logfile="l" * 124 + ".log"),
            "sym_list": dict(dosym=True, sym_list="y1.fits"),
        }
        body = "".join(guarded(task_call("c2daxfit2d", **dict(params, **c)), tag)
                       for tag, c in cases.items())
        body += guarded(task_call("c2daxfit2d", **dict(
            params, mdparfile="trailing.txt", out_list="ok1.fits,ok2.fits",
            res_list="okr1.fits,okr2.fits", logfile="ok.log")), "trailing")
        out = self.cl(body)
        for tag in cases:
            self.assertRegex(out, f"CAUGHT {tag} \\S", out)
        self.assertIn("DONE trailing", out)
        self.assertIn("nsamp must be at least 100", out)
        self.assertIn("Parameter file short.txt line 13", out)
        self.assertIn("Parameter file blank.txt line 7", out)
        for name in ("o1.fits", "o2.fits", "r1.fits", "r2.fits", "fit.log", "l" * 124 + ".log"):
            self.assertFalse(self.exists(name), name)
        self.assertEqual(out.count("Processing b1.fits"), 1, out)  # the trailing-lines case


class Process(ClTestCase):
    """Many calls in one CL session share one task process."""

    def test_fifty_calls_leave_no_growth_in_memory_or_open_files(self):
        params = dict(simple_fit_inputs(self, nx=15, ny=15, npsf=9), osamp=1)
        # Steps of 0: no line ever moves, every trial ties with the start, so
        # the likelihood has settled at the first burn-in test and each call
        # is short.
        still = [line[:4] + (0,) for line in START_TABLE]
        param_file(self.path("par.txt"), nfiltr=1, table=still)
        with open(self.path("probe.sh"), "w") as f:
            f.write(SESSION_TASK_PID + "\n"
                    "echo $(grep VmRSS /proc/$pid/status | tr -s ' ' | cut -d' ' -f2)"
                    " $(ls /proc/$pid/fd | wc -l) $pid >> probe.txt\n")
        body = ""
        for i in range(50):
            call = dict(params, out_list=f"o{i}a.fits,o{i}b.fits", res_list=f"r{i}a.fits,r{i}b.fits",
                        logfile=f"fit{i}.log")
            body += task_call("c2daxfit2d", **call) + "\n"
            if i in (9, 49):
                body += "!sh probe.sh\n"
        out = self.cl(body)
        self.assertNoErrors(out)
        with open(self.path("probe.txt")) as f:
            (rss10, fds10, pid10), (rss50, fds50, pid50) = [l.split() for l in f]
        self.assertEqual(pid10, pid50)
        self.assertEqual(fds10, fds50)
        # 40 more calls: no more than the allocator's slack.
        self.assertLess(int(rss50) - int(rss10), 2048, (rss10, rss50))


if __name__ == "__main__":
    unittest.main()
