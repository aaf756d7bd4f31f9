#include "engine/workers.h"

#include <pthread.h>

#include <atomic>
#include <cfenv>
#include <condition_variable>
#include <csignal>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/host.h"

namespace c2d {
namespace {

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
  long helpers = 0;            // workers inside work() on this job (under the mutex)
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

struct Workers::Pool {
  explicit Pool(long helpers) {
    // Threads inherit the signal mask of the thread that creates them.
    SignalHold hold;
    for (long t = 0; t < helpers; ++t) threads.emplace_back([this] { serve(); });
  }
  ~Pool() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stop = true;
    }
    changed.notify_all();
    for (std::thread& t : threads) t.join();
  }

  // Takes parts of `job` until none is left, with the job's environment.
  void work(Job& job) {
    fenv_t saved;
    fegetenv(&saved);
    fesetenv(&job.fenv);
    StepTally* previous = StepTally::install(job.tally);
    for (long i = job.next.fetch_add(1); i < job.count; i = job.next.fetch_add(1)) {
      // Parts above a failed one are skipped; those below still run, so the
      // lowest failure is found.
      if (i < job.failed.load()) {
        try {
          job.part(job.body, i);
        } catch (...) {
          std::lock_guard<std::mutex> lock(mutex);
          if (i < job.failed.load()) {
            job.failed.store(i);
            job.error = std::current_exception();
          }
        }
      }
      if (job.ended.fetch_add(1) + 1 == job.count) {
        std::lock_guard<std::mutex> lock(mutex);
        changed.notify_all();
      }
    }
    StepTally::install(previous);
    fesetenv(&saved);
  }

  // A queued job with parts left to take, dropping those without (under the mutex).
  Job* open_job() {
    while (!jobs.empty() && jobs.front()->next.load() >= jobs.front()->count) jobs.erase(jobs.begin());
    for (Job* job : jobs) {
      if (job->next.load() < job->count) return job;
    }
    return nullptr;
  }

  // Joins `job` as a helper (under the mutex, which it releases meanwhile).
  void help(Job& job, std::unique_lock<std::mutex>& lock) {
    ++job.helpers;
    lock.unlock();
    work(job);
    lock.lock();
    if (--job.helpers == 0) changed.notify_all();
  }

  void serve() {
    SignalHold held;  // already held; marks this thread's jobs as nested
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      Job* job = nullptr;
      changed.wait(lock, [&] { return stop || (job = open_job()) != nullptr; });
      if (stop) return;
      help(*job, lock);
    }
  }

  // Runs `job` with the workers and waits for its end, helping any other
  // job meanwhile (a part of this job may have started one).
  void run(Job& job) {
    std::unique_lock<std::mutex> lock(mutex);
    jobs.push_back(&job);
    changed.notify_all();
    lock.unlock();
    work(job);
    lock.lock();
    for (;;) {
      if (job.ended.load() == job.count && job.helpers == 0) break;
      if (Job* other = open_job()) {
        help(*other, lock);
        continue;
      }
      changed.wait(lock);
    }
    std::erase(jobs, &job);
  }

  std::mutex mutex;
  std::condition_variable changed;  // a job queued or ended, a helper left, or stop
  std::vector<Job*> jobs;           // jobs that may have parts left to take
  bool stop = false;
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
  job.tally = StepTally::current();
  job.failed.store(count);
  SignalHold hold;
  pool_->run(job);
  if (job.error) std::rethrow_exception(job.error);
}

}  // namespace c2d
