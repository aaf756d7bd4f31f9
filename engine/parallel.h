// How a renderer runs its independent parts (pixels, mesh rows): in order on
// the calling thread, or side by side on the threads of a Parallel
// (engine/workers.h). Each part writes only its own outputs and computes them
// exactly as it would alone, so no result depends on the order of the parts,
// the thread that runs one or the number of threads.
#pragma once

#include <type_traits>

namespace c2d {

class Parallel {
 public:
  virtual ~Parallel() = default;

  // part(body, i) for i = 0..count-1; returns when every part has ended. When
  // parts throw, rethrows the exception of the lowest one that did: the one
  // running them in order would have met first.
  virtual void run(long count, void (*part)(void* body, long i), void* body) = 0;

  template <class F>
  void for_each(long count, F&& f) {
    using Body = std::remove_reference_t<F>;
    run(count, [](void* body, long i) { (*static_cast<Body*>(body))(i); }, &f);
  }
};

// f(i) for i = 0..count-1 on `parallel`, or in order without one.
template <class F>
void for_each(Parallel* parallel, long count, F&& f) {
  if (parallel) {
    parallel->for_each(count, f);
  } else {
    for (long i = 0; i < count; ++i) f(i);
  }
}

}  // namespace c2d
