"""The companion tasks under the CL and PyRAF: dude (sky statistics and
histogram), gchisqred (re-checked reduced chi-square), vadevuv and vevevez
(mask preparation), on FITS images written and read back with astropy."""
import os
import re

import numpy as np
from astropy.io import fits

import skyoracle
from clrun import ClTestCase, Word, digests, guarded, task_call, write_image

NUMBER = r"(-?[0-9.]+(?:E-?[0-9]+)?)"
STATS_LINE = re.compile(rf"^(\S+): nbkg = {NUMBER} mean = {NUMBER} med = {NUMBER} mode = {NUMBER} "
                        rf"sigma = {NUMBER}$", re.M)


def extremes_line(values, clipped=True):
    """dude's line of extremes as IRAF's %g prints them (7 digits, a dot)."""
    label = "" if clipped else " (no clipping)"
    v = [iraf_g(x) for x in values]
    return (f"Minimum pixel value{label} = {v[0]} at ({v[1]},{v[2]})\t"
            f"Maximum pixel value{label} = {v[3]} at ({v[4]},{v[5]})")


def iraf_g(x):
    """IRAF's %g of a whole number or a short decimal: "10.", "-2.5"."""
    text = f"{float(x):.7g}"
    return text if "." in text or "e" in text else text + "."


def read_file(path):
    with open(path) as f:
        return f.read()


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def write_strip(case):
    """strip.fits: 199 zeros, -10 at column 51 and +10 at column 121 (mean 0,
    sigma 1); m201.fits: its mask, all sky."""
    strip = np.zeros((1, 201))
    strip[0, 50], strip[0, 120] = -10.0, 10.0
    write_image(case.path("strip.fits"), strip)
    write_image(case.path("m201.fits"), np.zeros((1, 201)))


STRIP_HISTOGRAM = "-7.5 1.\n-2.5 0.\n2.5 199.\n7.5 1.\n"
NOT_FINITE = "pixels that are not finite reals (NaN, infinite or beyond the reals)"
ONE_FRAME = "pixels: the task takes one 2-D frame"
NOT_AN_INPUT = "no output may replace an input of the call"


def table(calls):
    """CL lines that run each call of `calls` (tag -> call) after a line
    "CASE <tag>", printing CAUGHT <tag> <message> or DONE <tag>."""
    return "".join(f'print ("CASE {tag}")\n' + guarded(call, tag) for tag, call in calls.items())


def case_outputs(out):
    """What each case of a table printed, by tag."""
    return dict(re.findall(r"(?ms)^CASE (\S+)\n(.*?)(?=^CASE |\Z)", out))


def pixel_file_lines(images):
    """CL lines that print "<image>\t<its header's pixel file>" for each of `images`."""
    return "".join(f'hselect {image} "$I,i_pixfile" yes\n' for image in images)


def imh_copies(names):
    """CL lines that turn each FITS image <name>.fits of `names` into an
    image in two files, <name>.imh, its pixel file where "imdir" says."""
    return "".join(f"imcopy {name}.fits {name}.imh verbose-\nimdelete {name}.fits verify-\n" for name in names)


class CompanionCase(ClTestCase):
    """Refusal tables: every file of the working directory before a call
    and after it."""

    def assertNoTemporaries(self):
        """No file of the working directory, or below it, carries a
        temporary's name (IRAF's protection links "..<name>" included)."""
        left = [name for _, _, files in os.walk(self.dir) for name in files if "c2dtmp_" in name]
        self.assertEqual(left, [])

    def snapshot(self):
        """The md5 of every file the tests wrote or the tasks made."""
        return digests(self.dir)

    def assertOnlyChanged(self, before, changed):
        """No file but those of `changed` is new or changed since `before`."""
        now = self.snapshot()
        self.assertEqual(sorted(now), sorted(set(before) | set(changed)))
        self.assertEqual({n: d for n, d in now.items() if n not in changed},
                         {n: d for n, d in before.items() if n not in changed})

    def assertRefused(self, out, refusals):
        """Each case of `refusals` (tag -> message) ended in one error with that message."""
        for tag, message in refusals.items():
            self.assertIn(f"CAUGHT {tag} {message}\a\n", out)


class SkyStatistics(CompanionCase):
    def test_report_lines_histogram_and_refusals(self):
        write_strip(self)
        write_image(self.path("flat.fits"), np.zeros((1, 60)))
        write_image(self.path("m60.fits"), np.zeros((1, 60)))
        for n in (50, 51):
            write_image(self.path(f"s{n}.fits"), np.arange(n).reshape(1, n))
            write_image(self.path(f"m{n}.fits"), np.zeros((1, n)))
        write_image(self.path("none.fits"), -np.ones((1, 60)))
        # 51 values of 0.3: a flat sky of mean 0.3 and sigma 0 (single-precision
        # sums gave a mean above 0.3, and the clipping then kept none).
        write_image(self.path("f03.fits"), np.full((1, 51), 0.3))
        with open(self.path("old.txt"), "w") as f:
            f.write("kept\n")
        strip_call = dict(in_image="strip.fits", msk_image="m201.fits", dohist=True)
        body = (
            'print ("CASE strip")\n' + task_call("dude", **strip_call, ohist="h.txt", bsize=8) + "\n" +
            guarded(task_call("dude", **strip_call, ohist="old.txt", bsize=8), "exists") +
            guarded(task_call("dude", **strip_call, ohist="h0.txt", bsize=0), "bsize0") +
            guarded(task_call("dude", **strip_call, ohist="hn.txt", bsize=-1), "bsizeneg") +
            guarded(task_call("dude", in_image="flat.fits", msk_image="m60.fits", dohist=True,
                              ohist="hf.txt", bsize=1), "flat") +
            # "dohist" as a query parameter: its prompt shows when it is read,
            # before the statistics (a histogram that could not be written is
            # refused before anything is measured).
            'dude.dohist.p_mode = "q"\n' +
            'print ("CASE 50")\n' + task_call("dude", in_image="s50.fits", msk_image="m50.fits") + "\n" +
            'print ("CASE 51")\n' + task_call("dude", in_image="s51.fits", msk_image="m51.fits") + "\n" +
            'print ("\\nCASE clipped")\n' + task_call("dude", in_image="f03.fits", msk_image="m51.fits") + "\n" +
            'print ("\\nCASE none")\n' + task_call("dude", in_image="none.fits", msk_image="none.fits") + "\n" +
            'print ("CASE end")\n')
        out = self.cl(body)
        cases = dict(re.findall(r"(?ms)^CASE (\S+)\n(.*?)(?=^CASE |\Z)", out))
        self.assertEqual(cases["strip"].splitlines()[:3], [
            extremes_line([-10, 51, 1, 10, 121, 1], clipped=False),
            "strip.fits: nbkg = 201. mean = 0. med = 0. mode = 0. sigma = 1.",
            extremes_line([-10, 51, 1, 10, 121, 1])])
        self.assertEqual(read_file(self.path("h.txt")), STRIP_HISTOGRAM)
        self.assertIn("CAUGHT exists ohist old.txt exists (set clobber = yes to replace it)", out)
        self.assertEqual(read_file(self.path("old.txt")), "kept\n")
        self.assertIn("CAUGHT bsize0 bsize 0. times the sky sigma 1. gives no positive bin width", out)
        self.assertIn("CAUGHT bsizeneg bsize -1. times", out)
        # All values 0: sigma 0, after the three report lines.
        self.assertIn("flat.fits: nbkg = 60. mean = 0. med = 0. mode = 0. sigma = 0.", out)
        self.assertIn("CAUGHT flat bsize 1. times the sky sigma 0. gives", out)
        for name in ("h0.txt", "hn.txt", "hf.txt"):
            self.assertFalse(self.exists(name), name)
        prompt = "Write a histogram of the sky values? (no): "
        self.assertEqual(cases["50"].splitlines(), [
            prompt + extremes_line([0, 1, 1, 49, 50, 1], clipped=False),
            "There are 50 or less valid background pixel in image ..."])
        self.assertIn("s51.fits: nbkg = 51. mean = 25. med = 25. mode = 25. sigma = 14.86607", cases["51"])
        self.assertTrue(cases["51"].startswith(prompt), cases["51"])
        self.assertEqual(cases["clipped"].strip().splitlines()[1:3], [
            "f03.fits: nbkg = 51. mean = 0.3 med = 0.3 mode = 0.3 sigma = 0.",
            "Minimum pixel value = 0.3 at (1.,1.)\tMaximum pixel value = 0.3 at (1.,1.)"])
        # No candidate at all, right after a run that had some: start values
        # at (0, 0), then the gate message.
        self.assertEqual(cases["none"].strip().splitlines(), [
            prompt + "Minimum pixel value (no clipping) = 1.000000E20 at (0.,0.)\t"
            "Maximum pixel value (no clipping) = -1.000000E20 at (0.,0.)",
            "There are 50 or less valid background pixel in image ..."])

    def test_gaussian_sky_against_a_double_precision_oracle(self):
        rng = np.random.default_rng(7)
        image = rng.normal(100.0, 5.0, (150, 150)).astype(np.float32)
        mask = np.zeros((150, 150), np.float32)
        mask[60:90, 50:100] = -1       # the galaxy
        mask[10:20, 120:135] = 7       # another object
        mask[130:140, 5:15] = -2       # excluded: still sky for the box test
        image[40, 30] = 400.0          # cosmic rays: clipped
        image[100, 140] = -300.0
        write_image(self.path("sky.fits"), image)
        write_image(self.path("skym.fits"), mask)
        out = self.cl(task_call("dude", in_image="sky.fits", msk_image="skym.fits", dohist=True,
                                ohist="sky.txt", bsize=0.5))
        self.assertNoErrors(out)
        truth = skyoracle.statistics(image, mask)
        name, nbkg, mean, med, mode, sigma = STATS_LINE.search(out).groups()
        self.assertEqual(name, "sky.fits")
        self.assertEqual(int(float(nbkg)), truth["nbkg"])
        self.assertLess(truth["nbkg"], truth["nbkg_candidates"])  # the cosmic rays went
        for got, want in ((mean, "mean"), (med, "med"), (mode, "mode")):
            self.assertAlmostEqual(float(got), truth[want], delta=2e-4 * truth["sigma"], msg=want)
        # The sums of squares are single-precision reals of about n * 100^2:
        # rounding leaves sigma 1.3e-3 low here (a float32 replay of the same
        # sums gives the printed value to the last digit).
        self.assertAlmostEqual(float(sigma), truth["sigma"], delta=3e-3 * truth["sigma"])
        report = [l for l in out.splitlines() if l.startswith("Minimum")]
        for line, key in zip(report, ("candidates", "kept")):
            got = [float(v) for v in re.findall(NUMBER, line)]
            want = truth[key]
            self.assertEqual(got[1:3] + got[4:6], [want[1], want[2], want[4], want[5]], key)
            self.assertAlmostEqual(got[0], want[0], delta=1e-4)
            self.assertAlmostEqual(got[3], want[3], delta=1e-4)
        hist = np.loadtxt(self.path("sky.txt"))
        kept = truth["kept_values"]
        nhist = int(np.floor((kept.max() - kept.min()) / (0.5 * float(sigma)) + 0.5)) + 1
        self.assertEqual(len(hist), nhist)
        self.assertEqual(hist[:, 1].sum(), truth["nbkg"])
        width = (kept.max() - kept.min()) / nhist
        np.testing.assert_allclose(np.diff(hist[:, 0]), width, rtol=1e-4)
        self.assertAlmostEqual(hist[0, 0], kept.min() + width / 2, delta=1e-4)


    def test_bad_calls_are_refused_before_anything_is_written(self):
        rng = np.random.default_rng(4)
        write_image(self.path("sky.fits"), rng.normal(100.0, 5.0, (60, 60)))
        write_image(self.path("m.fits"), np.zeros((60, 60)))
        mask = np.zeros((60, 60))
        mask[3, 4] = np.nan
        write_image(self.path("mnan.fits"), mask)
        write_image(self.path("cube.fits"), rng.normal(100.0, 5.0, (2, 60, 60)))
        with open(self.path("old.txt"), "w") as f:
            f.write("kept\n")
        os.mkdir(self.path("hdir.txt"))
        before = self.snapshot()
        call = dict(in_image="sky.fits", msk_image="m.fits", dohist=True, ohist="h.txt", bsize=1.0)
        early = {  # refused before the statistics
            "exists": (dict(call, ohist="old.txt"), "ohist old.txt exists (set clobber = yes to replace it)"),
            "noname": (dict(call, ohist=""), "ohist names no histogram file: give one, or set dohist = no"),
            "directory": (dict(call, ohist="hdir.txt"), "ohist hdir.txt is a directory: an output takes the name of a file"),
            "indef": (dict(call, bsize=Word("INDEF")), "bsize is INDEF: give a number"),
            "cube": (dict(call, in_image="cube.fits"), f"in_image cube.fits is 60 by 60 by 2 {ONE_FRAME}"),
            "masknan": (dict(call, msk_image="mnan.fits"), f"msk_image mnan.fits has 1 {NOT_FINITE}"),
            # With clobber = yes an input is still never replaced.
            "image": (dict(call, ohist="sky.fits"), f"ohist sky.fits names the input sky.fits (in_image): {NOT_AN_INPUT}"),
            "mask": (dict(call, ohist="./m.fits"), f"ohist ./m.fits names the input m.fits (msk_image): {NOT_AN_INPUT}"),
        }
        calls = {tag: task_call("dude", **params) for tag, (params, _) in early.items()}
        calls["bins"] = task_call("dude", **dict(call, bsize=1e-9))
        body = table({tag: calls[tag] for tag in ("exists", "noname", "indef", "cube", "masknan", "bins")})
        body += "set clobber = yes\n" + table({tag: calls[tag] for tag in ("image", "mask", "directory")})
        body += table({"replaced": task_call("dude", **dict(call, ohist="old.txt"))})
        out = self.cl(body)
        self.assertRefused(out, {tag: message for tag, (_, message) in early.items()})
        cases = case_outputs(out)
        for tag in early:
            self.assertNotIn("nbkg", cases[tag], tag)
        # The bin count is known once sigma is: after the statistics, before the file.
        self.assertIn("sky.fits: nbkg = ", cases["bins"])
        self.assertRegex(cases["bins"], r"CAUGHT bins bsize 1\.000000E-9 times the sky sigma \S+ gives more than "
                                        r"1000000 bins: give a larger bsize")
        # clobber = yes replaces a file that is no input.
        self.assertIn("DONE replaced", out)
        self.assertOnlyChanged(before, {"old.txt"})
        self.assertEqual(np.loadtxt(self.path("old.txt"))[:, 1].sum(), float(cases["replaced"].split("nbkg = ")[1].split()[0]))

    def test_pixels_that_are_not_finite_reals_are_left_out(self):
        # NaN, infinite and beyond-real pixels give the statistics and the
        # histogram of the same image with those pixels excluded (-2) in
        # the mask; one inside the galaxy changes nothing.
        image = np.random.default_rng(5).normal(100.0, 5.0, (60, 60))
        mask = np.zeros((60, 60))
        mask[20:30, 20:30] = -1
        sky_bad, galaxy_bad = [(5, 5), (40, 12), (50, 50)], (24, 25)
        dirty, clean_mask = image.copy(), mask.copy()
        for (y, x), value in zip(sky_bad, (np.nan, np.inf, -1e300)):
            dirty[y, x] = value
            clean_mask[y, x] = -2
        dirty[galaxy_bad] = np.nan
        write_image(self.path("dirty.fits"), dirty, dtype=np.float64)
        write_image(self.path("clean.fits"), image)
        write_image(self.path("m.fits"), mask)
        write_image(self.path("mc.fits"), clean_mask)
        call = dict(dohist=True, bsize=0.5)
        out = self.cl(table({
            "dirty": task_call("dude", in_image="dirty.fits", msk_image="m.fits", ohist="hd.txt", **call),
            "clean": task_call("dude", in_image="clean.fits", msk_image="mc.fits", ohist="hc.txt", **call)}))
        cases = case_outputs(out)
        self.assertIn("DUDE: 4 pixels of dirty.fits are not finite reals: left out of the statistics\n", cases["dirty"])
        report = lambda tag: [line for line in cases[tag].splitlines() if "pixel value" in line or "nbkg" in line]
        self.assertEqual([line.replace("dirty.fits", "clean.fits") for line in report("dirty")], report("clean"))
        self.assertEqual(len(report("clean")), 3)
        self.assertEqual(read_file(self.path("hd.txt")), read_file(self.path("hc.txt")))


class ChiSquareRecheck(CompanionCase):
    N = 41

    def write_fit(self, root, residual, mask, model=None, sigma=None, db=100.0, header=None, with_db=True):
        """The images of a finished fit: root_r, root_m, root_o (with DB), root_sg."""
        hdr = fits.Header(header or {})
        fits.writeto(self.path(f"{root}_r.fits"), residual.astype(np.float32), hdr, overwrite=True)
        write_image(self.path(f"{root}_m.fits"), mask)
        model_header = fits.Header({"DB": db} if with_db else {})
        model = np.full(residual.shape, db) if model is None else model
        fits.writeto(self.path(f"{root}_o.fits"), model.astype(np.float32), model_header, overwrite=True)
        if sigma is not None:
            write_image(self.path(f"{root}_sg.fits"), np.full(residual.shape, sigma))

    def noise(self, seed):
        return np.random.default_rng(seed).normal(0.0, 2.0, (self.N, self.N)).astype(np.float32)

    def galaxy_mask(self):
        mask = np.zeros((self.N, self.N), np.float32)
        mask[17:24, 17:24] = -1
        return mask

    def chisqred(self, root):
        with fits.open(self.path(f"{root}_r.fits")) as f:
            return [v for k, v in f[0].header.items() if k == "CHISQRED"]

    def test_ccd_model_sigma_images_and_several_roots(self):
        r = self.noise(1)
        self.write_fit("a", r, self.galaxy_mask(), sigma=2.5)
        self.write_fit("b", self.noise(2), self.galaxy_mask())
        # g: no sky pixel at all, and the fit's own CHISQRED.
        self.write_fit("g", self.noise(3), -np.ones((self.N, self.N)), header={"CHISQRED": 7.5})
        # o: object 3 around a centre of 3.5; 3.5 elsewhere does not count.
        o_mask = np.zeros((self.N, self.N), np.float32)
        o_mask[19:22, 19:22] = 3.0
        o_mask[20, 20] = 3.5
        o_mask[2, 30:33] = 3.5
        self.write_fit("o", self.noise(4), o_mask, sigma=2.0)
        # x: the centre and its neighbours all excluded: -1 and 0 count, 5 and -2 do not.
        x_mask = self.galaxy_mask()
        x_mask[19:22, 19:22] = -2
        x_mask[2:5, 30:33] = 5
        self.write_fit("x", self.noise(5), x_mask, sigma=2.0)
        mask_bytes, g_bytes = read_bytes(self.path("a_m.fits")), read_bytes(self.path("g_r.fits"))
        out = self.cl("\n".join([
            task_call("gchisqred", imlist="a", ccdgain=2.5),
            'print ("CASE sigma")',
            task_call("gchisqred", imlist="a", use_sigma=True),
            'print ("CASE roots")',
            task_call("gchisqred", imlist="g,b", ccdgain=1.0),
            task_call("gchisqred", imlist="o,x", use_sigma=True)]) + "\n")
        self.assertNoErrors(out)
        first = out.split("CASE sigma")[0]
        sigma = float(STATS_LINE.search(first).group(6))
        counted = r.astype(np.float64) ** 2 / np.float64(np.float32(sigma)) ** 2
        got = float(re.search(r"\nInput image = a_r  Reduced chi2 = (\S+)  nu = 1681\.\n", first).group(1))
        self.assertAlmostEqual(got, counted.mean(), delta=1e-4 * counted.mean())
        self.assertTrue(first.startswith("Computing background parameters ...\n"
                                         "Minimum pixel value (no clipping) = "), first)
        self.assertIn("a_r: nbkg = ", first)
        self.assertRegex(first, r"(?m)^Minimum pixel value = \S+ at \(\S+\)      Maximum pixel value = ")
        # Updated in place by the sigma-image run; the mask file is untouched.
        [value] = self.chisqred("a")
        self.assertAlmostEqual(value, (r.astype(np.float64) ** 2 / 6.25).mean(), delta=1e-5 * value)
        self.assertEqual(read_bytes(self.path("a_m.fits")), mask_bytes)
        # A failed gate with the CCD noise model: g keeps its own value, b follows.
        roots = out.split("CASE roots")[1]
        self.assertIn("There are 50 or less valid background pixel in image ...\n"
                      "g_r: no sky noise measured, CHISQRED not written\n", roots)
        self.assertEqual(read_bytes(self.path("g_r.fits")), g_bytes)
        self.assertEqual(len(self.chisqred("b")), 1)
        self.assertNotIn("Input image = g_r", roots)
        n_o = int(np.sum(o_mask == 0) + np.sum(o_mask == 3.0))
        n_x = int(np.sum(x_mask == 0) + np.sum(x_mask == -1))
        self.assertRegex(roots, rf"Input image = o_r  Reduced chi2 = \S+  nu = {n_o}\.\n")
        self.assertRegex(roots, rf"Input image = x_r  Reduced chi2 = \S+  nu = {n_x}\.\n")

    def test_refusals(self):
        self.write_fit("c", self.noise(6), self.galaxy_mask())
        self.write_fit("d", self.noise(7), self.galaxy_mask(), with_db=False)
        self.write_fit("e", self.noise(8), np.full((self.N, self.N), -2.0), sigma=2.0)
        v_model = np.full((self.N, self.N), 100.0)
        v_model[2, 3] = -900.0  # pixel (4, 3): variance -1000 + sigma^2
        self.write_fit("v", self.noise(9), self.galaxy_mask(), model=v_model)
        before = {n: read_bytes(self.path(n)) for n in ("d_r.fits", "e_r.fits", "v_r.fits")}
        out = self.cl(
            guarded(task_call("gchisqred", imlist="nosuch", ccdgain=0.0), "gain") +
            guarded(task_call("gchisqred", imlist="c,d"), "nodb") +
            guarded(task_call("gchisqred", imlist="e", use_sigma=True), "nopixel") +
            guarded(task_call("gchisqred", imlist="v"), "variance") +
            guarded(task_call("gchisqred", imlist="r" * 126), "long"))
        self.assertIn("CAUGHT gain ccdgain must be positive for the CCD noise model, got 0", out)
        self.assertRegex(out, r"CAUGHT nodb .*DB")
        self.assertEqual(len(self.chisqred("c")), 1)
        self.assertIn("CAUGHT nopixel e_r: no pixel counts in the chi-square", out)
        self.assertEqual(self.chisqred("e"), [])
        self.assertRegex(out, r"CAUGHT variance v_r: pixel \(4,3\) has the variance -9\d\d\.\d*, not positive")
        self.assertEqual(self.chisqred("v"), [])
        self.assertIn("CAUGHT long imlist name longer than 127 characters: " + "r" * 40 + "...", out)
        for name, content in before.items():
            self.assertEqual(read_bytes(self.path(name)), content, name)


    def test_bad_calls_are_refused_before_any_residual_is_updated(self):
        self.write_fit("a", self.noise(10), self.galaxy_mask())
        self.write_fit("b", self.noise(11), self.galaxy_mask(), model=np.full((self.N, self.N), 100.0), db=1e39)
        nan_mask = self.galaxy_mask()
        nan_mask[2, 3] = np.nan
        self.write_fit("n", self.noise(12), nan_mask)
        self.write_fit("q", self.noise(13), self.galaxy_mask())
        fits.writeto(self.path("q_r.fits"), np.stack([self.noise(13)] * 2), overwrite=True)
        before = self.snapshot()
        refusals = {
            "gain": (dict(imlist="a", ccdgain=Word("INDEF")), "ccdgain is INDEF: give a number"),
            "list": (dict(imlist="a,@nosuch.lst"), "imlist: there is no list file nosuch.lst (@nosuch.lst)"),
            "masknan": (dict(imlist="n"), f"mask image n_m has 1 {NOT_FINITE}"),
            "cube": (dict(imlist="q"), f"residual image q_r is 41 by 41 by 2 {ONE_FRAME}"),
            "db": (dict(imlist="b"), "model image b_o: DB = 9.99999999999999E+38 is beyond the range of reals"),
        }
        out = self.cl(table({tag: task_call("gchisqred", **params) for tag, (params, _) in refusals.items()}) +
                      table({"after": task_call("gchisqred", imlist="a", ccdgain=1.0)}))
        self.assertRefused(out, {tag: message for tag, (_, message) in refusals.items()})
        self.assertIn("DONE after", out)
        self.assertOnlyChanged(before, {"a_r.fits"})
        self.assertEqual(len(self.chisqred("a")), 1)

    def test_residual_images_in_two_files_keep_pixel_files_of_their_own(self):
        # Root a's images are in two files (.imh), root f's the same fit in
        # FITS. The updated a_r takes a pixel file named for it, as IRAF
        # names one (a_r.pix taken: a_raa.pix), never a temporary's, so
        # deleting temporaries leaves it whole.
        residual = self.noise(15)
        for root in ("a", "f"):
            self.write_fit(root, residual, self.galaxy_mask())
        out = self.cl(imh_copies(["a_r", "a_m", "a_o"]) + task_call("gchisqred", imlist="a,f", ccdgain=2.5) + "\n" +
                      pixel_file_lines(["a_r.imh"]) + "delete c2dtmp* verify-\nimcopy a_r.imh back_r.fits verbose-\n")
        self.assertNoErrors(out)
        result = lambda root: re.search(rf"Input image = {root}_r  Reduced chi2 = (\S+  nu = \S+)\n", out).group(1)
        self.assertEqual(result("a"), result("f"))
        self.assertIn("a_r.imh\tHDR$a_raa.pix\n", out)
        self.assertEqual(sorted(n for n in os.listdir(self.dir) if n.endswith(".pix")),
                         ["a_m.pix", "a_o.pix", "a_raa.pix"])
        self.assertNoTemporaries()
        np.testing.assert_array_equal(fits.getdata(self.path("back_r.fits")), residual)
        self.assertEqual(self.chisqred("back"), self.chisqred("f"))

    def test_pixels_that_are_not_finite_reals_are_left_out(self):
        # Each fit with NaN or infinite residual, model or sigma pixels gives
        # the chi-square of the same fit with those pixels excluded (-2) in
        # its mask; none of them is in the galaxy's centre.
        residual = self.noise(14)
        sky_bad, galaxy_bad = [(3, 4), (35, 10)], (19, 20)
        dirty = residual.copy()
        for pixel, value in zip(sky_bad + [galaxy_bad], (np.nan, np.inf, np.nan)):
            dirty[pixel] = value
        model = np.full(residual.shape, 100.0)
        model[22, 18] = np.nan
        sigma = np.full(residual.shape, 2.0)
        sigma[18, 22] = -np.inf

        def excluded(noise_bad):
            mask = self.galaxy_mask()
            for pixel in sky_bad + [galaxy_bad, noise_bad]:
                mask[pixel] = -2
            return mask

        self.write_fit("n", dirty, self.galaxy_mask(), model=model)
        self.write_fit("k", residual, excluded((22, 18)))
        self.write_fit("s", dirty, self.galaxy_mask(), sigma=sigma)
        self.write_fit("t", residual, excluded((18, 22)), sigma=2.0)
        out = self.cl(task_call("gchisqred", imlist="n,k", ccdgain=2.0) + "\n" +
                      task_call("gchisqred", imlist="s,t", use_sigma=True) + "\n")
        self.assertIn("GCHISQRED: 3 pixels of n_r are not finite reals: left out of the sky statistics and the "
                      "chi-square\nGCHISQRED: 1 pixels of n_o are not finite reals: left out of the chi-square\n", out)
        self.assertIn("GCHISQRED: 1 pixels of s_sg are not finite reals: left out of the chi-square\n", out)
        result = lambda root: re.search(rf"Input image = {root}_r  Reduced chi2 = (\S+  nu = \S+)\n", out).group(1)
        stats = lambda root: re.search(rf"{root}_r: (nbkg = .*)\n", out).group(1)
        for dirty_root, clean_root in (("n", "k"), ("s", "t")):
            self.assertEqual(result(dirty_root), result(clean_root))
            self.assertEqual(stats(dirty_root), stats(clean_root))
            self.assertEqual(self.chisqred(dirty_root), self.chisqred(clean_root))


class MaskTasks(CompanionCase):
    def test_vadevuv_combines_data_quality_images(self):
        # Pixel p of the 6 x 5 frame is flagged by the images whose bit is set in p % 8.
        codes = np.arange(30).reshape(5, 6) % 8
        fits.writeto(self.path("tmpl.fits"), np.arange(30, dtype=np.int16).reshape(5, 6),
                     fits.Header({"GAIN": 2.5}))
        for k in range(3):
            flagged = (codes >> k) & 1
            write_image(self.path(f"dq{k}.fits"), flagged * (k + 1.5))
        big = np.zeros((7, 8))
        big[:5, :6] = codes == 7
        big[6, 7] = 1.0  # beyond the frame: not read
        write_image(self.path("big.fits"), big)
        write_image(self.path("small.fits"), np.ones((4, 4)))
        calls = [
            ("three", "dq0.fits,dq1.fits,dq2.fits"),
            ("one", "dq1.fits"),
            ("larger", "big.fits,dq0.fits"),
        ]
        body = "".join(guarded(task_call("vadevuv", in_image="tmpl.fits", dqfc_image=f"{tag}.fits",
                                         imlist=imlist), tag) for tag, imlist in calls)
        body += guarded(task_call("vadevuv", in_image="tmpl.fits", dqfc_image="empty.fits", imlist=""), "empty")
        body += guarded(task_call("vadevuv", in_image="tmpl.fits", dqfc_image="smaller.fits",
                                  imlist="dq0.fits,small.fits"), "smaller")
        out = self.cl(body)
        expected = {"three": codes == 7, "one": (codes >> 1) & 1 == 1, "larger": codes == 7}
        for tag, flagged in expected.items():
            self.assertIn(f"DONE {tag}", out)
            with fits.open(self.path(f"{tag}.fits")) as f:
                self.assertEqual(f[0].header["BITPIX"], -32)
                self.assertEqual(f[0].header["GAIN"], 2.5)
                np.testing.assert_array_equal(f[0].data, np.where(flagged, -2.0, 0.0), tag)
        self.assertIn("CAUGHT empty imlist names no data-quality image", out)
        self.assertIn("CAUGHT smaller small.fits is 4 by 4 pixels, smaller than 6 by 5", out)
        self.assertFalse(self.exists("empty.fits"))
        self.assertFalse(self.exists("smaller.fits"))

    def test_vadevuv_refusals_leave_no_output_and_replace_no_input(self):
        write_image(self.path("tmpl.fits"), np.ones((5, 6)))
        write_image(self.path("dq1.fits"), np.ones((5, 6)))
        write_image(self.path("dq2.fits"), np.eye(5, 6))
        write_image(self.path("old.fits"), np.full((5, 6), 7.0))
        fits.PrimaryHDU().writeto(self.path("empty.fits"))
        write_image(self.path("cube.fits"), np.ones((2, 5, 6)))
        nan = np.ones((5, 6))
        nan[1, 2], nan[3, 4] = np.nan, np.inf
        write_image(self.path("dqnan.fits"), nan)
        before = self.snapshot()
        call = dict(in_image="tmpl.fits", dqfc_image="bad.fits", imlist="dq1.fits,dq2.fits")
        refusals = {
            "exists": (dict(call, dqfc_image="old.fits"), "dqfc_image old.fits exists (set imclobber = yes to replace it)"),
            "list": (dict(call, imlist="dq1.fits,@dqq.lst"), "imlist: there is no list file dqq.lst (@dqq.lst)"),
            "empty": (dict(call, in_image="empty.fits"), f"in_image empty.fits is 0 {ONE_FRAME}"),
            "cube": (dict(call, in_image="cube.fits"), f"in_image cube.fits is 6 by 5 by 2 {ONE_FRAME}"),
            "dqcube": (dict(call, imlist="dq1.fits,cube.fits"), f"data-quality image cube.fits is 6 by 5 by 2 {ONE_FRAME}"),
            "dqnan": (dict(call, imlist="dqnan.fits"), f"data-quality image dqnan.fits has 2 {NOT_FINITE}"),
            # With imclobber = yes an input is still never replaced.
            "template": (dict(call, dqfc_image="tmpl.fits"),
                         f"dqfc_image tmpl.fits names the input tmpl.fits (in_image): {NOT_AN_INPUT}"),
            "listed": (dict(call, dqfc_image="./dq2"), f"dqfc_image ./dq2 names the input dq2.fits (imlist): {NOT_AN_INPUT}"),
        }
        calls = {tag: task_call("vadevuv", **params) for tag, (params, _) in refusals.items()}
        tags = list(refusals)
        out = self.cl(table({tag: calls[tag] for tag in tags[:6]}) + "set imclobber = yes\n" +
                      table({tag: calls[tag] for tag in tags[6:]}) +
                      table({"replaced": task_call("vadevuv", **dict(call, dqfc_image="old.fits"))}))
        self.assertRefused(out, {tag: message for tag, (_, message) in refusals.items()})
        self.assertIn("DONE replaced", out)
        self.assertOnlyChanged(before, {"old.fits"})
        np.testing.assert_array_equal(fits.getdata(self.path("old.fits")), -2.0 * np.eye(5, 6))

    def test_vevevez_stamps_bad_pixels_in_place(self):
        seg = np.array([[0, -1, 7, -2], [3, 3, 0, 0], [-1, 0, 5, 5]], np.float32)
        bad = np.array([[0, 1, 1, 0], [2, 1, 0, 0], [0, 0, 0, 1]], np.float32)
        write_image(self.path("seg.fits"), seg)
        write_image(self.path("seg0.fits"), seg)
        write_image(self.path("bad.fits"), bad)
        write_image(self.path("useg.fits"), np.abs(seg), dtype=np.uint16)
        write_image(self.path("bseg.fits"), np.abs(seg), dtype=np.uint8)
        write_image(self.path("small.fits"), bad[:2, :3])
        before = {n: read_bytes(self.path(n)) for n in ("useg.fits", "bseg.fits")}
        run = lambda tag, image, flag, badim="bad.fits": guarded(
            task_call("vevevez", seg_image=image, bad_image=badim, badflag=flag), tag)
        out = self.cl(run("once", "seg.fits", 1) + run("twice", "seg.fits", 1) + run("zero", "seg0.fits", 0) +
                      run("ushort", "useg.fits", 1) + run("ubyte", "bseg.fits", 1) +
                      run("smaller", "seg0.fits", 2, "small.fits"))
        for tag in ("once", "twice", "zero"):
            self.assertIn(f"DONE {tag}", out)
        np.testing.assert_array_equal(fits.getdata(self.path("seg.fits")), np.where(bad == 1, -2, seg))
        np.testing.assert_array_equal(fits.getdata(self.path("seg0.fits")), np.where(bad == 0, -2, seg))
        self.assertIn("CAUGHT ushort seg_image useg.fits holds unsigned integers, which cannot hold -2", out)
        # IRAF reads 8-bit FITS as short integers and cannot write them back
        # ("File write error"): refused before the update.
        self.assertIn("CAUGHT ubyte seg_image bseg.fits holds 8-bit integers (FITS BITPIX 8), which IRAF cannot "
                      "write back: copy it to 16-bit integers with imcopy first", out)
        for name in ("useg.fits", "bseg.fits"):
            self.assertEqual(read_bytes(self.path(name)), before[name], name)
        # The bad-pixel image fails before the write section is taken.
        self.assertIn("CAUGHT smaller small.fits is 3 by 2 pixels, smaller than 4 by 3", out)
        np.testing.assert_array_equal(fits.getdata(self.path("seg0.fits")), np.where(bad == 0, -2, seg))


    def test_vevevez_gives_images_in_two_files_pixel_files_of_their_own(self):
        # Images in two files, their pixel files where each setting of
        # "imdir" puts them: beside the header (unset, as in these sessions,
        # or "HDR$"), below it, and in a directory of their own, shared by
        # two images of one root. The updated pixel file is named for the
        # image as IRAF names one, the root and the first free suffix (the
        # image's own file, and in the shared directory the other image's,
        # are taken), never a temporary's: deleting temporaries leaves every
        # image whole, and no pixel file is left unused.
        seg = np.array([[0, -1, 7, -2], [3, 3, 0, 0], [-1, 0, 5, 5]], np.int16)
        bad = np.array([[0, 1, 1, 0], [2, 1, 0, 0], [0, 0, 0, 1]], np.float32)
        write_image(self.path("seg.fits"), seg, dtype=np.int16)
        write_image(self.path("bad.fits"), bad)
        os.mkdir(self.path("sub"))
        os.mkdir(self.path("pixdir"))
        pixdir = self.path("pixdir/")
        settings = {"": ["flat"], "HDR$": ["hdr"], "HDR$pixels/": ["below"], pixdir: ["shared", "sub/shared"]}
        body = ""
        for imdir, names in settings.items():
            body += f'set imdir = "{imdir}"\n' if imdir else ""
            body += "".join(f"imcopy seg.fits {name}.imh verbose-\n" for name in names)
            body += "".join(guarded(task_call("vevevez", seg_image=f"{name}.imh", bad_image="bad.fits", badflag=1), name)
                            for name in names)
        images = [name for names in settings.values() for name in names]
        body += pixel_file_lines(f"{name}.imh" for name in images)
        body += "".join(f"delete {directory}c2dtmp* verify-\n" for directory in ("", "pixels/", pixdir))
        body += "".join(f"imcopy {name}.imh {name}_back.fits verbose-\n" for name in images)
        out = self.cl(body)
        self.assertNoErrors(out)
        pixel_files = dict(re.findall(r"(?m)^(\S+)\.imh\t(\S+)$", out))
        self.assertEqual({name: pixel_files[name] for name in ("flat", "hdr", "below")},
                         {"flat": "HDR$flataa.pix", "hdr": "HDR$hdraa.pix", "below": "HDR$pixels/belowaa.pix"})
        # IRAF names a pixel file elsewhere by its host and path: node!/dir/file.
        self.assertTrue(pixel_files["shared"].endswith("!" + pixdir + "sharedab.pix"), pixel_files)
        self.assertTrue(pixel_files["sub/shared"].endswith("!" + pixdir + "shared.pix"), pixel_files)
        found = {directory: sorted(n for n in os.listdir(self.path(directory)) if n.endswith(".pix"))
                 for directory in (".", "pixels", "pixdir")}
        self.assertEqual(found, {".": ["flataa.pix", "hdraa.pix"], "pixels": ["belowaa.pix"],
                                 "pixdir": ["shared.pix", "sharedab.pix"]})
        self.assertNoTemporaries()
        for name in images:
            np.testing.assert_array_equal(fits.getdata(self.path(f"{name}_back.fits")), np.where(bad == 1, -2, seg), name)

    def test_vevevez_refusals_leave_the_segmentation_image_as_it_was(self):
        seg = np.array([[0, -1, 7, -2], [3, 3, 0, 0], [-1, 0, 5, 5]], np.float32)
        bad = np.array([[0, 1, 1, 0], [2, 1, 0, 0], [0, 0, 0, 1]], np.float32)
        write_image(self.path("seg.fits"), seg)
        write_image(self.path("bad.fits"), bad)
        for name, (y, x, value) in {"segnan": (1, 2, np.nan), "segbig": (0, 0, 1e300)}.items():
            pixels = seg.astype(np.float64)
            pixels[y, x] = value
            write_image(self.path(f"{name}.fits"), pixels, dtype=np.float64)
        badinf = bad.copy()
        badinf[2, 3] = np.inf
        write_image(self.path("badinf.fits"), badinf)
        write_image(self.path("cube.fits"), np.stack([seg, seg]))
        for name, scaling in {"bscale": {"BSCALE": 2.0}, "bzero": {"BZERO": 100.0}}.items():
            hdu = fits.PrimaryHDU(np.abs(seg).astype(np.int16))
            hdu.header.update(scaling)
            hdu.writeto(self.path(f"{name}.fits"))
        # 8-bit integers in the first extension, 16-bit in the second: the
        # stored form is that of the extension named.
        fits.HDUList([fits.PrimaryHDU(), fits.ImageHDU(np.abs(seg).astype(np.uint8)),
                      fits.ImageHDU(seg.astype(np.int16))]).writeto(self.path("mef.fits"))
        before = self.snapshot()
        cannot = "which IRAF cannot write back: copy it to"
        refusals = {
            "indef": ("seg.fits", "bad.fits", Word("INDEF"), "badflag is INDEF: give a number"),
            "segnan": ("segnan.fits", "bad.fits", 1, f"seg_image segnan.fits has 1 {NOT_FINITE}"),
            "segbig": ("segbig.fits", "bad.fits", 1, f"seg_image segbig.fits has 1 {NOT_FINITE}"),
            "badinf": ("seg.fits", "badinf.fits", 1, f"bad_image badinf.fits has 1 {NOT_FINITE}"),
            "cube": ("cube.fits", "bad.fits", 1, f"seg_image cube.fits is 4 by 3 by 2 {ONE_FRAME}"),
            "bscale": ("bscale.fits", "bad.fits", 1,
                       f"seg_image bscale.fits holds scaled integers (FITS BSCALE 2., BZERO 0.), {cannot} reals with "
                       "imcopy first"),
            "bzero": ("bzero.fits", "bad.fits", 1,
                      f"seg_image bzero.fits holds scaled integers (FITS BSCALE 1., BZERO 100.), {cannot} reals with "
                      "imcopy first"),
            "ext8": ("mef.fits[1]", "bad.fits", 1,
                     f"seg_image mef.fits[1] holds 8-bit integers (FITS BITPIX 8), {cannot} 16-bit integers with "
                     "imcopy first"),
        }
        calls = {tag: task_call("vevevez", seg_image=image, bad_image=bad_image, badflag=flag)
                 for tag, (image, bad_image, flag, _) in refusals.items()}
        calls["ext16"] = task_call("vevevez", seg_image="mef.fits[2]", bad_image="bad.fits", badflag=1)
        out = self.cl(table(calls))
        self.assertRefused(out, {tag: message for tag, (*_, message) in refusals.items()})
        self.assertIn("DONE ext16", out)
        self.assertOnlyChanged(before, {"mef.fits"})
        with fits.open(self.path("mef.fits")) as f:
            np.testing.assert_array_equal(f[1].data, np.abs(seg))
            np.testing.assert_array_equal(f[2].data, np.where(bad == 1, -2, seg))


class UnderPyraf(ClTestCase):
    def test_the_four_tasks(self):
        write_strip(self)
        residual = np.random.default_rng(1).normal(0.0, 2.0, (41, 41))
        write_image(self.path("a_r.fits"), residual)
        write_image(self.path("a_m.fits"), np.zeros((41, 41)))
        fits.writeto(self.path("a_o.fits"), np.full((41, 41), 5.0, np.float32), fits.Header({"DB": 5.0}))
        flags = np.array([[0, 1, 0], [1, 1, 0]], np.float32)
        write_image(self.path("dq.fits"), flags)
        write_image(self.path("seg.fits"), np.array([[3, 3, 0], [0, -1, 0]]))
        out = self.pyraf("""
iraf.dude(in_image="strip.fits", msk_image="m201.fits", dohist=True, ohist="h.txt", bsize=8)
iraf.gchisqred(imlist="a", ccdgain=2.5)
iraf.vadevuv(in_image="dq.fits", dqfc_image="merged.fits", imlist="dq.fits")
iraf.vevevez(seg_image="seg.fits", bad_image="dq.fits", badflag=1)
try:
    iraf.dude(in_image="nosuch.fits", msk_image="m201.fits")
except Exception as e:
    print("CAUGHT", e)
""")
        self.assertIn("strip.fits: nbkg = 201. mean = 0. med = 0. mode = 0. sigma = 1.\n", out)
        self.assertEqual(read_file(self.path("h.txt")), STRIP_HISTOGRAM)
        self.assertRegex(out, r"Input image = a_r  Reduced chi2 = \S+  nu = 1681\.")
        self.assertAlmostEqual(fits.getheader(self.path("a_r.fits"))["CHISQRED"], 1.0, delta=0.1)
        np.testing.assert_array_equal(fits.getdata(self.path("merged.fits")), np.where(flags != 0, -2.0, 0.0))
        np.testing.assert_array_equal(fits.getdata(self.path("seg.fits")), [[3, -2, 0], [-2, -2, 0]])
        self.assertRegex(out, r"(?s)CAUGHT .*Cannot open image \(nosuch.fits\)")
