// The draws and the noise of the selection-function simulation (task
// zaradeva, t_selsim.cpp): pure computations on the process's uniform
// generator ran2_ and Poisson deviate poissonrand_, each advancing the seed
// variable it is given. The order of the draws is part of the result: the
// same seed, ranges and template give the same detection table.
#pragma once

#include <span>

namespace c2d::selsim {

// The range file: line 1 the ranges of LTOT, BT and RE; line 2 those of E,
// RD, I (degrees) and NB; line 3 the fixed PHIB, PHID, DX, DY and DB of every
// trial.
struct Ranges {
  float tfmin, tfmax, btmin, btmax, remin, remax;
  float emin, emax, rdmin, rdmax, idmin, idmax, nbmin, nbmax;
  float phib, phid, dx, dy, db;
};

// Turns the bounds into what the draws are uniform in: with `loggen` the
// base-10 logarithms of the LTOT, RE and RD bounds (which must be positive),
// and always the sines of the inclination bounds.
void prepare(Ranges& r, bool loggen);

// One trial's values, in the parameter table's units.
struct Draw {
  float tf, bt, re, e, rd, id, nb;  // LTOT, BT, RE, E, RD, I (degrees), NB
};

// Seven uniforms in the order LTOT, BT, RE, E, RD, I, NB, each value formed
// as min + u (max - min) on prepared ranges. BT is clamped to [0, 1] and I to
// [0, 85] degrees; nothing else.
Draw draw(const Ranges& r, bool loggen, long& seed);

// The noisy image: out = Poisson(model egain) / egain + template, pixel by
// pixel over nx by ny frames (x fastest in memory), drawn column by column
// (x outer, y inner) as the simulation has always drawn them.
void add_noise(std::span<const float> model, std::span<const float> tmpl, long nx, long ny, float egain,
               long& seed, std::span<float> out);

}  // namespace c2d::selsim
