#pragma once
// The modal question box: a title, an optional message and one to three buttons chosen with the
// main encoder and confirmed by pressing and releasing BROWSE. The caller passes the address of
// an int in its own frame, runs waitModal() and reads the chosen button's index. The box is drawn
// on the display and mirrored into the monochrome buffer.
#include <string>

#include "ui/Listener.h"

class DrawerPopup : public Listener {
 public:
  // Kind 0: "Ok"; 1: "Back", "Ok"; 2: "Back", "Ok", "Save" (indexes 0, 1, 2). For kind 1 a result
  // that is not 0 on entry starts on "Ok". The result must outlive the pop-up.
  DrawerPopup(std::string title, std::string message, int kind, int* result);

  bool draw() override;
  // Every code is consumed; only a BROWSE press on this pop-up arms the release that confirms.
  bool onEvent(int code) override;

  int getSelected() const { return selected_; }

 private:
  int buttonCount() const;
  void drawMonochrome() const;

  std::string title_;
  std::string message_;
  int selected_ = 0;
  int kind_;
  int* result_;
  bool armed_ = false;
};
