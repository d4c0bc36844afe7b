#pragma once
// The tuner screen. It stays on the stack above the tap-tempo overlay for the unit's life and
// covers the whole display while the tuner is on: note, octave, deviation bar, frequency, level
// and the reference pitch, which the main encoder steps. A footswitch release or hold turns the
// tuner off; the other footswitch codes are swallowed so that nothing below reacts to them. While
// the tuner is off it draws nothing and passes every code on.
#include "ui/Listener.h"

class Tuner;

class DrawerTuner : public Listener {
 public:
  explicit DrawerTuner(Tuner* tuner);

  bool draw() override;
  bool onEvent(int code) override;

 private:
  Tuner* tuner_;
};
