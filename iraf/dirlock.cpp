#include "iraf/dirlock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

#include "iraf/error.h"
#include "iraf/filename.h"
#include "iraf/vos.h"

namespace iraf {
namespace {

// The locks of the process. An entry is listed before its lock is waited
// for, so that the onerror procedure closes its file after an interrupt.
// Paths live in static storage: the onerror procedure may run anywhere.
struct Held {
  int fd = -1;
  dev_t device = 0;  // the lock file's
  ino_t inode = 0;
  int count = 0;     // holders in this process; 0 while it is being taken
  std::array<char, 1024> path{};
};
std::array<Held, 16> table;

// The onerror procedure: after a normal end or an error every holder has
// gone; after an interrupt the files go here, which releases their locks
// (unlink(2) and close(2) are safe wherever the interrupt landed).
long release_all(long* /*status*/) {
  for (Held& held : table) {
    if (held.fd < 0) continue;
    const int fd = held.fd;
    if (held.count > 0) ::unlink(held.path.data());
    held.fd = -1;
    ::close(fd);
  }
  return 0;
}

[[noreturn]] void fail(std::string_view directory, const std::string& what) {
  const std::string why = std::strerror(errno);
  const std::string shown = directory.empty() ? std::string("the working directory") : std::string(directory);
  throw Error(kTaskError, "Cannot lock " + shown + " (" + what + "): " + why);
}

std::string host_directory(std::string_view directory) {
  return directory.empty() ? std::string(".") : os_path(directory);
}

// Read and write where the system allows it: a lock over NFS needs a file
// open for writing; a lock file another user left may be read-only to us.
int open_lock_file(const char* path) {
  const int fd = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  return fd >= 0 || errno != EACCES ? fd : ::open(path, O_RDONLY | O_CLOEXEC);
}

// Points the entry at the open lock file `fd`.
void set_file(Held& held, int fd) {
  struct stat status {};
  ::fstat(fd, &status);
  held.device = status.st_dev;
  held.inode = status.st_ino;
  held.fd = fd;
}

// The entry of the lock file of `directory`, its file opened; the entry of
// the same file when this process holds it already.
std::size_t open_entry(std::string_view directory, std::string_view file) {
  const std::string path = host_directory(directory) + "/" + std::string(file);
  if (path.size() >= Held{}.path.size()) {
    errno = ENAMETOOLONG;
    fail(directory, path);
  }
  const int fd = open_lock_file(path.c_str());
  if (fd < 0) fail(directory, path);
  struct stat status {};
  ::fstat(fd, &status);
  for (std::size_t e = 0; e < table.size(); ++e) {
    if (table[e].fd >= 0 && table[e].device == status.st_dev && table[e].inode == status.st_ino) {
      // A lock of flock(2) belongs to its open file: closing this second one keeps it.
      ::close(fd);
      return e;
    }
  }
  for (std::size_t e = 0; e < table.size(); ++e) {
    if (table[e].fd >= 0) continue;
    table[e].count = 0;
    std::memcpy(table[e].path.data(), path.c_str(), path.size() + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    set_file(table[e], fd);
    checked([] { onerrr_(reinterpret_cast<long*>(&release_all)); });
    return e;
  }
  ::close(fd);
  errno = EMFILE;
  fail(directory, path);
}

void drop(std::size_t e) {
  const int fd = table[e].fd;
  table[e].fd = -1;
  ::close(fd);
}

// The last holder removes the lock file while it still holds the lock.
void release(std::size_t e) {
  if (--table[e].count > 0) return;
  ::unlink(table[e].path.data());
  drop(e);
}

// Whether the directory still names the locked file: a holder that went
// before removed it, and a waiter then starts again.
bool still_named(const Held& held) {
  struct stat status {};
  return ::stat(held.path.data(), &status) == 0 && status.st_dev == held.device && status.st_ino == held.inode;
}

// Waits for the lock of the entry, on the directory's present lock file.
// False when it cannot be taken (errno says why).
bool take(Held& held) {
  for (;;) {
    if (::flock(held.fd, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (still_named(held)) return true;
    const int fd = open_lock_file(held.path.data());
    if (fd < 0) return false;
    const int old = held.fd;
    set_file(held, fd);
    ::close(old);
  }
}

// A directory's identity, which orders the locks of a call.
std::pair<dev_t, ino_t> identity(std::string_view directory) {
  struct stat status {};
  ::stat(host_directory(directory).c_str(), &status);
  return {status.st_dev, status.st_ino};
}

}  // namespace

DirectoryLock::DirectoryLock(const std::vector<std::string_view>& directories, std::string_view file) {
  struct Entry {
    std::pair<dev_t, ino_t> order;
    std::size_t e;
    std::string_view directory;
  };
  std::vector<Entry> entries;
  const auto drop_untaken = [&entries] {
    for (const Entry& entry : entries) {
      if (table[entry.e].fd >= 0 && table[entry.e].count == 0) drop(entry.e);
    }
  };
  try {
    for (std::string_view directory : directories) {
      entries.push_back({identity(directory), open_entry(directory, file), directory});
    }
  } catch (const Error&) {
    drop_untaken();
    throw;
  }
  // One order for every process, so that two calls locking the same
  // directories never wait for each other.
  std::ranges::sort(entries, {}, &Entry::order);
  for (const Entry& entry : entries) {
    if (std::ranges::find(held_, static_cast<int>(entry.e)) != held_.end()) continue;
    if (table[entry.e].count == 0 && !take(table[entry.e])) {
      const int error = errno;
      for (int h : std::exchange(held_, {})) release(static_cast<std::size_t>(h));
      drop_untaken();
      errno = error;
      fail(entry.directory, std::string(file));
    }
    ++table[entry.e].count;
    held_.push_back(static_cast<int>(entry.e));
  }
}

DirectoryLock::~DirectoryLock() {
  for (int e : held_) release(static_cast<std::size_t>(e));
}

}  // namespace iraf
