#include "engine/workers.h"

#include <immintrin.h>
#include <pthread.h>

#include <atomic>
#include <cfenv>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <csignal>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "engine/host.h"

namespace c2d {
namespace {

// How long a thread waiting for work spins before it sleeps.
constexpr std::chrono::microseconds kSpin{200};

// One call of for_each, on the stack of the thread that made it.
struct Job {
  long count;
  void (*part)(void*, long);
  void* body;
  fenv_t fenv;       // the starting thread's traps
  StepTally* tally;  // and its tally
  std::atomic<long> next{0};   // the next part to take
  std::atomic<long> ended{0};  // parts that have ended, run or skipped
  std::atomic<long> failed;    // the lowest part that threw; count while none has
  std::exception_ptr error;    // its exception (under the pool's mutex)
  std::atomic<long> helpers{0};  // workers inside work() on this job
};

// Every signal but the synchronous ones, which a fault raises on the thread
// that caused it (a trap becomes an exception there, iraf/fpe.h).
sigset_t asynchronous_signals() {
  sigset_t set;
  sigfillset(&set);
  for (int sig : {SIGFPE, SIGSEGV, SIGBUS, SIGILL, SIGTRAP}) sigdelset(&set, sig);
  return set;
}

// Holds the asynchronous signals back while it lives, on the outermost level
// of a thread's jobs only.
class SignalHold {
 public:
  SignalHold() {
    if (depth_++ > 0) return;
    const sigset_t set = asynchronous_signals();
    pthread_sigmask(SIG_BLOCK, &set, &saved_);
  }
  ~SignalHold() {
    if (--depth_ > 0) return;
    pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
  }
  SignalHold(const SignalHold&) = delete;
  SignalHold& operator=(const SignalHold&) = delete;

 private:
  static inline thread_local int depth_ = 0;
  sigset_t saved_;
};

}  // namespace

// The lock of the job queue: held for a few instructions at a time, so
// contenders spin; a std::mutex would put them to sleep in the kernel.
class SpinLock {
 public:
  void lock() {
    while (held_.exchange(true, std::memory_order_acquire)) {
      while (held_.load(std::memory_order_relaxed)) _mm_pause();
    }
  }
  void unlock() { held_.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> held_{false};
};

struct Workers::Pool {
  explicit Pool(long helpers) {
    // Threads inherit the signal mask of the thread that creates them.
    SignalHold hold;
    for (long t = 0; t < helpers; ++t) threads.emplace_back([this] { serve(); });
  }
  ~Pool() {
    stop.store(true);
    announce();
    for (std::thread& t : threads) t.join();
  }

  // Waits until ready() holds: spinning first, then asleep until a change is
  // announced. The jobs of a fit follow one another within microseconds, and
  // a thread put to sleep can take a hundred times that to wake (a virtual
  // processor halted by its host).
  template <class Ready>
  void wait_until(Ready&& ready) {
    const auto until = std::chrono::steady_clock::now() + kSpin;
    for (long k = 0; !ready(); ++k) {
      if (k % 64 == 63 && std::chrono::steady_clock::now() > until) {
        std::unique_lock<std::mutex> lock(sleep);
        ++sleepers;
        wake.wait(lock, ready);
        --sleepers;
        return;
      }
      _mm_pause();
    }
  }

  // Wakes the sleepers to a change made before: a job queued or ended, stop.
  // A thread going to sleep counts itself before it tests its condition, so
  // either it sees the change or this sees it.
  void announce() {
    if (sleepers.load() == 0) return;
    std::lock_guard<std::mutex> lock(sleep);
    wake.notify_all();
  }

  // Takes parts of `job` until none is left, with the job's environment.
  void work(Job& job) {
    fenv_t saved;
    fegetenv(&saved);
    fesetenv(&job.fenv);
    // No flag may stand raised under an enabled trap: it would fire at the
    // next x87 instruction.
    std::feclearexcept(FE_ALL_EXCEPT);
    StepTally* previous = StepTally::install(job.tally);
    for (long i = job.next.fetch_add(1); i < job.count; i = job.next.fetch_add(1)) {
      // Parts above a failed one are skipped; those below still run, so the
      // lowest failure is found.
      if (i < job.failed.load()) {
        try {
          job.part(job.body, i);
        } catch (...) {
          std::lock_guard<SpinLock> lock(queue);
          if (i < job.failed.load()) {
            job.failed.store(i);
            job.error = std::current_exception();
          }
        }
      }
      if (job.ended.fetch_add(1) + 1 == job.count) announce();
    }
    StepTally::install(previous);
    fesetenv(&saved);
  }

  // Joins a queued job with parts left, if there is one: true when it did.
  // A job's owner takes it off the queue before it waits for its helpers,
  // so no helper joins after that.
  bool help() {
    Job* job = nullptr;
    {
      std::lock_guard<SpinLock> lock(queue);
      std::erase_if(jobs, [](Job* j) { return j->next.load() >= j->count; });
      open.store(static_cast<long>(jobs.size()));
      if (jobs.empty()) return false;
      job = jobs.front();
      job->helpers.fetch_add(1);
    }
    work(*job);
    job->helpers.fetch_sub(1);
    return true;
  }

  void serve() {
    SignalHold held;  // already held; marks this thread's jobs as nested
    for (;;) {
      wait_until([&] { return stop.load() || open.load() > 0; });
      if (stop.load()) return;
      help();
    }
  }

  // Runs `job` with the workers and waits for its end, helping any other
  // job meanwhile (a part of this job may have started one).
  void run(Job& job) {
    {
      std::lock_guard<SpinLock> lock(queue);
      jobs.push_back(&job);
      open.store(static_cast<long>(jobs.size()));
    }
    announce();
    work(job);
    const auto ended = [&] { return job.ended.load() == job.count; };
    while (!ended()) {
      if (!(open.load() > 0 && help())) wait_until([&] { return ended() || open.load() > 0; });
    }
    {
      std::lock_guard<SpinLock> lock(queue);
      std::erase(jobs, &job);
      open.store(static_cast<long>(jobs.size()));
    }
    // Its helpers have ended their parts and are leaving.
    while (job.helpers.load() != 0) _mm_pause();
  }

  SpinLock queue;                    // the jobs, a part's exception
  std::vector<Job*> jobs;            // jobs that may have parts left to take
  std::atomic<long> open{0};         // their number
  std::atomic<bool> stop{false};
  std::mutex sleep;                  // for threads asleep until a change
  std::condition_variable wake;
  std::atomic<long> sleepers{0};
  std::vector<std::thread> threads;
};

namespace {

// The pool whose threads run. Its owner ends it; when a long jump skipped
// the owner, the next pool or the process exit does.
std::unique_ptr<Workers::Pool> running;

}  // namespace

Workers::Workers(long threads) : threads_(threads < 1 ? 1 : threads), pool_(nullptr) {
  running.reset();
  if (threads_ > 1) {
    running = std::make_unique<Pool>(threads_ - 1);
    pool_ = running.get();
  }
}

Workers::~Workers() {
  if (pool_ != nullptr && running.get() == pool_) running.reset();
}

void Workers::run(long count, void (*part)(void*, long), void* body) {
  if (pool_ == nullptr || count <= 1) {
    for (long i = 0; i < count; ++i) part(body, i);
    return;
  }
  Job job;
  job.count = count;
  job.part = part;
  job.body = body;
  fegetenv(&job.fenv);
  // Without a tally of the caller's, the job counts its integrals that never
  // converge in one of its own and warns of them here, on the caller's
  // thread: a host need not take warnings from several threads.
  std::optional<StepTally> own;
  if (StepTally::current() == nullptr) own.emplace();
  job.tally = StepTally::current();
  job.failed.store(count);
  {
    SignalHold hold;
    pool_->run(job);
  }
  if (own) {
    const long steps = own->count();
    own.reset();
    for (long k = 0; k < steps; ++k) note_too_many_steps();
  }
  if (job.error) std::rethrow_exception(job.error);
}

}  // namespace c2d
