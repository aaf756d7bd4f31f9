// Counting draws by the seed: every deviate of a seeded, non-negative
// generator state advances the seed variable by one congruential step
// s -> (1366 s + 150889) mod 714025 (the generator's stated recurrence), so
// the number of draws between two seed values is the number of steps.
#pragma once

namespace c2d::test {

inline long next_state(long s) { return (1366 * s + 150889) % 714025; }

// Draws from seed `from` to seed `to`; -1 when more than `limit` steps apart.
inline int draws_between(long from, long to, int limit = 100) {
  for (int n = 0; n <= limit; ++n) {
    if (from == to) return n;
    from = next_state(from);
  }
  return -1;
}

}  // namespace c2d::test
