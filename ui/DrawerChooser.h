#pragma once
// A modal list of option texts, the last row "Back". The chosen option (or "" for Back and for
// the second encoder's button) goes into the caller's string, which must outlive the screen; the
// caller runs waitModal() and reads it.
#include <string>
#include <vector>

#include "ui/Listener.h"

class DrawerChooser : public Listener {
 public:
  DrawerChooser(std::string title, std::vector<std::string> options, std::string* result);

  bool draw() override;
  // Every code is consumed.
  bool onEvent(int code) override;

 private:
  void answer(std::string text);

  int selected_ = 0;
  int top_ = 0;
  int rowCount_;
  std::string* result_;
  std::string title_;
  std::vector<std::string> options_;
  bool answered_ = false;  // codes still queued behind the answer change nothing
};
