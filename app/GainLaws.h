#pragma once
// The unit's volume laws. A percentage p maps to 0.0321... x (e^(0.03469202 p) - 1): 0 % is
// silence and 100 % is about unity, with a curve close to the ear's. The arithmetic (which steps
// are single and which double precision) is part of the law: units must agree to the last bit.

// Master gain of both outputs: "level" (dB) shifts the "vol" (%) law.
float masterGain(float levelDb, float volPercent);
// Gain of input 2 on both outputs before its trim: the "aux" (%) law.
float in2Gain(float auxPercent);
// The input trims: 1.334 x 10^(dB / 20) for input 1 (applied by the pickup block) ...
float input1Gain(float gainDb);
// ... and the same trim on top of the input-2 law (applied by the mixer).
float input2Gain(float in2, float gainDb);
