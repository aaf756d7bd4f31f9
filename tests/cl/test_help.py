"""The package's help pages under the CL: "help <task>" finds a task's page
once the package is loaded, and the page documents the parameter file the
task really has."""
import os
import re
import unittest

from clrun import PKG, ClTestCase

# lroff marks italics with shift-out/shift-in and ends pages with form feeds.
CONTROL = re.compile(r"[\x0e\x0f\x0c]")


def par_lines(task):
    """(name, mode, default) of every parameter of the task's par file; a
    quoted default may hold commas."""
    with open(os.path.join(PKG, f"{task}.par")) as f:
        rows = re.findall(r'^(\w+),\w,(\w),("[^"]*"|[^,]*),', f.read(), re.M)
    return [row for row in rows if row[0] != "mode"]


class HelpPages(ClTestCase):
    def test_help_shows_the_page_of_each_task_once_the_package_is_loaded(self):
        out = self.cl("help c2daxfit2d > page.txt\nhelp bdecomp > menu.txt\n")
        self.assertNoErrors(out)
        with open(self.path("page.txt")) as f:
            page = CONTROL.sub("", f.read())
        with open(self.path("menu.txt")) as f:
            menu = f.read()
        self.assertRegex(menu, r"(?m)^\s+c2daxfit2d - \S")
        self.assertRegex(page, r"(?m)^\s+c2daxfit2d -- fit a Sersic bulge")
        for heading in ("NAME", "USAGE", "PARAMETERS", "DESCRIPTION", "MASKS", "THE PARAMETER FILE",
                        "THE RECOMMENDED WORKFLOW", "THE FIT LOG", "OUTPUTS AND INTERRUPTIONS", "OUTPUT IMAGES",
                        "EXAMPLES"):
            self.assertRegex(page, rf"(?m)^{heading}$")
        # Every formatting request was understood: none is left in the text.
        self.assertNotRegex(page, r"(?m)^\s*\.([a-z]{2}\b.*)?$")
        self.assertParameters(page, "c2daxfit2d")

    def test_the_companion_tasks_pages(self):
        pages = {"dude": ("DESCRIPTION", "EXAMPLES"),
                 "gchisqred": ("DESCRIPTION", "EXAMPLES"),
                 "vadevuv": ("DESCRIPTION", "EXAMPLES"),
                 "vevevez": ("DESCRIPTION", "EXAMPLES"),
                 "zaradeva": ("THE RANGE FILE", "THE DETECTION TABLE", "THE EXTRACTOR", "NAMES", "PYRAF"),
                 "gali": ("DESCRIPTION", "EXAMPLES"),
                 "ruvoreri": ("DESCRIPTION",)}
        out = self.cl("".join(f"help {task} > {task}.txt\n" for task in pages) + "help bdecomp > menu.txt\n")
        self.assertNoErrors(out)
        with open(self.path("menu.txt")) as f:
            menu = f.read()
        for task, headings in pages.items():
            with open(self.path(f"{task}.txt")) as f:
                page = CONTROL.sub("", f.read())
            self.assertRegex(menu, rf"(?m)^\s+{task} - \S")
            self.assertRegex(page, rf"(?m)^\s+{task}\s+--\s+\S")  # lroff may justify the line
            for heading in ("NAME", "USAGE", "PARAMETERS") + headings:
                self.assertRegex(page, rf"(?m)^{heading}$", f"{task}: {heading}")
            self.assertNotRegex(page, r"(?m)^\s*\.([a-z]{2}\b.*)?$")
            self.assertParameters(page, task)

    def assertParameters(self, page, task):
        """Each parameter of the par file, hidden ones with their default."""
        for name, mode, default in par_lines(task):
            expected = rf"(?m)^\s+{name}$" if mode == "a" else rf"(?m)^\s+{name} = {re.escape(default)}$"
            self.assertRegex(page, expected, f"{task}: parameter {name}")


if __name__ == "__main__":
    unittest.main()
