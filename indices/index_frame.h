// What every structural index of one band shares: the band's images copied
// in scan order beside their point mirrors through the galaxy centre, the
// pixel classes the indices select by, the background candidates and the
// random background draw.
//
// Scan order: column i = 1..nx outermost, row j = 1..ny inside it. The index
// sums are single-precision reals added in that order, so the frame keeps its
// copies in that order and every sum reads memory in sequence.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/paramtable.h"
#include "engine/random.h"
#include "fit/likelihood.h"

namespace c2d {

// An index that cannot be computed.
inline constexpr float kMissing = -99.99f;

// One band as the indices read it; spans of nx by ny reals, pixel (i, j) at
// element (j-1)*nx + i-1.
struct IndexBand {
  std::span<const float> in;   // the input image as read (never the symmetrised data)
  std::span<const float> res;  // input minus the final model
  std::span<float> mask;       // the band's mask in memory: receives the -2 marks
  long nx = 0, ny = 0;
  float galaxy = 0.0f;  // pflag
  ParamTable table{};  // the final table: its BT, RE, RD, DX, DY, DB and NB values
  float bkgsig = 0.0f;
};

struct IndexFrame {
  long nx = 0, ny = 0;
  long xc = 0, yc = 0;  // the centre; the mirror of (i, j) is (2xc - i, 2yc - j)
  float galaxy = 0.0f;
  float sky = 0.0f;    // DB
  float sigma = 0.0f;  // bkgsig
  // In scan order. A pixel whose mirror lies outside the frame has the
  // mirrored values -9999, -9999, -2 (and is excluded itself).
  std::vector<float> in, res, mask;
  std::vector<float> rin, rres, rmask;

  std::size_t at(long i, long j) const { return static_cast<std::size_t>((i - 1) * ny + (j - 1)); }
  long column(std::size_t s) const { return static_cast<long>(s) / ny + 1; }
  long row(std::size_t s) const { return static_cast<long>(s) % ny + 1; }

  // The pixel and its mirror are good pixels of the likelihoods (mask -1, the
  // galaxy value or 0; never -2, whatever the galaxy value).
  bool good_pair(std::size_t s) const { return is_good_pixel(mask[s], galaxy) && is_good_pixel(rmask[s], galaxy); }
  // The pixel and its mirror are sky or count with the galaxy (0 or -1).
  bool background_pair(std::size_t s) const { return is_background(mask[s]) && is_background(rmask[s]); }
  // Sky whose mirror is sky (0 and 0): what the asymmetry's background takes.
  bool sky_pair(std::size_t s) const { return mask[s] == 0.0f && rmask[s] == 0.0f; }
  // The galaxy's own pixels; an excluded pixel is none, even for galaxy value -2.
  bool target(std::size_t s) const { return mask[s] == galaxy && mask[s] != kExcluded; }

 private:
  static bool is_background(float m) { return m == 0.0f || m == kWithGalaxy; }
};

// Copies the band in scan order, mirrors it through the centre (the frame
// centre moved by DX, DY, rounded as the symmetrisation does) and excludes
// every pixel that, or whose mirror, is excluded or whose mirror lies
// outside the frame, in the frame and in band.mask alike: both masks are then
// point-symmetric. Spans smaller than the frame: DomainError.
IndexFrame mirror_band(const IndexBand& band);

// A set of pixels as bits: the draws test pixels anywhere in the frame, and
// a frame's bits (128 kB at 1024 by 1024) stay in the cache where flags or
// mask values do not.
class PixelBits {
 public:
  template <class Member>
  PixelBits(std::size_t n, Member member) : bits_(n / 64 + 1) {
    for (std::size_t s = 0; s < n; ++s) {
      if (member(s)) bits_[s / 64] |= std::uint64_t{1} << (s % 64);
    }
  }
  bool operator[](std::size_t s) const { return (bits_[s / 64] >> (s % 64)) & 1; }

 private:
  std::vector<std::uint64_t> bits_;
};

// Random background pixels. Candidates are the background pairs; with fewer
// than kCandidateList of them the draw picks from their list, otherwise it
// proposes any pixel of the frame and the caller accepts or rejects it.
class BackgroundDraw {
 public:
  static constexpr long kCandidateList = 50;

  explicit BackgroundDraw(const IndexFrame& frame);

  // okbkg: there is a candidate; without one no index but RHALF is computed
  // and no draw is made.
  bool ok() const { return candidates_ > 0; }
  long candidates() const { return candidates_; }

  // One attempt: a column, a row and, with a list, a list entry, drawn in
  // that order (two or three deviates). Columns and rows are the nearest
  // integers of u*nx and u*ny, 0 counting as 1, so the first and last are
  // proposed 1.5 and 0.5 times as often as the others; likewise the list's
  // first and last entries half as often.
  std::size_t propose(long& seed) const {
    const long x = scaled(ran2(seed), frame_.nx);
    const long y = scaled(ran2(seed), frame_.ny);
    if (candidates_ >= kCandidateList) return frame_.at(x, y);
    const float u = ran2(seed);
    return list_[static_cast<std::size_t>(nearest(u * static_cast<float>(candidates_ - 1)))];
  }

  // Attempts until `needed` proposals have been taken: offer(s) says whether
  // pixel s was taken. Where no pixel can ever be taken the loop would not
  // end: after cap(needed) attempts in a row that take nothing it gives up,
  // warns on the standard error stream (with the pixels taken of those
  // needed) and returns false. Counted in a row, the cap never stops a
  // search that is merely slow: a frame with one sky pair takes a pixel
  // about every nx ny / 2 attempts.
  template <class Offer>
  bool take(long needed, long& seed, Offer offer) const {
    const long limit = cap(needed);
    long taken = 0;
    for (long failed = 0; taken < needed;) {
      if (failed == limit) {
        give_up(limit, taken, needed);
        return false;
      }
      if (offer(propose(seed))) {
        ++taken;
        failed = 0;
      } else {
        ++failed;
      }
    }
    return true;
  }

  // The attempts in a row after which take() gives up: 1000 per pixel
  // needed plus 10^6, and at least 100 per pixel of the frame. A pixel of
  // the frame is proposed at least once in 4 nx ny attempts (a corner one:
  // its column and its row each half as often as an inner one; a list entry
  // far more often), so a search that can take one gives up with odds below
  // e^-25 per pixel taken.
  long cap(long needed) const {
    return std::max(kAttemptsPerPixel * needed + kSpareAttempts, kAttemptsPerFramePixel * frame_.nx * frame_.ny);
  }

  // take() of the pixels in `accepted`, listed in the order drawn in `drawn`.
  bool take_into(const PixelBits& accepted, long needed, long& seed, std::vector<std::size_t>& drawn) const {
    drawn.clear();
    return take(needed, seed, [&](std::size_t s) {
      if (!accepted[s]) return false;
      drawn.push_back(s);
      return true;
    });
  }

  static constexpr long kAttemptsPerPixel = 1000;
  static constexpr long kSpareAttempts = 1000000;
  static constexpr long kAttemptsPerFramePixel = 100;

 private:
  // The nearest integer of x >= 0, halves away from zero (x + 0.5 is exact in
  // double, and truncation is the floor of a positive value).
  static long nearest(float x) { return static_cast<long>(static_cast<double>(x) + 0.5); }
  // The nearest integer of u*n, the product rounded to a real first, with 0
  // counting as 1: a column or row from a deviate.
  static long scaled(float u, long n) {
    const long k = nearest(u * static_cast<float>(n));
    return k == 0 ? 1 : k;
  }
  static void give_up(long attempts, long taken, long needed);

  const IndexFrame& frame_;
  long candidates_ = 0;
  std::vector<std::size_t> list_;  // the candidates in scan order, only below kCandidateList
};

}  // namespace c2d
