#pragma once
// The tap-tempo overlay. It stays on the stack above the home screen for the unit's life; while a
// tap sequence has measured a tempo it covers the display with the tempo, and it ends a sequence
// after Tempo::kTapTimeOut ticks without a tap. All its state is the tempo block's tap state.
#include "ui/Listener.h"

class Tempo;

class DrawerTempo : public Listener {
 public:
  explicit DrawerTempo(Tempo* tempo);

  // From the fifth tap of a sequence until it ends: the measured tempo over the whole display.
  bool draw() override;
  // The tick, while tapping: counts the sequence's time-out down and ends the sequence at 0.
  bool onEvent(int code) override;

 private:
  Tempo* tempo_;
};
