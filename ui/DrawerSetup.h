#pragma once
// The setup menu: the root's settings folders ("sfolder" items) and the system node, titled
// "Setup"; BROWSE opens one as a node menu. The last row is Back when a screen lay underneath at
// construction.
#include <vector>

#include "ui/Listener.h"

class Node;

class DrawerSetup : public Listener {
 public:
  DrawerSetup();

  bool draw() override;
  bool onEvent(int code) override;

  const std::vector<Node*>& getItems() const { return items_; }
  int getSelected() const { return selected_; }

 private:
  std::vector<Node*> items_;
  int selected_ = 0;
  int ticks_ = 0;
  int top_ = 0;
  int rowCount_ = 0;
};
