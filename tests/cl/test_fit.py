"""Whole fits under the CL, on galaxies rendered by tests/cl/galaxy.py (code
that shares nothing with the engine)."""
import math
import os
import re
import shutil
import subprocess
import unittest

import numpy as np
from astropy.io import fits

from clrun import ERROR_LINE, PKG, TIMEOUT, ClTestCase, task_call, write_image
from galaxy import convolve, galaxy, observe, psf_image

NAMES = ["LTOT", "BT", "RE", "E", "PHIB", "RD", "I", "PHID", "DX", "DY", "DB", "NB"]
SEEING = 2.0  # FWHM in data pixels
OSAMP = 3  # a PSF image has OSAMP pixels per data pixel
NSAMP = 1000
ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "../..")
BURNIN_CAP = 50  # burn-in tests


def true_band(ltot, bt, sky):
    return dict(LTOT=ltot, BT=bt, RE=2.5, E=0.25, PHIB=60.0, RD=4.0, I=50.0, PHID=60.0,
                DX=0.3, DY=-0.2, DB=sky, NB=1.5)


# Band 2's sky is never sampled (it keeps the search's best value): both bands
# share the sky, which the parameter file gives (as a background estimate would).
BANDS = [true_band(20000.0, 0.35, 20.0), true_band(30000.0, 0.5, 20.0)]

# Search ranges: (value, centre, low, high, step) around, not at, the truth.
START = [
    (18000, 18000, 1000, 1e6, 4000), (0.4, 0.4, 0.0, 1.0, 0.2), (2.0, 2.0, 0.5, 8.0, 1.0),
    (0.2, 0.2, 0.0, 0.7, 0.2), (55, 55, 0, 180, 20), (3.5, 3.5, 1.0, 12.0, 1.0),
    (45, 45, 0, 80, 10), (55, 55, 0, 180, 20), (0, 0, -1.5, 1.5, 0.5), (0, 0, -1.5, 1.5, 0.5),
    (20, 20, 10, 40, 0), (1.5, 1.5, 0.5, 5.0, 0.5),
]


def write_inputs(case, n=41, gain=4.0, bkgsig=5.0, seed=11):
    rng = np.random.default_rng(seed)
    for k, band in enumerate(BANDS, start=1):
        params = {key.lower(): v for key, v in band.items() if key != "DB"}
        model = convolve(galaxy(n, n, ltot=params["ltot"], bt=params["bt"], re=params["re"],
                                e=params["e"], phib=params["phib"], rd=params["rd"],
                                incl=params["i"], phid=params["phid"], dx=params["dx"],
                                dy=params["dy"], nb=params["nb"]), SEEING)
        write_image(case.path(f"g{k}.fits"), observe(model, band["DB"], gain, bkgsig, rng))
        write_image(case.path(f"psf{k}.fits"), psf_image(31, SEEING * OSAMP))
    with open(case.path("gal.par"), "w") as f:
        f.write("12\n" + "".join(" ".join(map(str, line)) + "\n" for line in START))
    return dict(in_list="g1.fits,g2.fits", out_list="m1.fits,m2.fits", res_list="r1.fits,r2.fits",
                logfile="gal.log", psf_list="psf1.fits,psf2.fits", psftype="user",
                mdparfile="gal.par", msk_list="none,none", sig_list="", osamp=OSAMP, nsamp=NSAMP,
                ccdgain=gain, bkgsig=bkgsig, metseed=-5, initparam=False, dosym=False, c_abs=1.0)


def read_log(path):
    with open(path) as f:
        return f.read().splitlines()


def records(log):
    """The log's records of the chain, from "I" on: (letter, line 1 fields, line 2 fields)."""
    first = next(k for k, line in enumerate(log) if line.startswith("I "))
    end = next(k for k, line in enumerate(log) if line.startswith("C "))
    return [(log[k].split()[0], log[k].split()[1:], log[k + 1].split()[1:]) for k in range(first, end, 3)]


def burnin_tests(recs):
    """Replays the burn-in tests from the "I" and "A" records, which hold every
    likelihood a test reads: per test, the drift of the mean of the last 10
    likelihoods, its bound (3 RMS jumps), BT's latest step and the largest
    size of the 20 likelihoods the drift compares."""
    start = float(recs[0][1][2])
    before, ring, current, sumsq, tests = [start] * 10, [start] * 10, start, 0.0, []
    for n, (letter, fields, steps) in enumerate((r for r in recs[1:] if r[0] == "A"), start=1):
        like = float(fields[2])
        sumsq += (like - current) ** 2
        ring[(n - 1) % 10], current = like, like
        if n % 100 == 0:
            tests.append((abs(sum(ring) - sum(before)) / 10, 3 * math.sqrt(sumsq / 99), float(steps[1]),
                          max(map(abs, ring + before))))
            before, sumsq = list(ring), 0.0
    return tests


class BurninCase(unittest.TestCase):
    def assertEndedByTheLikelihoodTest(self, log):
        """Burn-in ended at the first test whose drift kept within its bound,
        before the cap, whatever BT's step: every "A" record precedes the
        "E" records, and the replayed tests fail until the last passes."""
        recs = records(log)
        tests = burnin_tests(recs)
        letters = [letter for letter, _, _ in recs[1:]]
        self.assertEqual(letters.count("A"), 100 * len(tests))
        self.assertNotIn("A", letters[letters.index("E"):])
        self.assertLess(len(tests), BURNIN_CAP, tests)
        # The log's seven digits and the sampler's real sums of ten
        # likelihoods each leave the replayed drift a few millionths of the
        # likelihoods' size off.
        for drift, bound, _, size in tests[:-1]:
            self.assertGreater(drift, bound - 4e-6 * size, tests)
        drift, bound, _, size = tests[-1]
        self.assertLessEqual(drift, bound + 4e-6 * size, tests)
        return recs, tests


class RecoversAGalaxy(ClTestCase, BurninCase):
    def test_fit_recovers_the_truth_and_repeats_from_its_seed(self):
        params = write_inputs(self)
        again = dict(params, out_list="n1.fits,n2.fits", res_list="q1.fits,q2.fits",
                     logfile="again.log")
        out = self.cl(task_call("c2daxfit2d", **params) + "\n" + task_call("c2daxfit2d", **again))
        self.assertNoErrors(out)
        log = read_log(self.path("gal.log"))
        self.assertEqual(log, read_log(self.path("again.log")))

        letters = [line.split()[0] for line in log]
        n_f, n_e, n_a, n_r = (letters.count(c) for c in "FEAR")
        self.assertEqual(n_f, 3 * 12)  # three lines per search evaluation
        self.assertEqual(n_e, 3 * NSAMP)
        self.assertGreaterEqual(n_a, 3 * 100)
        trials = (n_e + n_a + n_r) // 3
        self.assertEqual(letters.index("C"), 2 + 3 * (12 + 1 + trials))
        self.assertEqual(letters.count("C"), 14)
        self.assertEqual(letters.count("P"), 15)
        self.assertEqual(letters.count("CHI"), 2)

        # IRAF's forms: "%g" of an integer counter is "0.", "%0.5e" keeps five
        # significant digits with a bare exponent ("1.0000E0").
        self.assertTrue(log[2].startswith("F 0. 0. "), log[2])
        self.assertRegex(log[3 * 12 + 2], r"^I 0\. 1\. ")
        for line in (l for l in log if l.startswith("C ")):
            self.assertRegex(line, r"^C( -?\d\.\d{4}E-?\d+){14}$")

        # Burn-in ended by the likelihood test, and every stored state lies
        # near the chain's best.
        recs, tests = self.assertEndedByTheLikelihoodTest(log)
        likes = [float(fields[2]) for _, fields, _ in recs]
        stored = [float(fields[2]) for letter, fields, _ in recs if letter == "E"]
        self.assertGreater(min(stored), max(likes) - 100.0, tests)

        summary = [list(map(float, line.split()[1:])) for line in log if line.startswith("P ")]
        band_rows = [summary[:12], summary[:12]]
        for r, line in zip((0, 1, 10), summary[12:]):
            band_rows[1][r] = line
        for k, rows in enumerate(band_rows, start=1):
            header = fits.getheader(self.path(f"m{k}.fits"))
            truth = BANDS[k - 1]
            for name, (median, lo, hi) in zip(NAMES, rows):
                self.assertAlmostEqual(header[name], median, delta=abs(median) * 1e-6 + 1e-6,
                                       msg=f"band {k} {name}")
                self.assertTrue(lo <= truth[name] <= hi,
                                f"band {k} {name}: {truth[name]} outside [{lo}, {hi}]")


class BundledExampleBurnin(BurninCase):
    # run.sh's own seed and two more. Under the BT-step clause all three
    # ended burn-in at the first test, drifting by 18,000 to 21,000 against
    # bounds of 1,700 to 2,600.
    SEEDS = (-7, -1, -3)

    def test_the_example_leaves_burn_in_by_the_likelihood_test_for_several_seeds(self):
        procs = {seed: subprocess.Popen([os.path.join(ROOT, "example/run.sh"), os.path.abspath(PKG), str(seed)],
                                        env=dict(os.environ, USER="ci"), stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                        errors="replace")
                 for seed in self.SEEDS}
        for seed, proc in procs.items():
            with self.subTest(metseed=seed):
                out = proc.communicate(timeout=TIMEOUT)[0]
                work = re.search(r"^Example fit in (\S+):", out, re.M)
                self.assertIsNotNone(work, out)
                self.addCleanup(shutil.rmtree, work.group(1), ignore_errors=True)
                self.assertEqual(proc.returncode, 0, out)
                self.assertIsNone(ERROR_LINE.search(out), out)
                self.assertNotIn("burn-in ended at its cap", out)
                self.assertEndedByTheLikelihoodTest(read_log(os.path.join(work.group(1), "gal.log")))


if __name__ == "__main__":
    unittest.main()
