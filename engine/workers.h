// Threads that run the independent parts of a fit side by side: the pixels
// and mesh rows of the renderers, the two bands of a model. The random draws
// of a fit never leave the task's thread.
//
// A job's parts run with the floating-point environment (the task's traps)
// and the step tally (engine/host.h) of the thread that starts it; an
// exception in a part reaches that thread once every part has ended (the
// lowest failing part's, engine/parallel.h), so the task ends with one error.
//
// The workers take no signal but the synchronous ones, and a thread that
// starts a job holds the others back until the job ends: IRAF's interrupt
// handler leaves the task by a long jump, which must never happen on a
// worker nor while a job is under way. One pool runs at a time in a process:
// creating one ends the threads of any earlier one whose owner a long jump
// skipped, and they end at the process exit at the latest.
#pragma once

#include "engine/parallel.h"

namespace c2d {

class Workers final : public Parallel {
 public:
  // threads >= 1 in all, the calling thread included: 1 starts none.
  explicit Workers(long threads);
  ~Workers() override;
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  long threads() const { return threads_; }
  // Parts run on the calling thread and on idle workers; a part may start a
  // job of its own, and a thread waiting for its job helps with others.
  void run(long count, void (*part)(void*, long), void* body) override;

  struct Pool;

 private:
  long threads_;
  Pool* pool_;  // nullptr with one thread
};

}  // namespace c2d
