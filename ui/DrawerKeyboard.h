#pragma once
// A modal on-screen keyboard driven by the main encoder (moves the highlighted key, wrapping) and
// BROWSE (presses it): lower case, upper case and numbers. OK writes the edited text into the
// caller's string, which must outlive the screen; close and the second encoder's button leave it
// as it is. The caller runs waitModal() and reads the string; a caller that must tell an OK from
// a way out (an empty text entered with OK means something) passes `confirmed` as well.
#include <cstddef>
#include <string>

#include "ui/Listener.h"

class DrawerKeyboard : public Listener {
 public:
  // No limit on the text's length.
  static constexpr size_t unlimited = static_cast<size_t>(-1);

  // The edited text starts as the target's text. With `initial`, the target holds `initial` at once
  // (so a cancelled keyboard leaves it there) while the edited text keeps the old value. At
  // `maxLength` bytes the character keys do nothing: callers pass the limit of what the text is
  // kept in (a slot name, a stored text). `confirmed`, when given, becomes true on OK and false
  // otherwise; like the target it must outlive the screen.
  DrawerKeyboard(std::string title, std::string* target, const char* initial = nullptr,
                 size_t maxLength = unlimited, bool* confirmed = nullptr);

  bool draw() override;
  // Every code is consumed.
  bool onEvent(int code) override;

  // Modes: 0 lower case, 1 upper case, 2 numbers (back to lower case), 3 numbers (back to upper).
  int getMode() const { return mode_; }
  int getKey() const { return key_; }
  const std::string& getText() const { return text_; }

 private:
  void press();
  int keyCount() const;
  void close();

  std::string* target_;
  std::string text_;
  std::string title_;
  int key_ = 0;
  int tickPhase_ = 0;
  int mode_ = 0;
  size_t maxLength_;
  bool* confirmed_;
  bool closed_ = false;  // codes still queued behind OK or close change nothing
};
