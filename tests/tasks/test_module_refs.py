"""The object modules of the companion tasks refer to nothing but what they
may: the package routines they name, IRAF, the C and C++ runtime, libm and
libf2c. The IRAF-layer code they use is compiled into them, so an undefined
symbol of ours (the iraf:: layer, the sky core) fails here. And no two
modules of the package define one symbol, so any of them link together.

Run with C2D_MODULES (the build's modules directory) in the environment.
"""
import glob
import os
import subprocess
import unittest

MODULES = os.environ.get("C2D_MODULES", os.path.join(os.path.dirname(__file__), "../../build/modules"))

IRAF_ARCHIVES = ["/usr/lib/iraf/bin/" + a for a in
                 ("libex.a", "liblapack.a", "libsys.a", "libvops.a", "libfftpack.a", "libVOTable.a")]
IRAF_ARCHIVES.append("/usr/lib/iraf/unix/bin/libos.a")
F2C = "/usr/lib/iraf/unix/bin/libf2c.a"
SHARED_RUNTIME = ["libc.so.6", "libm.so.6", "libstdc++.so.6", "libgcc_s.so.1"]
# Provided by the linker and the C start-up files of every program.
LINKER = {"_GLOBAL_OFFSET_TABLE_", "__dso_handle"}

# Module: the package routines it may name, and whether it may refer to IRAF
# and to the runtime (the midpoint step refers to nothing but its argument).
ALLOWED = {
    "t_skystat": ({"vecsort_"}, True, True),
    "t_gchisqred": ({"vecsort_"}, True, True),
    "t_dqmerge": (set(), True, True),
    "t_badflag": (set(), True, True),
    "t_selsim": ({"ran2_", "poissonrand_"}, True, True),
    "poissonrand": ({"ran2_", "lngamma_"}, False, True),
    "midpointinv": (set(), False, False),
}


def nm(args, path):
    out = subprocess.run(["nm", "-P"] + args + [path], check=True, capture_output=True, text=True).stdout
    for line in out.splitlines():
        fields = line.split()
        if len(fields) >= 2 and not line.endswith(":"):
            yield fields[0].split("@")[0], fields[1]


def defined(paths, dynamic=False):
    names = set()
    for path in paths:
        names |= {n for n, _ in nm(["--defined-only"] + (["-D"] if dynamic else []), path)}
    return names


def runtime_path(name):
    return subprocess.run(["g++", "-print-file-name=" + name], check=True, capture_output=True,
                          text=True).stdout.strip()


class ModuleReferences(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.iraf = defined(IRAF_ARCHIVES)
        cls.runtime = defined([F2C]) | defined([runtime_path(n) for n in SHARED_RUNTIME], dynamic=True) | LINKER

    def test_each_module_refers_to_what_it_may(self):
        for module, (package, iraf, runtime) in ALLOWED.items():
            with self.subTest(module=module):
                undefined = {n for n, _ in nm(["--undefined-only"], os.path.join(MODULES, module + ".o"))}
                allowed = set(package) | (self.iraf if iraf else set()) | (self.runtime if runtime else set())
                self.assertEqual(undefined - allowed, set())
                # The package's routines are named, not copied in.
                self.assertLessEqual(package, undefined)

    def test_no_two_modules_define_one_symbol(self):
        owners = {}
        for path in sorted(glob.glob(os.path.join(MODULES, "*.o"))):
            for name, kind in nm(["--defined-only", "--extern-only"], path):
                if kind in "TDBRG":
                    owners.setdefault(name, []).append(os.path.basename(path))
        self.assertGreaterEqual(len(glob.glob(os.path.join(MODULES, "*.o"))), len(ALLOWED))
        self.assertEqual({n: o for n, o in owners.items() if len(o) > 1}, {})


if __name__ == "__main__":
    unittest.main()
