"""Runs CL scripts against the package under the real IRAF CL, and Python
scripts under PyRAF.

Each test works in a fresh directory with its own HOME; FITS fixtures are
written and read back with astropy, a reader independent of IRAF's.
"""
import hashlib
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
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


def run_environment(workdir, path=None, preload=None, extra=None):
    """HOME in the work directory and a USER: the CL and PyRAF need both.
    IRAF's scratch directory tmp$ goes there too: IRAF's image tasks name
    their scratch files in it alike in every process, and sessions of tests
    running side by side would read each other's. A `path` goes ahead of
    PATH, where host commands ("!sex") are found; a `preload` library is
    loaded into every process of the session; `extra` variables are added."""
    home = os.path.join(workdir, "clhome")
    env = dict(os.environ, HOME=home, USER="ci", tmp=os.path.join(home, "tmp", ""))
    env.update(extra or {})
    for directory in (home, env["tmp"]):
        os.makedirs(directory, exist_ok=True)
    if path:
        env["PATH"] = path + os.pathsep + env["PATH"]
    if preload:
        env["LD_PRELOAD"] = preload
    return env


def start_script(workdir, name, text, command, timeout=None, path=None, preload=None, extra_env=None):
    """Writes the script `name` into `workdir` and starts `command` + [script]
    there under a hard timeout (TIMEOUT by default), with the environment of
    run_environment; returns the process, its output (stdout + stderr) on a
    pipe."""
    script = os.path.join(workdir, name)
    with open(script, "w") as f:
        f.write(text)
    return subprocess.Popen(
        ["timeout", "-k", "5", str(timeout or TIMEOUT)] + command + [script], cwd=workdir,
        env=run_environment(workdir, path, preload, extra_env), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
        stderr=subprocess.STDOUT, text=True, errors="replace")


def run_script(workdir, name, text, command, timeout, path):
    """Runs the script as start_script starts it; returns its output."""
    return start_script(workdir, name, text, command, timeout, path).communicate()[0]


def start_cl(workdir, body, name="run.cl", path=None, extra_env=None):
    """Starts a CL session running `body` (start_script)."""
    return start_script(workdir, name, cl_script(body), ["irafcl", "-f"], path=path, extra_env=extra_env)


def cl_script(body):
    """A CL session's script: the package loaded, `body`, the sentinel line."""
    return PREAMBLE.format(pkg=os.path.abspath(PKG)) + body + '\nprint ("END-OF-SCRIPT")\nlogout\n'


def run_cl(workdir, body, timeout=TIMEOUT, path=None):
    """Runs `body` in one CL session; returns its output (stdout + stderr)."""
    return run_script(workdir, "run.cl", cl_script(body), ["irafcl", "-f"], timeout, path)


PYRAF_PREAMBLE = """from pyraf import iraf
iraf.set(bdecomp="{pkg}/")
iraf.task(**{{"$bdecomp.pkg": "bdecomp$bdecomp.cl"}})
iraf.bdecomp()
"""

# Debian's PyRAF lives in the system Python.
PYRAF_PYTHON = "/usr/bin/python3"


def pyraf_script(body):
    """A Python script under PyRAF: the package loaded, `body`, the sentinel line."""
    return PYRAF_PREAMBLE.format(pkg=os.path.abspath(PKG)) + body + '\nprint("END-OF-SCRIPT")\n'


def run_pyraf(workdir, body, timeout=TIMEOUT, path=None):
    """Runs the Python `body` under PyRAF with the package loaded; returns its
    output (stdout + stderr)."""
    return run_script(workdir, "run.py", pyraf_script(body), [PYRAF_PYTHON], timeout, path)


def descendants(pid):
    """The processes under `pid`, by pid, with their command names."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        children.setdefault(ppid, []).append((int(entry), name))
    found, todo = {}, [pid]
    while todo:
        for child, name in children.get(todo.pop(), []):
            found[child] = name
            todo.append(child)
    return found


def wait_for_task(session, ready, what, timeout=120):
    """The first process under the CL `session` for which ready(pid, name)
    holds, polled until `timeout` seconds have passed."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        for pid, name in descendants(session.pid).items():
            if ready(pid, name):
                return pid
        time.sleep(0.05)
    raise AssertionError(f"no {what} within {timeout} s")


def process_state(pid):
    """The state letter of the process `pid` ("R", "S", "T" stopped, "Z"
    zombie...), or None once it is gone."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return None


def has_ended(pid):
    """Whether the process `pid` has ended (a zombie counts)."""
    return process_state(pid) in (None, "Z")


def end_session(session):
    """Kills the processes of a session (its CL or Python, its tasks)."""
    for pid in descendants(session.pid):
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


def run_interrupted(workdir, body, signals, task_ready, timeout=TIMEOUT, pyraf=False, path=None,
                    end_after=False, preload=None, extra_env=None):
    """Runs `body` in one CL session (with `pyraf`, the Python `body` under
    PyRAF) and, for each of `signals` in turn, sends it to the first process
    of the session that is task_ready(pid, name, signalled) (`signalled`:
    the pids signalled so far). A task that task_ready stopped (SIGSTOP) to
    hold it at a chosen point takes the signal as it continues. With
    `end_after` the session is ended as soon as the last task signalled has:
    the CL may read the pipe of a task killed by SIGKILL forever. A
    `preload` library goes into every process of the session, and the
    variables of `extra_env` into its environment. Returns the session's
    output and the pids signalled."""
    session = start_script(workdir, "interrupted.py" if pyraf else "interrupted.cl",
                           pyraf_script(body) if pyraf else cl_script(body),
                           [PYRAF_PYTHON] if pyraf else ["irafcl", "-f"], timeout, path, preload, extra_env)
    try:
        signalled = []
        for sig in signals:
            try:
                pid = wait_for_task(session, lambda p, n: task_ready(p, n, signalled), "task to interrupt")
            except AssertionError as e:
                end_session(session)
                raise AssertionError(f"{e}; the session said:\n{session.communicate(timeout=120)[0]}") from e
            os.kill(pid, sig)
            try:
                os.kill(pid, signal.SIGCONT)
            except ProcessLookupError:
                pass
            signalled.append(pid)
        if end_after:
            while not has_ended(signalled[-1]):
                time.sleep(0.01)
            end_session(session)
        out, _ = session.communicate(timeout=120)
        # A task whose CL was ended is reaped by init: until then it counts
        # as running, and its temporaries are nobody's to remove.
        deadline = time.time() + 60
        while end_after and os.path.exists(f"/proc/{signalled[-1]}") and time.time() < deadline:
            time.sleep(0.01)
    finally:
        session.kill()
    return out, signalled


# A shell line for a "!" command of a CL session: sets $pid to the session's
# own fitting-task process, the child of its ecl.e up the command's ancestry
# (other sessions on the machine run the same executable).
SESSION_TASK_PID = ('p=$$; while [ "$p" -gt 1 ] && [ "$(ps -o comm= -p $p)" != ecl.e ]; '
                    'do p=$(ps -o ppid= -p $p | tr -d " "); done; pid=$(pgrep -P $p x_c2daxfit2d)')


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
    """task p1="v1" p2=3 ... with strings quoted (in single quotes when they
    hold a double quote; a Word stands unquoted) and booleans as +/-."""
    parts = [task]
    for name, value in params.items():
        if isinstance(value, Word):
            parts.append(f"{name}={value}")
        elif isinstance(value, bool):
            parts.append(f"{name}{'+' if value else '-'}")
        elif isinstance(value, str):
            quote = "'" if '"' in value else '"'
            parts.append(f"{name}={quote}{value}{quote}")
        else:
            parts.append(f"{name}={value}")
    return " ".join(parts)


def md5(path):
    """The md5 of the file `path`."""
    with open(path, "rb") as f:
        return hashlib.md5(f.read()).hexdigest()


def digests(directory):
    """The md5 of every file of `directory` by name, the sessions' scripts
    (.cl, .py) left out: every call rewrites them."""
    return {name: md5(os.path.join(directory, name)) for name in os.listdir(directory)
            if os.path.isfile(os.path.join(directory, name)) and not name.endswith((".cl", ".py"))}


def left_by_a_killed_call(name):
    """Whether the file `name` is one a call killed by SIGKILL may leave: a
    temporary, or the lock file of a directory it held, which the next call
    takes over."""
    return "c2dtmp_" in name or name == ".c2d.lock"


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

    def cl(self, body, timeout=TIMEOUT, path=None):
        out = run_cl(self.dir, body, timeout, path)
        self.assertIn("END-OF-SCRIPT", out, out)
        return out

    def pyraf(self, body, timeout=TIMEOUT, path=None):
        out = run_pyraf(self.dir, body, timeout, path)
        self.assertIn("END-OF-SCRIPT", out, out)
        return out

    def assertNoErrors(self, out):
        self.assertIsNone(ERROR_LINE.search(out), out)
