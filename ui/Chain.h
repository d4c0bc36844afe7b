#pragma once
// The signal-chain screen, opened from the home screen. The effect blocks of the application (the
// "hfolder" items of the app node whose first child is their "on_off" switch) stand in a row of
// tiles with a cursor. On a block, the four encoders edit its quick parameters, BROWSE opens its
// menu, a long BROWSE switches it on or off, and the encoder buttons bind it to one of the four
// assignment slots the home screen shows. Left of the first block (the preset position) the
// encoders step presets, open the preset list and edit level and volume; BROWSE opens the
// settings folder, a long BROWSE the setup menu. The second encoder's button or the idle code
// closes it.
#include <vector>

#include "ui/Listener.h"
#include "ui/lvgl/lv_types.h"

class Node;
class NodeEnum;
class NodeFloat;
class NodeItem;
class NodePreset;

class Chain : public Listener {
 public:
  Chain(Node* app, Node* second, NodePreset* preset, NodeFloat* level, NodeFloat* volume,
        std::vector<NodeItem*> assigns);

  // Stores the three and puts the cursor at the preset position; the block lists stay.
  void setNodes(Node* app, Node* second, NodePreset* preset);
  // True when the block's first child is an "on_off" switch that is on.
  static bool isEnabled(Node* block);
  // One block tile at (x, y) of `parent`, with the line that joins it to the tile before it.
  static void createBlock(lv_obj_t* parent, int x, int y, int colour, const char* name, bool selected,
                          const char* text);
  // A block's quick parameters: its visible parameters and those of its visible modules, in
  // order, without its switch and without tempo-locked modules. Empty for null.
  static std::vector<Node*> getFastNodes(Node* block);
  // Binds the block under the cursor to assignment slot k, and unbinds it from the others.
  void assignCursor(int k);

  bool draw() override;
  bool onEvent(int code) override;

  // -1: the preset position; 0..n-1: a block.
  int getCursor() const { return cursor_; }
  const std::vector<Node*>& getBlocks() const { return blocks_; }
  Node* getSettings() const { return settings_; }

 private:
  bool onBlock() const { return cursor_ >= 0 && cursor_ < int(blocks_.size()); }
  // Quick parameter k of the block under the cursor, null when none.
  Node* fastNode(int k) const;
  // The preset position's tiles, for the current preset's slot index (-1: none).
  void drawPresetTiles(lv_obj_t* screen, int index);

  Node* app_;
  Node* second_;
  NodePreset* preset_;
  NodeFloat* volume_;
  NodeFloat* level_;
  int cursor_ = -1;
  Node* settings_ = nullptr;
  std::vector<Node*> blocks_;
  std::vector<NodeEnum*> switches_;
  std::vector<NodeItem*> assigns_;
};
