#pragma once
// A bottom screen standing in for the home screen: it covers the display with nothing and keeps
// every code that reaches it.
#include <vector>

#include "ui/Listener.h"

class ScreenSink : public Listener {
 public:
  bool draw() override { return true; }
  bool onEvent(int code) override {
    codes.push_back(code);
    return true;
  }
  std::vector<int> codes;
};
