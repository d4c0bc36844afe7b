#pragma once
// The generic menu: the visible children of one node, five rows at a time with their values.
// BROWSE opens a folder as a submenu, runs an action (after "Are you sure?" for a confirmed one),
// opens the keyboard for a text, the list screen for a list selector, the array editor for an
// array, and otherwise edits the value in place with the main encoder until BROWSE again (keep)
// or a long BROWSE (a float back to its default). A long BROWSE in the application's menu opens
// the setup menu. The row after the last child is Back when a screen lies underneath.
#include "ui/Listener.h"

class Node;

class DrawerNode : public Listener {
 public:
  explicit DrawerNode(Node* node);

  // Lists another node from its first row, editing nothing.
  void setNode(Node* node);
  // Visible children, plus the Back row when a screen lies underneath.
  int itemCount() const;

  bool draw() override;
  bool onEvent(int code) override;

  int getSelected() const { return selected_; }
  int getTop() const { return top_; }
  Node* getEdited() const { return edited_; }

 private:
  void select();
  void longPress();

  Node* node_;
  int selected_ = 0;
  int ticks_ = 0;
  int top_ = 0;
  Node* edited_ = nullptr;
};
