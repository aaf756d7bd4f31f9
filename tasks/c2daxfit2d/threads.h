// How many threads a fit runs on: the IRAF or host environment variable
// c2d_nthreads when it is set, else every core the process may run on. One
// thread is the single-threaded path; surveys that run one fit per core set 1.
#pragma once

#include <string_view>

namespace c2d {

inline constexpr std::string_view kThreadsVariable = "c2d_nthreads";
inline constexpr long kMaxThreads = 256;

// The cores this process may run on (its affinity mask), at least 1.
long available_cores();

// The thread count that `value` of c2d_nthreads asks for: `available` when
// the variable is unset (empty), else a whole number from 1 to kMaxThreads,
// blanks around it allowed. Anything else: DomainError naming the variable.
long thread_count(std::string_view value, long available);

}  // namespace c2d
