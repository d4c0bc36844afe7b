#pragma once
// The three RGB LEDs above the footswitches show which preset of the bank of three is current, in
// the preset's colour. Each colour channel is an I/O array output with a software PWM duty of
// 0..31 (the channel's top five bits).
#include <array>

struct LedWrite {
  int output;
  int duty;
};

// The nine duties, in the order they are written: footswitch slot 0, 1, 2, and within a slot its
// outputs in wiring order. The slot of presetIndex % 3 shows rgb; the others are dark. An index of
// -1 (no preset) leaves all three dark.
std::array<LedWrite, 9> presetLedWrites(int presetIndex, int rgb);
