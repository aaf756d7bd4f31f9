/*
 * Turns the c2d_nthreads setting into a thread count, falling back to the cores in the process's
 * affinity mask when the setting is empty or only blanks.
 */
#include "tasks/c2daxfit2d/threads.h"

#include <sched.h>

#include <charconv>
#include <string>

#include "engine/errors.h"

namespace c2d {

long available_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // A failed affinity query counts as one core, which is the single-threaded path.
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int n = CPU_COUNT(&set);
  return n > 0 ? n : 1;
}

long thread_count(std::string_view value, long available) {
  const auto first = value.find_first_not_of(" \t");
  if (first == std::string_view::npos) return available;
  // Trims blanks and tabs on both sides, so " 8\t" parses as 8 while "8x" still fails the end
  // check.
  value = value.substr(first, value.find_last_not_of(" \t") - first + 1);
  long n = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (error != std::errc() || end != value.data() + value.size() || n < 1 || n > kMaxThreads) {
    throw DomainError(std::string(kThreadsVariable) + " must be a whole number of threads from 1 to " +
                      std::to_string(kMaxThreads) + ", not '" + std::string(value) + "'");
  }
  return n;
}

}  // namespace c2d
