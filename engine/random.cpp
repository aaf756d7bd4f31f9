#include "engine/random.h"

namespace c2d {
namespace {

// Generator constants: state' = (kMultiplier*state + kIncrement) mod kModulus.
// For a state in 0..714024 the product stays below 2^30, so 32-bit IRAF
// integers and our 64-bit ones give the same sequence.
constexpr long kModulus = 714025;
constexpr long kMultiplier = 1366;
constexpr long kIncrement = 150889;
// The real nearest to 1.4005112e-6, slightly above 1/714025; the largest
// deviate is 714024 times it, 0.99999863.
constexpr float kScale = 1.4005112e-6f;
constexpr int kTableSize = 97;

// The remainder in 0..kModulus-1 for any value, negative ones included.
long reduce(long v) {
  const long r = v % kModulus;
  return r < 0 ? r + kModulus : r;
}

long next_state(long state) { return (kMultiplier * state + kIncrement) % kModulus; }

class ShuffleTable {
 public:
  float draw(long& seed) {
    long state;
    if (seed < 0 || !initialised_) {
      // (kIncrement - seed) mod kModulus, reduced first so no seed can overflow.
      state = reduce(kIncrement - reduce(seed));
      fill(state);
    } else {
      state = reduce(seed);
    }
    const long j = (kTableSize * last_) / kModulus;
    last_ = table_[j];
    state = next_state(state);
    table_[j] = state;
    seed = state;
    return static_cast<float>(last_) * kScale;
  }

 private:
  void fill(long& state) {
    initialised_ = true;
    for (long& entry : table_) {
      state = next_state(state);
      entry = state;
    }
    state = next_state(state);
    last_ = state;
  }

  long table_[kTableSize] = {};
  long last_ = 0;  // the entry taken last; it chooses the next one
  bool initialised_ = false;
};

// The one table of the process.
ShuffleTable shuffle_table;

}  // namespace

float ran2(long& seed) { return shuffle_table.draw(seed); }

}  // namespace c2d

extern "C" float ran2_(long* seed) { return c2d::ran2(*seed); }
