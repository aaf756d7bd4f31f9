// Preloaded (LD_PRELOAD) into the processes of a CL or PyRAF session by the
// interrupt tests: a task about to write into one of its temporaries
// ("c2dtmp_*") stops itself first (SIGSTOP). The test then signals it and
// lets it continue; the signal is taken before the write, while the task is
// writing its output, on a machine of any speed or load. IRAF ignores
// interrupts while it creates an image's file and while it renames one into
// place; a signal sent then would be lost, so the task holds only where it
// takes interrupts. With C2D_HOLD_ONCE in the environment a process holds at
// its first such write only: the race tests let it go on with SIGCONT alone.
#include <dlfcn.h>
#include <sys/types.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool is_temporary(int fd) {
  char link[64];
  char target[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, target, sizeof target - 1);
  if (n <= 0) return false;
  target[n] = '\0';
  const char* slash = std::strrchr(target, '/');
  return std::strncmp(slash ? slash + 1 : target, "c2dtmp_", 7) == 0;
}

bool takes_interrupts() {
  struct sigaction action = {};
  return sigaction(SIGINT, nullptr, &action) == 0 && action.sa_handler != SIG_IGN;
}

// A signal taken while held ends the call by a longjmp out of IRAF's
// handler, and the hold never returns; the task's error recovery then
// closes (and flushes) the temporary, which must not be held a second time.
bool left_by_a_signal = false;
bool held_once = false;

void hold_before_writing(int fd) {
  if (left_by_a_signal || held_once || !is_temporary(fd) || !takes_interrupts()) return;
  left_by_a_signal = true;
  held_once = std::getenv("C2D_HOLD_ONCE") != nullptr;
  std::raise(SIGSTOP);
  left_by_a_signal = false;
}

}  // namespace

// Binary files (images) are written with write(); text files through the C
// library's streams, whose writes happen inside the library, where they
// cannot be interposed: those are held as the stream is flushed.
extern "C" ssize_t write(int fd, const void* data, size_t size) {
  using Write = ssize_t (*)(int, const void*, size_t);
  static const auto next = reinterpret_cast<Write>(dlsym(RTLD_NEXT, "write"));
  hold_before_writing(fd);
  return next(fd, data, size);
}

extern "C" int fflush(FILE* stream) {
  using Flush = int (*)(FILE*);
  static const auto next = reinterpret_cast<Flush>(dlsym(RTLD_NEXT, "fflush"));
  if (stream != nullptr) hold_before_writing(fileno(stream));
  return next(stream);
}
