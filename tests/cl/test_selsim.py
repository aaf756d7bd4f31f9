"""The selection-function simulation zaradeva and its model task gali under
the CL and PyRAF.

A stand-in extractor (fake_sex, installed as "sex" ahead of PATH) logs its
arguments, keeps a copy of each noisy image and writes the catalogue it is
told to; the real extractor runs through the package's launcher bin/sex.
Images are written and read back with astropy.
"""
import glob
import math
import os
import re
import shutil
import unittest

import numpy as np
from astropy.io import fits

from clrun import PKG, ClTestCase, Word, digests, guarded, task_call, write_image
from fixtures import gaussian_psf, simple_fit_inputs

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLE = os.path.join(HERE, "..", "..", "example")

# One detection-table line: LTOT, PHIB, I, PHID and NB with one decimal, the
# others with two, then 1 or 0.
ONE, TWO = r"-?\d+\.\d", r"-?\d+\.\d\d"
TABLE_LINE = re.compile(
    "^" + " ".join([ONE, TWO, TWO, TWO, ONE, TWO, ONE, ONE, TWO, TWO, TWO, ONE]) + " [01]$")
COLUMNS = ["LTOT", "BT", "RE", "E", "PHIB", "RD", "I", "PHID", "DX", "DY", "DB", "NB"]


def ranges_file(path, line1, line2, line3):
    with open(path, "w") as f:
        for line in (line1, line2, line3):
            f.write(" ".join(str(v) for v in line) + "\n")


def table_rows(path):
    with open(path) as f:
        return [line.rstrip("\n") for line in f]


def uniform_ks(values, lo, hi):
    """Kolmogorov-Smirnov distance of the values from the uniform law on [lo, hi]."""
    x = np.sort((np.asarray(values, dtype=float) - lo) / (hi - lo))
    n = len(x)
    return max(np.max(np.arange(1, n + 1) / n - x), np.max(x - np.arange(n) / n))


# The KS distance that a sample of n uniform values exceeds with probability 0.001.
def ks_limit(n):
    return 1.95 / math.sqrt(n)


class SelSimCase(ClTestCase):
    """A work directory with the stand-in extractor as "sex", a template, a
    PSF image and a range file."""

    def setUp(self):
        super().setUp()
        os.mkdir(self.path("bin"))
        shutil.copy(os.path.join(HERE, "fake_sex"), self.path("bin/sex"))
        write_image(self.path("psf.fits"), gaussian_psf(15))

    def run_cl(self, body):
        return self.cl(body, path=self.path("bin"))

    def plan(self, *words):
        with open(self.path("sexplan"), "w") as f:
            f.write(" ".join(words) + "\n")

    def sex_calls(self):
        return table_rows(self.path("sexargs.log")) if self.exists("sexargs.log") else []

    @staticmethod
    def call(**params):
        base = dict(range_file="ranges.txt", tmpl_image="sky.fits", out_file="det.txt", in_psf="psf.fits",
                    sexroot="cfg", ngal=5, seed=-7, egain=1.0, osamp=1, psftype="delta", loggen=False)
        base.update(params)
        return task_call("zaradeva", **base)


class Trials(SelSimCase):
    def test_five_trials_through_gali_and_the_extractor(self):
        # An integral template, so that noise plus template is exact in reals.
        sky = 5.0 + (np.arange(31 * 31).reshape(31, 31) % 7)
        write_image(self.path("sky.fits"), sky)
        ranges_file(self.path("ranges.txt"), [100, 1000, -0.2, 1.2, 1, 3],
                    [0, 0.5, 1, 4, -20, 100, 1, 4], [30.123, 60.456, 0.1234, -0.2345, 10.5678])
        self.plan("1 0 1 0 1", "1 0 1 0 1")
        again = self.call(psftype="user", osamp=3, out_file="det2.txt")
        out = self.run_cl(self.call(psftype="user", osamp=3) + "\n" + again + "\n")
        # The task and gali print nothing.
        self.assertEqual(out.strip(), "END-OF-SCRIPT")

        rows = table_rows(self.path("det.txt"))
        self.assertEqual(len(rows), 5)
        for row in rows:
            self.assertRegex(row, TABLE_LINE)
        self.assertEqual([row.split()[-1] for row in rows], ["1", "0", "1", "0", "1"])
        # The same seed, ranges and template give the same table and images.
        self.assertEqual(table_rows(self.path("det2.txt")), rows)

        # The extractor's arguments; the galaxy image has ".fits" added.
        argv = ("sky.fits_galim.fits -c cfg.sex -CATALOG_NAME cfg.cat -CATALOG_TYPE ASCII "
                "-PARAMETERS_NAME cfg.param -VERBOSE_TYPE QUIET")
        self.assertEqual(self.sex_calls(), [argv] * 10)
        # Catalogue and galaxy image are deleted by each trial.
        self.assertFalse(self.exists("cfg.cat"))
        self.assertFalse(self.exists("sky.fits_galim.fits"))

        for k, row in enumerate(rows):
            values = [float(v) for v in row.split()[:12]]
            with fits.open(self.path(f"copy_{k}.fits")) as hdul:
                header, noisy = hdul[0].header, hdul[0].data
            np.testing.assert_array_equal(fits.getdata(self.path(f"copy_{k + 5}.fits")), noisy)
            # gali got the drawn values as the table rounds them, and the
            # fixed ones as the range file gives them.
            for name, value in zip(COLUMNS, values):
                if name in ("PHIB", "PHID", "DX", "DY", "DB"):
                    continue
                self.assertEqual(np.float32(header[name]), np.float32(value), (k, name))
            for name, value in (("PHIB", 30.123), ("PHID", 60.456), ("DX", 0.1234), ("DY", -0.2345),
                                ("DB", 10.5678), ("C_ABS", 1.0)):
                self.assertEqual(np.float32(header[name]), np.float32(value), (k, name))
            self.assertTrue(0.0 <= values[1] <= 1.0 and 0.0 <= values[6] <= 85.0)
            # Counts (egain 1) on the template.
            counts = noisy - sky
            np.testing.assert_array_equal(counts, np.round(counts))
            self.assertGreaterEqual(counts.min(), 0.0)

    def test_noise_is_poisson_in_electrons_and_the_template_is_added(self):
        n = 41
        write_image(self.path("zero.fits"), np.zeros((n, n)))
        template = np.random.default_rng(3).integers(0, 100, (n, n)).astype(np.float32)
        write_image(self.path("tmpl.fits"), template)
        # A flat model: no light (no bulge drawn), sky 40 counts, 2 electrons
        # per count, so out = Poisson(80) / 2 with mean 40 and variance 20.
        ranges_file(self.path("ranges.txt"), [0, 0, 0, 0, 2, 2], [0, 0, 3, 3, 30, 30, 2, 2], [0, 0, 0, 0, 40])
        body = (self.call(tmpl_image="zero", ngal=1, egain=2.0, seed=-3) + "\n" +
                self.call(tmpl_image="tmpl", ngal=1, egain=2.0, seed=-5, out_file="det2.txt") + "\n")
        self.assertNoErrors(self.run_cl(body))
        for copy, sky in (("copy_0.fits", 0.0), ("copy_1.fits", template)):
            noise = fits.getdata(self.path(copy)).astype(float) - sky
            np.testing.assert_array_equal(2 * noise, np.round(2 * noise))
            self.assertLess(abs(noise.mean() - 40.0), 4 * math.sqrt(20.0 / noise.size), copy)
            self.assertLess(abs(noise.var(ddof=1) - 20.0), 4 * 20.0 * math.sqrt(2.0 / (noise.size - 1)), copy)

    def test_four_hundred_draws_follow_the_ranges_laws(self):
        write_image(self.path("sky.fits"), np.zeros((5, 5)))
        # LTOT in [100, 10^4] uniform in log10; BT beyond [0, 1] and I from
        # -30 to 90 degrees, so both clamps bite.
        ranges_file(self.path("ranges.txt"), [100, 10000, -0.5, 1.5, 1, 10],
                    [0, 0.5, 1, 10, -30, 90, 1, 4], [0, 0, 0, 0, 10])
        self.assertNoErrors(self.run_cl(self.call(ngal=400, loggen=True, seed=-11) + "\n"))
        table = np.array([[float(v) for v in row.split()] for row in table_rows(self.path("det.txt"))])
        self.assertEqual(table.shape, (400, 13))
        ltot, bt, incl = table[:, 0], table[:, 1], table[:, 6]

        self.assertTrue(np.all((ltot >= 100.0) & (ltot <= 10000.0)))
        self.assertLess(uniform_ks(np.log10(ltot), 2.0, 4.0), ks_limit(400))

        # A quarter of the BT draws fall below 0 and a quarter above 1.
        self.assertTrue(np.all((bt >= 0.0) & (bt <= 1.0)))
        for edge in (0.0, 1.0):
            self.assertLess(abs(np.sum(bt == edge) - 100), 4 * math.sqrt(400 * 0.25 * 0.75), edge)

        # sin I is uniform in [sin -30, sin 90] = [-0.5, 1]: a third of the
        # draws are negative and clamp to 0; the rest are uniform in sin I,
        # not in I.
        self.assertTrue(np.all((incl >= 0.0) & (incl <= 85.0)))
        self.assertLess(abs(np.sum(incl == 0.0) - 400 / 3), 4 * math.sqrt(400 / 3 * 2 / 3))
        tilted = incl[incl > 0.0]
        self.assertLess(uniform_ks(np.sin(np.radians(tilted)), 0.0, 1.0), ks_limit(len(tilted)))
        self.assertGreater(uniform_ks(tilted, 0.0, 90.0), ks_limit(len(tilted)))


class Failures(SelSimCase):
    def test_refusals_come_before_the_table_and_no_value_runs_a_command(self):
        write_image(self.path("sky.fits"), np.zeros((9, 9)))
        for name in ("sky2.fits", "sky3.fits", "1.50.fits"):
            shutil.copy(self.path("sky.fits"), self.path(name))
        write_image(self.path("kept_galim.fits"), np.ones((9, 9)))
        shutil.copy(self.path("sky.fits"), self.path("kept.fits"))
        ranges_file(self.path("ranges.txt"), [100, 1000, 0, 1, 1, 3], [0, 0.5, 1, 4, 0, 80, 1, 4], [0, 0, 0, 0, 0])
        with open(self.path("short.txt"), "w") as f:
            f.write("100 1000 0 1 1 3\n0 0.5 1 4 0 80 1\n0 0 0 0 0\n")
        with open(self.path("two_lines.txt"), "w") as f:
            f.write("100 1000 0 1 1 3\n0 0.5 1 4 0 80 1 4\n")
        ranges_file(self.path("zero_bound.txt"), [0, 1000, 0, 1, 1, 3], [0, 0.5, 1, 4, 0, 80, 1, 4],
                    [0, 0, 0, 0, 0])
        with open(self.path("exists.txt"), "w") as f:
            f.write("kept\n")
        ranges_file(self.path("indef.txt"), [100, 1000, 0, 1, 1, 3], [0, 0.5, 1, 4, 0, 80, 1, 4],
                    [0, 0, "INDEF", 0, 0])
        nan_sky = np.zeros((9, 9))
        nan_sky[4, 2] = np.nan
        write_image(self.path("skynan.fits"), nan_sky)
        write_image(self.path("skycube.fits"), np.zeros((2, 9, 9)))
        fits.PrimaryHDU().writeto(self.path("skyempty.fits"))

        # (case, parameters, what the error names); none may create its table.
        refused = [
            ("table exists", dict(out_file="exists.txt"), "exists.txt"),
            ("command in template", dict(tmpl_image="a;!touch pwned"), "tmpl_image"),
            ("comma in template", dict(tmpl_image="sky,sky2"), "tmpl_image"),
            ("blank in template", dict(tmpl_image="sky fits"), "tmpl_image"),
            ("command in sexroot", dict(sexroot="x;touch pwned;x"), "sexroot"),
            ("substitution in sexroot", dict(sexroot="x$(touch pwned)"), "sexroot"),
            ("option as sexroot", dict(sexroot="-x"), "sexroot"),
            ("quote in psftype", dict(psftype='g"; !touch pwned; x="'), "psftype"),
            ("backslash in in_psf", dict(in_psf="psf.fits\\\\"), "in_psf"),
            ("gain zero", dict(egain=0.0), "egain"),
            ("gain negative", dict(egain=-2.0), "egain must be positive, not -2."),
            ("gain INDEF", dict(egain=Word("INDEF")), "egain is INDEF"),
            ("c_abs INDEF", dict(c_abs=Word("INDEF")), "c_abs is INDEF"),
            ("seeing INDEF", dict(seeing=Word("INDEF"), psftype="gaussian"), "seeing is INDEF"),
            ("imscale beyond the reals", dict(imscale=Word("1e39"), psftype="gaussian"),
             "imscale is beyond the range of reals"),
            ("INDEF range", dict(range_file="indef.txt"), "line 3 holds a number that is INDEF"),
            ("template NaN", dict(tmpl_image="skynan"), "tmpl_image skynan has 1 pixels that are not finite reals"),
            ("template cube", dict(tmpl_image="skycube"), "tmpl_image skycube is 9 by 9 by 2 pixels"),
            ("template empty", dict(tmpl_image="skyempty"), "tmpl_image skyempty is"),
            ("no psf", dict(in_psf="nopsf.fits"), "nopsf.fits"),
            ("short line", dict(range_file="short.txt"), "line 2 holds fewer than 8 numbers"),
            ("missing line", dict(range_file="two_lines.txt"), "line 3 is missing"),
            ("log of zero", dict(range_file="zero_bound.txt", loggen=True), "bounds of LTOT must be positive"),
            ("galaxy left", dict(tmpl_image="kept"), "kept_galim"),
            ("long sexroot", dict(sexroot="x" * 124), "sexroot name longer than 127 characters"),
        ]
        # A table naming a file the run reads, makes or deletes, whatever
        # "clobber" says: the run would delete it or replace an input.
        named = [
            ("table is the catalogue", "cfg.cat", "names the input cfg.cat (sexroot)"),
            ("table is the configuration", "cfg.sex", "names the input cfg.sex (sexroot)"),
            ("table is the parameter file", "cfg.param", "names the input cfg.param (sexroot)"),
            ("table is the galaxy image", "sky.fits_galim.fits", "names the input sky.fits_galim.fits (galaxy image)"),
            ("table is the template", "sky.fits", "names the input sky.fits (tmpl_image)"),
            ("table is the range file", "ranges.txt", "names the input ranges.txt (range_file)"),
            ("table is the psf", "psf.fits", "names the input psf.fits (in_psf)"),
        ]
        body = ""
        for k, (case, params, _) in enumerate(refused):
            params.setdefault("out_file", f"t{k}.txt")
            body += guarded(self.call(**params), case.replace(" ", "_"))
        body += "set clobber = yes\n"
        for case, table, _ in named:
            body += guarded(self.call(out_file=table), case.replace(" ", "_"))
        body += "set clobber = no\n"
        # The sentences above as the CL hands them to the task.
        body += "print ('g\"; !touch pwned; x=\"')\nprint (\"psf.fits\\\\\")\n"
        # A trial whose gali fails (its error shown first) ends the task.
        body += guarded(self.call(psftype="moffat", out_file="nogali.txt"), "gali_fails")
        body += 'print ("SEX-RAN ", access ("sexargs.log"))\n'
        # A name the CL would read as a number reaches gali whole.
        body += guarded(self.call(tmpl_image="1.50", ngal=1, out_file="number.txt"), "number")
        # An extractor that writes no catalogue ends the task, whose table
        # keeps its earlier lines; so does a failing one, whose stale
        # catalogue must not pass for a detection.
        self.plan("1", "1 none", "fail")
        body += guarded(self.call(tmpl_image="sky2", ngal=2, out_file="nocat.txt"), "no_catalogue")
        body += 'print ("99 1.0", > "cfg.cat")\n'
        body += guarded(self.call(tmpl_image="sky3", ngal=2, out_file="stale.txt"), "stale")
        before = digests(self.dir)
        out = self.run_cl(body)

        for k, (case, _, names) in enumerate(refused):
            tag = case.replace(" ", "_")
            self.assertRegex(out, rf"CAUGHT {tag} .*{re.escape(names)}", case)
            if case != "table exists":
                self.assertFalse(self.exists(f"t{k}.txt"), case)
        for case, _, says in named:
            self.assertRegex(out, rf"CAUGHT {case.replace(' ', '_')} out_file .*{re.escape(says)}", case)
        after = digests(self.dir)
        for name, digest in before.items():
            self.assertEqual(after[name], digest, name)
        # A failed trial removes its galaxy image, which would block the next run.
        self.assertEqual(glob.glob(self.path("*_galim*")), [self.path("kept_galim.fits")])
        self.assertIn('g"; !touch pwned; x="\npsf.fits\\\n', out)
        self.assertRegex(out, r"psftype must be gaussian.*\n(.*\n)*.*CAUGHT gali_fails galaxy image sky\.fits_galim "
                              r"is missing after running gali")
        self.assertEqual(table_rows(self.path("nogali.txt")), [])
        self.assertIn("SEX-RAN no", out)
        self.assertFalse(self.exists("pwned"))
        self.assertEqual(table_rows(self.path("exists.txt")), ["kept"])
        self.assertEqual(fits.getdata(self.path("kept_galim.fits")).sum(), 81.0)

        self.assertIn("DONE number", out)
        self.assertEqual(len(table_rows(self.path("number.txt"))), 1)
        self.assertRegex(out, r"CAUGHT no_catalogue catalogue cfg\.cat is missing after running sex")
        self.assertEqual(len(table_rows(self.path("nocat.txt"))), 1)
        self.assertRegex(out, r"CAUGHT stale catalogue cfg\.cat is missing after running sex")
        self.assertEqual(table_rows(self.path("stale.txt")), [])


class GaliModel(ClTestCase):
    def test_gali_reproduces_the_model_images_of_a_fit(self):
        params = dict(simple_fit_inputs(self), osamp=2, seeing=1.6, imscale=0.8)
        self.assertNoErrors(self.cl(task_call("c2daxfit2d", **params) + "\n"))
        # The fit's keywords and PSF settings through the pset; "imtype" imh
        # does not change gali's FITS output, named with ".fits" added
        # unless the name ends in ".fits" or ".fit".
        body = 'set imtype = "imh"\n'
        for band, out in ((1, "g1"), (2, "g2.fit")):
            h = fits.getheader(self.path(f"o{band}.fits"))
            for key, param in (("PSFTYPE", "psftype"), ("PSFNAME", "in_psf")):
                body += f'ruvoreri.{param} = "{h[key]}"\n'
            for key in ("PHIB", "PHID", "C_ABS", "DX", "DY", "DB"):
                body += f"ruvoreri.{key.lower()} = {h[key]!r}\n"
            body += f"ruvoreri.osamp = {h['OSAMP']}\nruvoreri.seeing = 1.6\nruvoreri.imscale = 0.8\n"
            body += f"ruvoreri.verbose = {'yes' if band == 2 else 'no'}\n"
            drawn = {p: h[k] for p, k in (("lt", "LTOT"), ("bt", "BT"), ("re", "RE"), ("e", "E"), ("rd", "RD"),
                                          ("i", "I"), ("nb", "NB"))}
            body += task_call("gali", in_im=f"b{band}.fits", out_im=out, **drawn) + "\n"
        # Refusals: an existing output, an unknown PSF type, no oversampling.
        body += guarded(task_call("gali", in_im="b1.fits", out_im="g1"), "exists")
        body += 'ruvoreri.psftype = "moffat"\n' + guarded(task_call("gali", in_im="b1.fits", out_im="g3"), "type")
        body += 'ruvoreri.psftype = "delta"\nruvoreri.osamp = 0\n'
        body += guarded(task_call("gali", in_im="b1.fits", out_im="g4"), "osamp")
        out = self.cl(body)
        # Only the second call asked for its line (and the engine's warnings).
        self.assertRegex(out, r"(?m)^GALI: g2\.fit written$")
        self.assertNotIn("g1.fits written", out)
        self.assertRegex(out, r"CAUGHT exists out_im g1\.fits already exists")
        self.assertRegex(out, r"CAUGHT type psftype must be")
        self.assertRegex(out, r"CAUGHT osamp ruvoreri\.osamp must be at least 1")
        self.assertFalse(self.exists("g3.fits") or self.exists("g4.fits"))

        for model, rendered in (("o1.fits", "g1.fits"), ("o2.fits", "g2.fit")):
            with fits.open(self.path(rendered)) as hdul:
                self.assertEqual(hdul[0].header["BITPIX"], -32)
                np.testing.assert_allclose(hdul[0].data, fits.getdata(self.path(model)), rtol=1e-5, atol=1e-4)
                for key in COLUMNS + ["C_ABS"]:
                    self.assertEqual(hdul[0].header[key], fits.getheader(self.path(model))[key], key)


class RealExtractor(SelSimCase):
    def test_the_launcher_runs_the_extractor_on_the_shipped_configuration(self):
        rng = np.random.default_rng(5)
        write_image(self.path("sky.fits"), rng.normal(100.0, 10.0, (41, 41)))
        write_image(self.path("zero.fits"), np.zeros((41, 41)))
        ranges_file(self.path("bright.txt"), [1e5, 1e5, 0.4, 0.4, 2, 2], [0.2, 0.2, 3, 3, 30, 30, 2, 2],
                    [0, 30, 0, 0, 0])
        ranges_file(self.path("faint.txt"), [0.1, 0.1, 0.4, 0.4, 2, 2], [0.2, 0.2, 3, 3, 30, 30, 2, 2],
                    [0, 30, 0, 0, 0])
        root = os.path.join(self.dir, "selsim")
        for ext in (".sex", ".param"):
            shutil.copy(os.path.join(EXAMPLE, "selsim" + ext), root + ext)
        body = (self.call(range_file="bright.txt", ngal=1, psftype="gaussian", osamp=3, sexroot="selsim",
                          seeing=2.0, out_file="bright_det.txt") + "\n" +
                self.call(range_file="faint.txt", tmpl_image="zero", ngal=1, psftype="gaussian", osamp=3,
                          sexroot="selsim", seeing=2.0, out_file="faint_det.txt") + "\n")
        out = self.cl(body, path=os.path.join(os.path.abspath(PKG), "bin"))
        self.assertNoErrors(out)
        self.assertEqual(table_rows(self.path("bright_det.txt"))[0][-1], "1")
        self.assertEqual(table_rows(self.path("faint_det.txt"))[0][-1], "0")


class UnderPyraf(SelSimCase):
    def test_pyraf_runs_every_command_and_draws_what_the_cl_draws(self):
        write_image(self.path("sky.fits"), np.zeros((15, 15)))
        ranges_file(self.path("ranges.txt"), [100, 1000, 0, 1, 1, 3], [0, 0.5, 1, 4, 0, 80, 1, 4], [10, 20, 0, 0, 5])
        self.assertNoErrors(self.run_cl(self.call(ngal=3, out_file="cl.txt") + "\n"))
        out = self.pyraf(
            'iraf.zaradeva(range_file="ranges.txt", tmpl_image="sky.fits", out_file="pyraf.txt", '
            'in_psf="psf.fits", sexroot="cfg", ngal=3, seed=-7, egain=1.0, osamp=1, psftype="delta")\n',
            path=self.path("bin"))
        self.assertNoErrors(out)
        self.assertEqual(table_rows(self.path("pyraf.txt")), table_rows(self.path("cl.txt")))
        self.assertEqual(len(self.sex_calls()), 6)
        self.assertFalse(self.exists("cfg.cat") or self.exists("sky.fits_galim.fits"))


if __name__ == "__main__":
    unittest.main()
