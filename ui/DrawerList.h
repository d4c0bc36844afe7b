#pragma once
// The slots of a list selector (in practice the preset list): each slot as its bank and slot code
// ("07B") and its name, the current one underlined, the last row Back. BROWSE on a named slot
// selects it (for presets: loads it) and closes; on an empty slot of an editable selector it asks
// for a name and stores the current parameters there. A long BROWSE on a named slot offers
// "Rename", "Delete" and "Overwrite". Every code is swallowed while the list is on top.
#include <string>

#include "ui/Listener.h"

class NodeList;
class NodeParList;

class DrawerList : public Listener {
 public:
  explicit DrawerList(NodeParList* selector);

  // Lists another selector, its current slot selected and scrolled into view.
  void setNode(NodeParList* selector);

  bool draw() override;
  // Every code is consumed except the idle code.
  bool onEvent(int code) override;

  int getSelected() const { return selected_; }
  int getTop() const { return top_; }
  int getRowCount() const { return rowCount_; }

 private:
  int slotCount() const;
  void select();
  void slotActions();

  NodeParList* selector_ = nullptr;
  NodeList* list_ = nullptr;
  int selected_ = 0;
  int ticks_ = 0;
  int top_ = 0;
  int rowCount_ = 0;
};
