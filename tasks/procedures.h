// The companion tasks' procedures, each an object module of its own that a
// task table calls by name. Each takes no argument, releases what it holds
// and then raises its own IRAF error on failure, and returns 0.
#pragma once

extern "C" {
// TDQFCB -- combine data-quality images into one bad-pixel image (task vadevuv).
long tdqfcb_();
// TGSELC -- simulate the selection function of a source-detection run (task zaradeva).
long tgselc_();
// TGBADX -- stamp -2 into a segmentation image where a bad-pixel image holds a value (task vevevez).
long tgbadx_();
}
