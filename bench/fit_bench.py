"""Wall time of the default fit under the CL, at 1 and N threads, against an
older build in the same run.

The default fit: a 101 x 101 galaxy in two bands (rendered by tests/cl/galaxy.py,
which shares no code with the engine, seeing 2 pixels, CCD noise), the task's
defaults ("osamp" 5, "nsamp" 1000, a Gaussian PSF on 65-pixel PSF images) and
100 initial-condition draws. Every run fits the same inputs with the same
seed; the script reports each wall time, its ratio to the first run (the old
build when one is given) and whether its fit log equals the first run's.

    python3 bench/fit_bench.py --pkg build/pkg [--old OLD/build/pkg] [--threads 1,8]
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

import numpy as np
from astropy.io import fits

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../tests/cl"))
from galaxy import convolve, galaxy, observe  # noqa: E402

N = 101
SEEING = 2.0
BANDS = [dict(ltot=60000.0, bt=0.35), dict(ltot=90000.0, bt=0.5)]
TRUTH = dict(re=4.0, e=0.25, phib=60.0, rd=8.0, incl=50.0, phid=60.0, dx=0.3, dy=-0.2, nb=2.0)
SKY, GAIN, BKGSIG = 20.0, 4.0, 5.0
# value, centre, low, high, step per line: around the truth, not at it.
START = [(50000, 50000, 1000, 1e6, 10000), (0.4, 0.4, 0, 1, 0.2), (3, 3, 0.5, 15, 1.5),
         (0.2, 0.2, 0, 0.7, 0.2), (55, 55, 0, 180, 20), (7, 7, 1, 25, 2), (45, 45, 0, 80, 10),
         (55, 55, 0, 180, 20), (0, 0, -1.5, 1.5, 0.5), (0, 0, -1.5, 1.5, 0.5),
         (20, 20, 10, 40, 0), (1.5, 1.5, 0.5, 6, 0.5)]


def write_inputs(where):
    rng = np.random.default_rng(3)
    for k, band in enumerate(BANDS, start=1):
        model = convolve(galaxy(N, N, **band, **TRUTH, s=5, pad=1), SEEING)
        fits.writeto(f"{where}/g{k}.fits", observe(model, SKY, GAIN, BKGSIG, rng).astype(np.float32))
        fits.writeto(f"{where}/psf{k}.fits", np.ones((65, 65), np.float32))
    with open(f"{where}/gal.par", "w") as f:
        f.write("100\n" + "".join(" ".join(map(str, line)) + "\n" for line in START))


def fit(pkg, threads, inputs):
    work = tempfile.mkdtemp(prefix="c2d-fitbench-")
    for name in os.listdir(inputs):
        shutil.copy(os.path.join(inputs, name), work)
    with open(f"{work}/run.cl", "w") as f:
        f.write(f'set bdecomp = "{os.path.abspath(pkg)}/"\n'
                'task $bdecomp.pkg = "bdecomp$bdecomp.cl"\nbdecomp\n'
                f"set c2d_nthreads = {threads}\n"
                'c2daxfit2d in_list="g1.fits,g2.fits" out_list="m1.fits,m2.fits" '
                'res_list="r1.fits,r2.fits" logfile="gal.log" psf_list="psf1.fits,psf2.fits" '
                'mdparfile="gal.par" msk_list="none,none" sig_list="" psftype="gaussian" '
                f"seeing={SEEING} imscale=1. osamp=5 nsamp=1000 ccdgain={GAIN} bkgsig={BKGSIG} "
                "metseed=-5 initparam=no dosym=no\nlogout\n")
    env = dict(os.environ, HOME=f"{work}/home", USER=os.environ.get("USER", "bench"))
    os.makedirs(env["HOME"])
    start = time.monotonic()
    out = subprocess.run(["irafcl", "-f", "run.cl"], cwd=work, env=env, stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True).stdout
    wall = time.monotonic() - start
    if "ERROR" in out:
        sys.exit(f"fit failed in {work}:\n{out}")
    with open(f"{work}/gal.log") as f:
        log = f.read()
    shutil.rmtree(work)
    return wall, log


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pkg", default="build/pkg")
    parser.add_argument("--old", help="the package directory of an older build")
    parser.add_argument("--threads", default=f"1,{os.cpu_count()}")
    args = parser.parse_args()
    inputs = tempfile.mkdtemp(prefix="c2d-fitbench-inputs-")
    write_inputs(inputs)
    runs = ([("old", args.old, 1)] if args.old else []) + \
        [("new", args.pkg, int(t)) for t in args.threads.split(",")]
    first = None
    print(f"{'build':6} {'threads':>7} {'wall s':>8} {'ratio':>6}  log")
    for label, pkg, threads in runs:
        wall, log = fit(pkg, threads, inputs)
        first = first or (wall, log)
        same = "identical" if log == first[1] else "differs from line %d" % next(
            k for k, (a, b) in enumerate(zip(log.splitlines() + [""], first[1].splitlines() + [""]), 1) if a != b)
        print(f"{label:6} {threads:7d} {wall:8.1f} {first[0] / wall:6.2f}  {same}", flush=True)
    shutil.rmtree(inputs)


if __name__ == "__main__":
    main()
