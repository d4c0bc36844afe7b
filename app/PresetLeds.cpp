#include "app/PresetLeds.h"

namespace {
enum Channel { kRed, kGreen, kBlue };

struct Wire {
  int output;
  Channel channel;
};

// The outputs of each slot's LED in wiring order; slot 2 is wired differently from the others.
constexpr Wire kWiring[3][3] = {
    {{10, kBlue}, {11, kGreen}, {12, kRed}},
    {{13, kBlue}, {14, kGreen}, {15, kRed}},
    {{0, kRed}, {1, kBlue}, {2, kGreen}},
};

int component(int rgb, Channel channel) {
  const int shift = channel == kRed ? 16 : channel == kGreen ? 8 : 0;
  return (rgb >> shift) & 0xFF;
}
}  // namespace

std::array<LedWrite, 9> presetLedWrites(int presetIndex, int rgb) {
  const int lit = presetIndex < 0 ? -1 : presetIndex % 3;
  std::array<LedWrite, 9> writes{};
  int n = 0;
  for (int slot = 0; slot < 3; ++slot)
    for (const Wire& wire : kWiring[slot])
      writes[n++] = {wire.output, slot == lit ? component(rgb, wire.channel) >> 3 : 0};
  return writes;
}
