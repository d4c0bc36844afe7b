#pragma once
// The event codes the generic screens answer, by what a person does: the main encoder and its
// BROWSE button, and the second encoder's button, which backs out of a screen.
#include "ui/EventDispatcher.h"

namespace ScreenCode {
inline constexpr int turnRight = EventCode::group1 + EventCode::encoderUp;            // 10
inline constexpr int turnLeft = EventCode::group1 + EventCode::encoderDown;           // 11
inline constexpr int browsePress = EventCode::group1 + EventCode::press;              // 12
inline constexpr int browseRelease = EventCode::group1 + EventCode::shortRelease;     // 13
inline constexpr int browseHold = EventCode::group1 + EventCode::hold;                // 14
inline constexpr int browseHoldRelease = EventCode::group1 + EventCode::holdRelease;  // 15
inline constexpr int back = EventCode::group2 + EventCode::shortRelease;              // 43

// The other encoders' turns, which the menus swallow so that nothing underneath moves.
inline bool isOtherEncoder(int code) {
  for (int group : {EventCode::group2, EventCode::group3, EventCode::group4, EventCode::group5})
    if (code == group + EventCode::encoderUp || code == group + EventCode::encoderDown) return true;
  return false;
}
}  // namespace ScreenCode
