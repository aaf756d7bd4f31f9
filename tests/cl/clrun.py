"""Runs CL scripts against the package under the real IRAF CL, and Python
scripts under PyRAF.

Each test works in a fresh directory with its own HOME; FITS fixtures are
written and read back with astropy, a reader independent of IRAF's.
"""
import os
import re
import shutil
import subprocess
import tempfile
import unittest

import numpy as np
from astropy.io import fits

PKG = os.environ.get("C2D_PKG", os.path.join(os.path.dirname(__file__), "../../build/pkg"))
TIMEOUT = int(os.environ.get("C2D_CL_TIMEOUT", "600"))

PREAMBLE = """set bdecomp = "{pkg}/"
task $bdecomp.pkg = "bdecomp$bdecomp.cl"
bdecomp
"""

# ecl wraps its error lines in BEL characters.
ERROR_LINE = re.compile(r"^\a?(ERROR|PANIC)", re.M)


def run_environment(workdir):
    """HOME in the work directory and a USER: the CL and PyRAF need both."""
    env = dict(os.environ, HOME=os.path.join(workdir, "clhome"), USER="ci")
    os.makedirs(env["HOME"], exist_ok=True)
    return env


def run_cl(workdir, body, timeout=TIMEOUT):
    """Runs `body` in one CL session; returns its output (stdout + stderr)."""
    script = os.path.join(workdir, "run.cl")
    with open(script, "w") as f:
        f.write(PREAMBLE.format(pkg=os.path.abspath(PKG)))
        f.write(body)
        f.write('\nprint ("END-OF-SCRIPT")\nlogout\n')
    proc = subprocess.run(
        ["timeout", "-k", "5", str(timeout), "irafcl", "-f", script],
        cwd=workdir, env=run_environment(workdir), stdin=subprocess.DEVNULL,
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors="replace")
    return proc.stdout


PYRAF_PREAMBLE = """from pyraf import iraf
iraf.set(bdecomp="{pkg}/")
iraf.task(**{{"$bdecomp.pkg": "bdecomp$bdecomp.cl"}})
iraf.bdecomp()
"""

# Debian's PyRAF lives in the system Python.
PYRAF_PYTHON = "/usr/bin/python3"


def run_pyraf(workdir, body, timeout=TIMEOUT):
    """Runs the Python `body` under PyRAF with the package loaded; returns its
    output (stdout + stderr)."""
    script = os.path.join(workdir, "run.py")
    with open(script, "w") as f:
        f.write(PYRAF_PREAMBLE.format(pkg=os.path.abspath(PKG)))
        f.write(body)
        f.write('\nprint("END-OF-SCRIPT")\n')
    proc = subprocess.run(
        ["timeout", "-k", "5", str(timeout), PYRAF_PYTHON, script],
        cwd=workdir, env=run_environment(workdir), stdin=subprocess.DEVNULL,
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors="replace")
    return proc.stdout


def guarded(command, tag):
    """A CL block that prints CAUGHT <tag> <message> or DONE <tag>."""
    return f"""iferr {{
    {command}
}} then {{
    print ("CAUGHT {tag} ", $errmsg)
}} else {{
    print ("DONE {tag}")
}}
"""


class Word(str):
    """A value the CL takes as it stands, unquoted: INDEF for a number."""


def task_call(task, **params):
    """task p1="v1" p2=3 ... with strings quoted (not a Word) and booleans as +/-."""
    parts = [task]
    for name, value in params.items():
        if isinstance(value, Word):
            parts.append(f"{name}={value}")
        elif isinstance(value, bool):
            parts.append(f"{name}{'+' if value else '-'}")
        elif isinstance(value, str):
            parts.append(f'{name}="{value}"')
        else:
            parts.append(f"{name}={value}")
    return " ".join(parts)


def write_image(path, pixels, dtype=np.float32):
    fits.writeto(path, np.asarray(pixels, dtype=dtype), overwrite=True)


class ClTestCase(unittest.TestCase):
    """A fresh working directory per test."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="c2dcl-")

    def tearDown(self):
        if os.environ.get("C2D_KEEP") is None:
            shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def exists(self, name):
        return os.path.exists(self.path(name))

    def cl(self, body, timeout=TIMEOUT):
        out = run_cl(self.dir, body, timeout)
        self.assertIn("END-OF-SCRIPT", out, out)
        return out

    def pyraf(self, body, timeout=TIMEOUT):
        out = run_pyraf(self.dir, body, timeout)
        self.assertIn("END-OF-SCRIPT", out, out)
        return out

    def assertNoErrors(self, out):
        self.assertIsNone(ERROR_LINE.search(out), out)
