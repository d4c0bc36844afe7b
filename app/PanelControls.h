#pragma once
// The unit's panel by name, for the host profile's stand-ins (the panel pipe and the window's
// keys): which inputs each control drives and which keys of the window work it.
//
// Footswitches fs1 fs2 fs3 and buttons browse btn2..btn5 are one input each; encoders enc1..enc5
// are two contacts, turned clockwise (A leads) or back.
#include <string>

struct PanelControl {
  const char* name;
  int bit;        // the input of a switch; -1 for an encoder
  int a, b;       // the contacts of an encoder, as wired; -1 for a switch
  const char* key;      // window key: press, or one detent clockwise
  const char* keyBack;  // window key: one detent counter-clockwise (encoders only)
};

inline constexpr int kPanelControls = 13;
extern const PanelControl panelControls[kPanelControls];

// The expression pedal in the window: one key moves it a tenth of its travel toward the toe, the
// other toward the heel (repeating while held); the travel is 0 to 3300 mV at the converter.
inline constexpr const char* kPedalToeKey = "Y";
inline constexpr const char* kPedalHeelKey = "H";
inline constexpr int kPedalTravelMv = 3300;
inline constexpr int kPedalStepMv = 330;

// The control of that name, or null.
const PanelControl* findPanelControl(const std::string& name);
// The control a window key works (`back`: the counter-clockwise key of an encoder), or null.
const PanelControl* findPanelKey(const std::string& key, bool* back);
