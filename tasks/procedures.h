// The companion tasks' procedures, each an object module of its own that a
// task table calls by name. Each takes no argument, releases what it holds
// and then raises its own IRAF error on failure, and returns 0.
#pragma once

extern "C" {
// TGBKG -- sky background statistics of an image through its mask (task dude).
long tgbkg_();
// TGRED2 -- re-measure the reduced chi-square of finished fits (task gchisqred).
long tgred2_();
// TDQFCB -- combine data-quality images into one bad-pixel image (task vadevuv).
long tdqfcb_();
// TGSELC -- simulate the selection function of a source-detection run (task zaradeva).
long tgselc_();
// TGBADX -- stamp -2 into a segmentation image where a bad-pixel image holds a value (task vevevez).
long tgbadx_();
}
