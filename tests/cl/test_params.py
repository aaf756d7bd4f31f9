"""The names, lists, header reals and counts that the tasks' parameters give,
under the CL and PyRAF. Each bad value is refused with one error naming the
parameter and the value, before anything is created, and the next call of
the session runs; where IRAF would crash, hang the CL, read a number wrongly
or wrap it, the value never reaches IRAF."""
import os
import unittest

import numpy as np
from astropy.io import fits

from clrun import ClTestCase, Word, digests, guarded, task_call, write_image
from fixtures import gaussian_psf, param_file, simple_fit_inputs


def table(calls):
    """CL lines that run each call of `calls` (tag -> call) in an error handler."""
    return "".join(guarded(call, tag) for tag, call in calls.items())


def write_lines(path, *lines):
    with open(path, "w") as f:
        f.write("".join(line + "\n" for line in lines))


class RefusalCase(ClTestCase):
    def assertRefused(self, out, refusals):
        """Each case of `refusals` (tag -> message) ended in one error with that message."""
        for tag, message in refusals.items():
            self.assertIn(f"CAUGHT {tag} {message}\a\n", out)

    def assertUnchanged(self, before, *made):
        """No file but `made` is new or changed since the digests `before`
        (the pset the CL learns into the working directory aside)."""
        now = {n: d for n, d in digests(self.dir).items() if not n.startswith("uparm")}
        self.assertEqual(sorted(now), sorted(set(before) | set(made)))
        self.assertEqual({n: d for n, d in now.items() if n not in made},
                         {n: d for n, d in before.items() if n not in made})


def mef(path):
    """A FITS file of an empty primary unit and three 6 by 5 extensions SCI, SCI and DQ."""
    fits.HDUList([fits.PrimaryHDU()] + [fits.ImageHDU(np.ones((5, 6), np.float32), name=n)
                                        for n in ("SCI", "SCI", "DQ")]).writeto(path)


class Lists(RefusalCase):
    """IRAF's expansion crashed the task on "//" and on some brackets
    ("PANIC: Memory fwa has been corrupted", and the CL hung), failed past
    the task's error handler on others, and dropped entries without a word."""

    def test_entries_iraf_cannot_expand_are_refused_naming_the_list(self):
        write_image(self.path("img.fits"), np.ones((5, 6)))
        write_image(self.path("dq1.fits"), np.eye(5, 6))
        os.mkdir(self.path("sub"))
        write_image(self.path("sub/dq2.fits"), np.ones((5, 6)))
        # In a list file IRAF reads "sub//dq2.fits" as "subdq2.fits": left as IRAF reads it.
        write_image(self.path("subdq2.fits"), np.eye(5, 6))
        mef(self.path("mef.fits"))
        write_lines(self.path("blank.lst"), "", "  ")
        write_lines(self.path("nested.lst"), "dq1.fits", "@gone.lst")
        write_lines(self.path("concat.lst"), "sub//dq2.fits")
        before = digests(self.dir)
        here = self.dir
        concat = "// is IRAF's image concatenation, which IRAF cannot expand: write one /"
        brackets = ("give an image section ([*,1:50]), extensions ([2], [1-3], [SCI], [SCI,1-2]) "
                    "or extname= and extver= settings")

        def cannot(entry, group):
            return f"imlist: {entry}: IRAF cannot take the brackets [{group}]: {brackets}"

        def axes(entry, section, image, image_axes):
            return f"imlist: {entry}: its section has {section} axes, the image {image} {image_axes}"
        refusals = {
            "slash": ("dq1.fits,sub//dq2.fits", f"imlist: sub//dq2.fits: {concat}"),
            "trailing": ("dq1.fits//", f"imlist: dq1.fits//: {concat}"),
            "leading": ("//dq1.fits", f"imlist: //dq1.fits: {concat}"),
            "pattern": ("dq*.fits//x", f"imlist: dq*.fits//x: {concat}"),
            "absolute": (f"{here}//dq1.fits", f"imlist: {here}//dq1.fits: {concat}"),
            "https": ("https://localhost/dq.fits", f"imlist: https://localhost/dq.fits: {concat}"),
            "step0": ("mef.fits[1-3x0]", cannot("mef.fits[1-3x0]", "1-3x0")),
            "version0": ("mef.fits[SCI,x0]", cannot("mef.fits[SCI,x0]", "SCI,x0")),
            "dashes": ("dq1.fits[1--3]", cannot("dq1.fits[1--3]", "1--3")),
            "expression": ("dq1.fits[-]", cannot("dq1.fits[-]", "-")),
            "kernel": ("dq1.fits[typ]", cannot("dq1.fits[typ]", "typ")),
            "axes": ("mef.fits[1][*,*,*]", axes("mef.fits[1][*,*,*]", 3, "mef.fits[1]", 2)),
            "no_pixels": ("mef.fits[0][*]", axes("mef.fits[0][*]", 1, "mef.fits[0]", 0)),
            "no_match": ("dq1.fits,zz*.fits", "imlist: zz*.fits: the entry gives no image name"),
            "blank_file": ("@blank.lst", "imlist: @blank.lst: the entry gives no image name"),
            "nested": ("@nested.lst", "imlist: there is no list file gone.lst (@gone.lst in nested.lst)"),
            "spaced": ("@ nosuch.lst", "imlist: there is no list file nosuch.lst (@ nosuch.lst)"),
        }
        calls = {tag: task_call("vadevuv", in_image="img.fits", dqfc_image=f"{tag}.fits", imlist=imlist)
                 for tag, (imlist, _) in refusals.items()}
        calls["extensions"] = task_call("vadevuv", in_image="img.fits", dqfc_image="ext.fits",
                                        imlist="mef.fits[1-2],mef.fits[DQ][*,*]")
        calls["in_file"] = task_call("vadevuv", in_image="img.fits", dqfc_image="concat.fits", imlist="@concat.lst")
        out = self.cl(table(calls), timeout=120)
        self.assertRefused(out, {tag: message for tag, (_, message) in refusals.items()})
        self.assertNotIn("PANIC", out)
        self.assertIn("DONE extensions", out)
        self.assertIn("DONE in_file", out)
        np.testing.assert_array_equal(fits.getdata(self.path("ext.fits")), np.full((5, 6), -2.0))
        np.testing.assert_array_equal(fits.getdata(self.path("concat.fits")), np.where(np.eye(5, 6), -2.0, 0.0))
        self.assertUnchanged(before, "ext.fits", "concat.fits")

    def test_the_fit_refuses_doubled_slashes_in_each_list(self):
        params = dict(simple_fit_inputs(self), osamp=1)
        os.mkdir(self.path("sub"))
        before = digests(self.dir)
        concat = "// is IRAF's image concatenation, which IRAF cannot expand: write one /"
        refusals = {
            "in": (dict(in_list="b1.fits,sub//b2.fits"), f"in_list: sub//b2.fits: {concat}"),
            "out": (dict(out_list="sub//o1.fits,o2.fits"), f"out_list: sub//o1.fits: {concat}"),
            "res": (dict(res_list="sub//res_b.fits,res_r.fits"), f"res_list: sub//res_b.fits: {concat}"),
            "psf": (dict(psf_list="p1.fits//,p2.fits"), f"psf_list: p1.fits//: {concat}"),
            "msk": (dict(msk_list="none,//m.fits"), f"msk_list: //m.fits: {concat}"),
            "sym": (dict(dosym=True, sym_list="s1.fits,sub//s2.fits"), f"sym_list: sub//s2.fits: {concat}"),
        }
        body = table({tag: task_call("c2daxfit2d", **dict(params, **change))
                      for tag, (change, _) in refusals.items()})
        body += guarded(task_call("c2daxfit2d", **params), "after")
        out = self.cl(body, timeout=300)
        self.assertRefused(out, {tag: message for tag, (_, message) in refusals.items()})
        self.assertIn("DONE after", out)
        self.assertUnchanged(before, "o1.fits", "o2.fits", "r1.fits", "r2.fits", "fit.log")

    def test_list_files_are_inputs_that_no_output_replaces(self):
        params = dict(simple_fit_inputs(self), osamp=1)
        write_lines(self.path("in.lst"), "b1.fits", "b2.fits")
        write_lines(self.path("psf.lst"), "@psf1.lst", "p2.fits")
        write_lines(self.path("psf1.lst"), "p1.fits")
        write_image(self.path("img.fits"), np.ones((5, 6)))
        write_lines(self.path("dq.lst"), "img.fits")
        before = digests(self.dir)
        clash = "no output may replace an input of the call"
        refusals = {
            "log": (task_call("c2daxfit2d", **dict(params, in_list="@in.lst", logfile="in.lst")),
                    f"logfile in.lst names the input in.lst (in_list): {clash}"),
            "nested": (task_call("c2daxfit2d", **dict(params, psf_list="@psf.lst", logfile="psf1.lst")),
                       f"logfile psf1.lst names the input psf1.lst (psf_list): {clash}"),
            "vadevuv": (task_call("vadevuv", in_image="img.fits", dqfc_image="dq.lst", imlist="@dq.lst"),
                        f"dqfc_image dq.lst names the input dq.lst (imlist): {clash}"),
            "image": (task_call("c2daxfit2d", **dict(params, res_list="r1.fits,./in.lst", in_list="@in.lst")),
                      f"res_list ./in.lst names the input in.lst (in_list): {clash}"),
        }
        body = "set clobber = yes\nset imclobber = yes\n"
        body += table({tag: call for tag, (call, _) in refusals.items()})
        out = self.cl(body, timeout=120)
        self.assertRefused(out, {tag: message for tag, (_, message) in refusals.items()})
        self.assertUnchanged(before)


class Names(RefusalCase):
    """IRAF's errors for a missing or empty name, a PSF that cannot be
    normalised or an image of another size named no parameter, or another
    image; some malformed names failed inside IRAF with its message alone."""

    def test_image_and_file_parameters_name_themselves(self):
        rng = np.random.default_rng(2)
        write_image(self.path("sky.fits"), rng.normal(100.0, 5.0, (30, 30)))
        write_image(self.path("m.fits"), np.zeros((30, 30)))
        write_image(self.path("seg.fits"), np.zeros((30, 30)))
        write_image(self.path("psf.fits"), gaussian_psf(15))
        write_image(self.path("zero.fits"), np.zeros((15, 15)))
        with open(self.path("ranges.txt"), "w") as f:
            f.write("100 1000 0 1 1 3\n0 0.5 1 4 0 80 1 4\n0 0 0 0 0\n")
        before = digests(self.dir)
        single = ("give an image section ([*,1:50]), an extension ([2], [SCI], [SCI,2]) "
                  "or extname= and extver= settings")
        selsim = dict(range_file="ranges.txt", tmpl_image="sky.fits", out_file="det.txt", in_psf="psf.fits",
                      ngal=1, psftype="delta")
        refusals = {
            "dude_empty": (task_call("dude", in_image="", msk_image="m.fits"), "in_image is empty: give an image name"),
            "dude_missing": (task_call("dude", in_image="sky.fits", msk_image="nosuch.fits"),
                             "msk_image: Cannot open image (nosuch.fits)"),
            "dude_step": (task_call("dude", in_image="sky.fits[1:30:0,*]", msk_image="m.fits"),
                          f"in_image sky.fits[1:30:0,*]: IRAF cannot take the brackets [1:30:0,*]: {single}"),
            "dude_kernel": (task_call("dude", in_image="sky.fits[extver=a]", msk_image="m.fits"),
                            f"in_image sky.fits[extver=a]: IRAF cannot take the brackets [extver=a]: {single}"),
            "dude_ranges": (task_call("dude", in_image="sky.fits[1-2]", msk_image="m.fits"),
                            f"in_image sky.fits[1-2]: IRAF cannot take the brackets [1-2]: {single}"),
            "vevevez_bad": (task_call("vevevez", seg_image="seg.fits", bad_image="", badflag=1),
                            "bad_image is empty: give an image name"),
            "gali_psf": ('ruvoreri.in_psf = ""\n' + task_call("gali", in_im="sky.fits", out_im="g.fits"),
                         "ruvoreri.in_psf is empty: give an image name"),
            "gali_zero": ('ruvoreri.in_psf = "zero.fits"\nruvoreri.psftype = "user"\n' +
                          task_call("gali", in_im="sky.fits", out_im="g.fits"),
                          "ruvoreri.in_psf zero.fits: PSF image pixels sum to 0.: it cannot be normalised"),
            "zaradeva_psf": (task_call("zaradeva", **dict(selsim, in_psf="")), "in_psf is empty: give a name"),
            "zaradeva_range": (task_call("zaradeva", **dict(selsim, range_file="nosuch.txt")),
                               "range_file: Cannot open file (nosuch.txt)"),
        }
        out = self.cl(table({tag: call for tag, (call, _) in refusals.items()}) +
                      guarded(task_call("dude", in_image="sky.fits[*,1:30]", msk_image="m.fits"), "after"))
        self.assertRefused(out, {tag: message for tag, (_, message) in refusals.items()})
        self.assertIn("DONE after", out)
        self.assertUnchanged(before)

    def test_the_fit_names_the_parameter_and_the_image_at_fault(self):
        params = dict(simple_fit_inputs(self), osamp=1)
        write_image(self.path("b25.fits"), np.ones((25, 25)))
        write_image(self.path("p17.fits"), gaussian_psf(17))
        write_image(self.path("pzero.fits"), np.zeros((15, 15)))
        before = digests(self.dir)
        refusals = {
            "logfile": (dict(logfile=""), "logfile is empty: give a name"),
            "parfile": (dict(mdparfile=""), "mdparfile is empty: give a name"),
            "no_parfile": (dict(mdparfile="nosuch.txt"), "mdparfile: Cannot open file (nosuch.txt)"),
            "missing": (dict(in_list="b1.fits,b3.fits"), "in_list: Cannot open image (b3.fits)"),
            "size": (dict(in_list="b1.fits,b25.fits"), "input image b25.fits is 25 by 25, expected 21 by 21"),
            "psf_size": (dict(psf_list="p1.fits,p17.fits"), "PSF image p17.fits is 17 by 17, expected 15 by 15"),
            "psf_zero": (dict(psftype="user", psf_list="p1.fits,pzero.fits"),
                         "psf_list pzero.fits: PSF image pixels sum to 0.: it cannot be normalised"),
            "sigma": (dict(sig_list="b1.fits,b2.fits[SCI,1x0]"),
                      "sig_list: b2.fits[SCI,1x0]: IRAF cannot take the brackets [SCI,1x0]"),
        }
        body = table({tag: task_call("c2daxfit2d", **dict(params, **change))
                      for tag, (change, _) in refusals.items()})
        out = self.cl(body + guarded(task_call("c2daxfit2d", **params), "after"), timeout=300)
        for tag, (_, message) in refusals.items():
            self.assertIn(f"CAUGHT {tag} {message}", out)
        self.assertIn("DONE after", out)
        self.assertUnchanged(before, "o1.fits", "o2.fits", "r1.fits", "r2.fits", "fit.log")


class HeaderReals(RefusalCase):
    """gchisqred read the model's DB with IRAF's imgetr, which takes 1E+999
    and the string '1e999' for 0 (and wrote a wrong CHISQRED) and 1D5 for 1.08."""

    N = 41

    def write_fit(self, root, db_card):
        """A fit whose model image carries the card `db_card` (columns 1 to 80
        as written; None for no DB card)."""
        rng = np.random.default_rng(3)
        write_image(self.path(f"{root}_r.fits"), rng.normal(0.0, 2.0, (self.N, self.N)))
        mask = np.zeros((self.N, self.N), np.float32)
        mask[17:24, 17:24] = -1
        write_image(self.path(f"{root}_m.fits"), mask)
        header = fits.Header()
        if db_card is not None:
            header.append(fits.Card.fromstring(db_card.ljust(80)))
        fits.PrimaryHDU(np.full((self.N, self.N), 1e5, np.float32), header).writeto(self.path(f"{root}_o.fits"))

    def chisqred(self, root):
        return fits.getheader(self.path(f"{root}_r.fits")).get("CHISQRED")

    def test_a_sky_is_read_from_its_card(self):
        cards = {
            "huge": "DB      =               1E+999",
            "minus": "DB      =              -1E+999",
            "string": "DB      = '1e999   '",
            "text": "DB      = 'abc     '",
            "logical": "DB      =                    T",
            "beyond": "DB      =               3.5E38",
            "none": None,
            "exp_d": "DB      =                  1D5 / FITS allows D exponents",
            "exp_e": "DB      =               100000",
        }
        for root, card in cards.items():
            self.write_fit(root, card)
        before = digests(self.dir)
        refusals = {
            "huge": "model image huge_o: DB = 1E+999 is beyond the range of reals",
            "minus": "model image minus_o: DB = -1E+999 is beyond the range of reals",
            "string": "model image string_o: DB = '1e999   ' is not a real",
            "text": "model image text_o: DB = 'abc     ' is not a real",
            "logical": "model image logical_o: DB = T is not a real",
            "beyond": "model image beyond_o: DB = 3.5E38 is beyond the range of reals",
            "none": "model image none_o has no keyword DB",
        }
        out = self.cl(table({root: task_call("gchisqred", imlist=root, ccdgain=1.0) for root in cards}))
        self.assertRefused(out, refusals)
        self.assertIn("DONE exp_d", out)
        self.assertIn("DONE exp_e", out)
        self.assertUnchanged(before, "exp_d_r.fits", "exp_e_r.fits")
        # 1D5 is 100000: the same chi-square as DB = 100000.
        self.assertEqual(self.chisqred("exp_d"), self.chisqred("exp_e"))
        self.assertIsNotNone(self.chisqred("exp_d"))


class Counts(RefusalCase):
    """The CL's integers are 32-bit: it wraps 2147483648 to -2147483648 and
    4294967296 to 0 as it reads the command line, where zaradeva ran 0
    trials and succeeded; PyRAF passes 4294967298 intact, which IRAF's
    conversion wrapped to 2."""

    def selsim_inputs(self):
        write_image(self.path("sky.fits"), np.zeros((15, 15)))
        write_image(self.path("psf.fits"), gaussian_psf(15))
        with open(self.path("ranges.txt"), "w") as f:
            f.write("100 1000 0 1 1 3\n0 0.5 1 4 0 80 1 4\n0 0 0 0 0\n")
        return dict(range_file="ranges.txt", tmpl_image="sky.fits", out_file="det.txt", in_psf="psf.fits",
                    psftype="delta", osamp=1)

    def test_counts_are_whole_numbers_in_range_under_the_cl(self):
        params = dict(simple_fit_inputs(self), osamp=1)
        selsim = self.selsim_inputs()
        param_file(self.path("frac.txt"), nfiltr="3.7")
        param_file(self.path("huge.txt"), nfiltr="99999999999")
        param_file(self.path("indef.txt"), nfiltr="INDEF")
        write_image(self.path("img.fits"), np.ones((21, 21)))
        before = digests(self.dir)
        draws = "the number of search draws must be a whole number from 1 to 2147483647"
        refusals = {
            "ngal_2e31": (task_call("zaradeva", **dict(selsim, ngal=Word("2147483648"))),
                          "ngal must be at least 1, not -2147483648"),
            "ngal_2e32": (task_call("zaradeva", **dict(selsim, ngal=Word("4294967296"))),
                          "ngal must be at least 1, not 0"),
            "ngal_indef": (task_call("zaradeva", **dict(selsim, ngal=Word("INDEF"))),
                           "ngal is INDEF: give a whole number"),
            "seed_indef": (task_call("zaradeva", **dict(selsim, ngal=1, seed=Word("INDEF"))),
                           "seed is INDEF: give a whole number"),
            "osamp": (task_call("zaradeva", **dict(selsim, ngal=1, osamp=0)), "osamp must be at least 1, not 0"),
            "nsamp": (task_call("c2daxfit2d", **dict(params, nsamp=Word("INDEF"))), "nsamp is INDEF: give a whole number"),
            "metseed": (task_call("c2daxfit2d", **dict(params, metseed=Word("INDEF"))),
                        "metseed is INDEF: give a whole number"),
            "fit_osamp": (task_call("c2daxfit2d", **dict(params, osamp=Word("-2147483648"))),
                          "osamp must be at least 1, not -2147483648"),
            "gali_osamp": ('ruvoreri.osamp = INDEF\n' + task_call("gali", in_im="img.fits", out_im="g.fits"),
                           "ruvoreri.osamp is INDEF: give a whole number"),
            "frac": (task_call("c2daxfit2d", **dict(params, mdparfile="frac.txt")),
                     f"mdparfile: Parameter file frac.txt line 1: {draws}, not 3.7"),
            "huge": (task_call("c2daxfit2d", **dict(params, mdparfile="huge.txt")),
                     f"mdparfile: Parameter file huge.txt line 1: {draws}, not 99999999999"),
            "indef": (task_call("c2daxfit2d", **dict(params, mdparfile="indef.txt")),
                      f"mdparfile: Parameter file indef.txt line 1: {draws}, not INDEF"),
        }
        out = self.cl(table({tag: call for tag, (call, _) in refusals.items()}))
        self.assertRefused(out, {tag: message for tag, (_, message) in refusals.items()})
        self.assertUnchanged(before)

    def test_counts_beyond_the_cl_integers_are_refused_under_pyraf(self):
        params = dict(simple_fit_inputs(self), osamp=1)
        selsim = self.selsim_inputs()
        before = digests(self.dir)
        calls = {
            "ngal": f"iraf.zaradeva({', '.join(f'{k}={v!r}' for k, v in selsim.items())}, ngal=4294967298)",
            "seed": f"iraf.zaradeva({', '.join(f'{k}={v!r}' for k, v in selsim.items())}, ngal=1, seed=-4294967297)",
            "nsamp": f"iraf.c2daxfit2d({', '.join(f'{k}={v!r}' for k, v in params.items() if k != 'nsamp')}, "
                     "nsamp=99999999999999999999)",
        }
        body = "".join(f"try:\n    {call}\nexcept Exception as e:\n    print('CAUGHT {tag}', e)\n"
                       for tag, call in calls.items())
        out = self.pyraf(body)
        self.assertRegex(out, r"(?s)CAUGHT ngal .*?ngal must be at most 2147483647, not 4294967298\a")
        self.assertRegex(out, r"(?s)CAUGHT seed .*?seed must be at least -2147483647, not -4294967297\a")
        self.assertRegex(out, r"(?s)CAUGHT nsamp .*?nsamp must be at most 2147483647, not 99999999999999999999\a")
        self.assertUnchanged(before)


if __name__ == "__main__":
    unittest.main()
