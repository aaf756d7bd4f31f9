// Uniform deviates in [0, 1): a congruential generator (modulus 714025)
// behind a 97-entry shuffle table. The table is one per process, shared by
// every caller and every task the process runs; the congruential state lives
// in the caller's seed variable, so callers with different seed variables
// share the table but advance their own states.
#pragma once

namespace c2d {

// The next deviate, in 0 .. 0.99999863 (never 1). The first call of the
// process, and every call with a negative seed, refills the table from the
// seed; later calls with a non-negative seed continue from the table. On
// return the seed holds the state, in 0..714024. Seeds outside the valid
// range (above 150889 or below -2147332758 when initialising) are reduced to
// a state in 0..714024 too, by the non-negative remainder.
float ran2(long& seed);

}  // namespace c2d

// RAN2 -- uniform random deviate in [0, 1); seed < 0 restarts the sequence.
extern "C" float ran2_(long* seed);
