"""Sessions side by side on one machine: zaradeva runs in several CL
sessions at once. The fixtures are those of test_selsim."""
import os
import shutil
import unittest

import numpy as np

from clrun import start_cl, write_image
from test_selsim import SelSimCase, ranges_file, table_rows


class SideBySide(SelSimCase):
    """Runs in several CL sessions at once that share IRAF's scratch
    directory tmp$, as on a machine where one user starts several, each in
    a directory of its own with a template of the same name. Deleting an
    image, IRAF writes a scratch file into its file cache tmp$cache/, named
    by a hash of the image's name: runs deleting their "sky.fits_galim" at
    once removed each other's, and one died ("EMT exception") in most
    tries of six runs side by side."""

    SESSIONS, TRIALS = 6, 100

    def session(self, k, shared):
        """Starts a CL session running zaradeva in the directory s<k>, with
        tmp$ at `shared`."""
        work = self.path(f"s{k}")
        os.mkdir(work)
        shutil.copytree(self.path("bin"), os.path.join(work, "bin"))
        shutil.copy(self.path("psf.fits"), work)
        write_image(os.path.join(work, "sky.fits"), np.zeros((5, 5)))
        ranges_file(os.path.join(work, "ranges.txt"), [100, 1000, 0, 1, 1, 3], [0, 0.5, 1, 4, 0, 80, 1, 4],
                    [0, 0, 0, 0, 5])
        return start_cl(work, self.call(ngal=self.TRIALS, seed=-1 - k) + "\n", path=os.path.join(work, "bin"),
                        extra_env={"tmp": shared})

    def test_runs_side_by_side_all_finish(self):
        shared = os.path.join(self.path("tmp"), "")
        os.makedirs(os.path.join(shared, "cache"))
        sessions = [self.session(k, shared) for k in range(self.SESSIONS)]
        outs = [session.communicate()[0] for session in sessions]
        for k, out in enumerate(outs):
            self.assertEqual(out.strip(), "END-OF-SCRIPT", out)
            self.assertEqual(len(table_rows(self.path(f"s{k}/det.txt"))), self.TRIALS)
        # The turns leave no lock file, the deletions no scratch file.
        self.assertEqual(sorted(os.listdir(shared)), ["cache"])
        self.assertEqual(os.listdir(os.path.join(shared, "cache")), [])


if __name__ == "__main__":
    unittest.main()
