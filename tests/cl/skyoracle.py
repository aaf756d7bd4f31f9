"""The background statistics of dude and gchisqred in double precision,
written from their description with numpy: isolated sky pixels (mask 0, the
11 x 11 box clipped to the image holding only 0 and -2), more than 50 of
them, two 10-sigma clip passes with inclusive bounds, then the median, the
mode and the extremes. Lists run in scan order: column by column."""
import numpy as np


def isolated_sky(mask):
    ny, nx = mask.shape
    spoils = ((mask != 0) & (mask != -2)).astype(np.int64)
    sums = np.zeros((ny + 1, nx + 1), np.int64)
    sums[1:, 1:] = spoils.cumsum(0).cumsum(1)
    y, x = np.mgrid[0:ny, 0:nx]
    y1, y2 = np.maximum(y - 5, 0), np.minimum(y + 5, ny - 1) + 1
    x1, x2 = np.maximum(x - 5, 0), np.minimum(x + 5, nx - 1) + 1
    box = sums[y2, x2] - sums[y1, x2] - sums[y2, x1] + sums[y1, x1]
    return (mask == 0) & (box == 0)


def extremes(values, xs, ys):
    """(min, x, y, max, x, y), the first of equal values in list order."""
    i, j = int(np.argmin(values)), int(np.argmax(values))
    return values[i], xs[i], ys[i], values[j], xs[j], ys[j]


def statistics(image, mask):
    """The statistics, or None when the gate fails; positions count from 1."""
    sel = isolated_sky(mask).T  # scan order: x outer, y inner
    values = image.T[sel].astype(np.float64)
    xs, ys = np.nonzero(sel)
    xs, ys = xs + 1, ys + 1
    result = {"nbkg_candidates": len(values)}
    if len(values) > 0:
        result["candidates"] = extremes(values, xs, ys)
    if len(values) <= 50:
        return None
    keep = np.ones(len(values), bool)
    for _ in range(2):
        m, s = values[keep].mean(), values[keep].std(ddof=1)
        keep &= (values >= m - 10 * s) & (values <= m + 10 * s)
    kept = values[keep]
    result.update(nbkg=len(kept), mean=kept.mean(), sigma=kept.std(ddof=1), med=np.median(kept),
                  kept=extremes(kept, xs[keep], ys[keep]), kept_values=kept,
                  rejected=(xs[~keep], ys[~keep]))
    result["mode"] = 3 * result["med"] - 2 * result["mean"]
    return result
