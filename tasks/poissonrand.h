// POISSONRAND -- a Poisson deviate of mean xm, drawn from the process's
// uniform generator through the seed variable idum.
//
// Below mean 12 the deviate is the number of uniforms whose running product
// stays above exp(-xm): a result k consumes exactly k + 1 uniforms. From 12 on
// it is drawn by rejection under a Lorentzian hull, two uniforms per trial
// (one when the candidate is negative). The functions of the mean are cached
// for the next call with the same mean. The routine checks nothing: it is an
// object module that refers to nothing but ran2_ and lngamma_.
#pragma once

extern "C" float poissonrand_(float* xm, long* idum);
