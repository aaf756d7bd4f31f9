// Locks that let calls of the package share a directory. A call holds the
// lock of each directory its outputs go to while it checks their final names
// once more and renames its outputs into place, and an update of an image in
// place holds the lock of the image's directory from before it reads the
// image until the update has landed. So two calls racing for the same names
// never mix their outputs: the second finds the first's in place and obeys
// "clobber" and "imclobber" as if it had started later, and two updates of
// one image both land, the second waiting for the first.
//
// The lock is an exclusive lock (flock(2)) on the file ".c2d.lock" of the
// directory, which its holder creates and removes before it lets the lock
// go. A call that waited on a lock file its holder removed finds, once it
// holds it, that the directory no longer names that file, and starts again
// on the directory's present one: so only one call at a time holds the lock
// of a directory. Locks are released when their holder goes, also by the
// onerror procedure after an interrupt or SIGTERM, and by the system when
// the process ends (a lock file left by SIGKILL is taken as it is).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace iraf {

// The name of the lock file in a directory.
inline constexpr std::string_view kLockFile = ".c2d.lock";

class DirectoryLock {
 public:
  // Waits for the lock of each directory (IRAF directory names, as
  // directory_of gives them: "" is the working directory). A directory this
  // process holds already is held once more. Fails with an error naming the
  // directory whose lock file cannot be made or locked. A lock of another
  // `file` is a lock of its own, which never waits on the directory's.
  explicit DirectoryLock(const std::vector<std::string_view>& directories, std::string_view file = kLockFile);
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;
  ~DirectoryLock();

 private:
  std::vector<int> held_;  // the entries of the process's lock table
};

}  // namespace iraf
