// The thread pool: every part once, nested jobs, the lowest failure's
// exception on the caller, traps and tallies carried to the workers, signals
// kept off them, no threads left behind; and the renderers, whose meshes do
// not depend on the thread count or on the order of their parts.
#include "engine/workers.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cfenv>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/host.h"
#include "engine/surfcore.h"
#include "engine/surfmodel.h"
#include "tests/engine/galaxy_oracle.h"

namespace {

constexpr long kThreadCounts[] = {1, 2, 8};

TEST(Workers, EveryPartRunsOnceAlsoInNestedJobs) {
  for (long threads : kThreadCounts) {
    c2d::Workers workers(threads);
    std::vector<std::atomic<int>> runs(4 * 300);
    workers.for_each(4, [&](long outer) {
      workers.for_each(300, [&](long inner) { ++runs[static_cast<std::size_t>(outer * 300 + inner)]; });
    });
    for (const auto& r : runs) ASSERT_EQ(r.load(), 1) << threads << " threads";
  }
}

TEST(Workers, TheLowestFailingPartsExceptionReachesTheCaller) {
  for (long threads : kThreadCounts) {
    c2d::Workers workers(threads);
    try {
      workers.for_each(100, [](long i) {
        if (i == 30 || i == 70) throw std::runtime_error("part " + std::to_string(i));
      });
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "part 30") << threads << " threads";
    }
    // The pool is whole afterwards.
    std::atomic<long> sum{0};
    workers.for_each(100, [&](long i) { sum += i; });
    EXPECT_EQ(sum.load(), 4950);
  }
}

// Runs f on `count` parts that last long enough for every worker to join;
// returns the threads that ran them.
template <class F>
std::set<std::thread::id> threads_of(c2d::Workers& workers, long count, F&& f) {
  std::mutex mutex;
  std::set<std::thread::id> ids;
  workers.for_each(count, [&](long i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    {
      std::lock_guard<std::mutex> lock(mutex);
      ids.insert(std::this_thread::get_id());
    }
    f(i);
  });
  return ids;
}

// A trap becomes an exception, as in a task (iraf/fpe.h).
void on_fpe(int, siginfo_t*, void*) {
  std::feclearexcept(FE_ALL_EXCEPT);
  throw std::runtime_error("floating point divide by zero");
}

TEST(Workers, PartsRunWithTheCallersTrapsAndATrapReachesTheCaller) {
  struct sigaction action = {}, saved;
  action.sa_sigaction = on_fpe;
  action.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigaction(SIGFPE, &action, &saved);
  std::feclearexcept(FE_ALL_EXCEPT);
  const int traps = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;
  feenableexcept(traps);
  c2d::Workers workers(8);
  std::vector<int> seen(64);
  const std::set<std::thread::id> ran_on = threads_of(workers, 64, [&](long i) {
    seen[static_cast<std::size_t>(i)] = fegetexcept();
  });
  EXPECT_GT(ran_on.size(), 1u);
  for (int s : seen) EXPECT_EQ(s, traps);
  // Parts from 8 on divide by zero, on every thread.
  volatile double zero = 0.0;
  try {
    threads_of(workers, 64, [&](long i) {
      volatile double q = 1.0 / (i >= 8 ? zero : 1.0);
      (void)q;
    });
    ADD_FAILURE() << "no trap";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "floating point divide by zero");
  }
  std::atomic<long> ran{0};
  workers.for_each(64, [&](long) { ++ran; });
  EXPECT_EQ(ran.load(), 64);
  fedisableexcept(FE_ALL_EXCEPT);
  sigaction(SIGFPE, &saved, nullptr);
}

class Silent final : public c2d::Host {
 public:
  float real_param(std::string_view) override { return 0.0f; }
  void warn(std::string_view line) override { lines.emplace_back(line); }
  std::vector<std::string> lines;
};

TEST(Workers, IntegralsThatNeverConvergeCountInTheCallersTally) {
  Silent host;
  c2d::Host* previous = c2d::set_host(&host);
  {
    c2d::StepTally tally;
    c2d::Workers workers(8);
    workers.for_each(100, [](long) { c2d::note_too_many_steps(); });
    EXPECT_EQ(tally.count(), 100);
    EXPECT_TRUE(host.lines.empty());
    EXPECT_EQ(c2d::too_many_steps_line(tally.count()), "Too many steps. (100 integrals)");
  }
  c2d::note_too_many_steps();  // no tally: one line at once
  EXPECT_EQ(host.lines, std::vector<std::string>{"Too many steps."});
  EXPECT_EQ(c2d::too_many_steps_line(1), "Too many steps. (1 integral)");
  // No tally, and parts on workers: a line each, all on the caller's thread.
  host.lines.clear();
  std::set<std::thread::id> warned_on;
  struct ThreadOf final : c2d::Host {
    std::set<std::thread::id>* ids;
    long lines = 0;
    float real_param(std::string_view) override { return 0.0f; }
    void warn(std::string_view) override {
      ids->insert(std::this_thread::get_id());
      ++lines;
    }
  } thread_of;
  thread_of.ids = &warned_on;
  c2d::set_host(&thread_of);
  c2d::Workers workers(8);
  threads_of(workers, 40, [](long) { c2d::note_too_many_steps(); });
  EXPECT_EQ(thread_of.lines, 40);
  EXPECT_EQ(warned_on, std::set<std::thread::id>{std::this_thread::get_id()});
  c2d::set_host(previous);
}

TEST(Workers, NoThreadTakesAnInterruptWhileAJobRuns) {
  c2d::Workers workers(8);
  std::vector<int> held(64);
  threads_of(workers, 64, [&](long i) {
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    held[static_cast<std::size_t>(i)] = sigismember(&mask, SIGINT) && sigismember(&mask, SIGTERM) &&
                                        !sigismember(&mask, SIGFPE);
  });
  for (int h : held) EXPECT_TRUE(h);
  sigset_t after;
  pthread_sigmask(SIG_BLOCK, nullptr, &after);
  EXPECT_FALSE(sigismember(&after, SIGINT));
}

long process_threads() {
  long n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// The process's thread count once it is `expected`, or after a second: a
// joined thread leaves /proc a moment after the join returns.
long threads_settled_at(long expected) {
  for (int k = 0; k < 100 && process_threads() != expected; ++k) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return process_threads();
}

TEST(Workers, APoolWhoseOwnerWasSkippedEndsWithTheNextOne) {
  const long before = process_threads();
  // IRAF's interrupt leaves a task by a long jump, past the owner's destructor.
  new c2d::Workers(4);
  EXPECT_EQ(threads_settled_at(before + 3), before + 3);
  {
    c2d::Workers next(2);
    EXPECT_EQ(threads_settled_at(before + 1), before + 1);
  }
  EXPECT_EQ(threads_settled_at(before), before);
}

// Runs the parts last to first: a renderer must not care.
class Backwards final : public c2d::Parallel {
 public:
  void run(long count, void (*part)(void*, long), void* body) override {
    for (long i = count - 1; i >= 0; --i) part(body, i);
  }
};

TEST(Workers, MeshesDoNotDependOnThreadsOrTheOrderOfParts) {
  const c2d_test::Galaxy g{1000.0, 0.5, 1.5, 0.3, 30.0, 3.0, 50.0, 70.0, 1.5};
  const c2d::ModelParams p = c2d::model_params(c2d_test::table_of(g, 0.3, -0.6));
  for (long osamp : {2L, 3L}) {
    const c2d::RenderControls serial{31, osamp, false, 1.0f};
    const long n = 32, ncore = c2d::core_mesh_size(16, serial);
    std::vector<float> core(ncore * ncore), outer(n * n);
    c2d::render_core(p, ncore, serial, core);
    c2d::render_outer(p, n, ncore, serial, outer);
    c2d::Workers workers(8);
    Backwards backwards;
    for (c2d::Parallel* parallel : {static_cast<c2d::Parallel*>(&workers), static_cast<c2d::Parallel*>(&backwards)}) {
      c2d::RenderControls c = serial;
      c.parallel = parallel;
      std::vector<float> core2(core.size(), -1.0f), outer2(outer.size(), -1.0f);
      c2d::render_core(p, ncore, c, core2);
      c2d::render_outer(p, n, ncore, c, outer2);
      EXPECT_EQ(core2, core) << "osamp " << osamp;
      EXPECT_EQ(outer2, outer) << "osamp " << osamp;
    }
  }
}

}  // namespace
