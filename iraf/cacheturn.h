// Turns at IRAF's file cache. IRAF's imdelete first looks the image up in the
// cache of files fetched by URL, the directory the variable "cache" names
// (tmp$cache/ by default, one for every session of the machine): it writes
// the image's name into a scratch file there, named by a hash of the name
// alone, reads it back and removes it. Two processes deleting images of one
// name at once, in any directories, read and remove each other's scratch
// file, and one of them dies (SIGBUS, which IRAF reports as "EMT
// exception"). zaradeva's sessions side by side, each deleting its
// "<template>_galim" every trial, did so within a few hundred trials.
//
// The package's processes take turns: a CacheTurn holds a lock on the file
// ".c2d.cache.lock" of the directory that holds the cache (iraf/dirlock.h),
// which puts no file into the cache itself, while it lives. Other programs,
// such as the CL's imdel, take no turns.
#pragma once

#include <optional>

#include "iraf/dirlock.h"

namespace iraf {

class CacheTurn {
 public:
  // Waits for the turn. With no cache directory there is nothing to wait
  // for; where the lock cannot be had the deletion goes ahead as IRAF does
  // it alone.
  CacheTurn();

 private:
  std::optional<DirectoryLock> lock_;
};

}  // namespace iraf
