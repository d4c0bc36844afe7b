#pragma once
// The home screen, bottom of the stack for the unit's life. It shows the current preset (name,
// bank number and slot letter, a mark while edited), the tempo, the master volume, the input and
// output meters with their clip marks and four parameter tiles, and turns the controls into the
// everyday actions: volume on the main encoder, preset steps while BROWSE is held, the amp
// controls on the other encoders, slots and banks on the footswitches, tap tempo, the tuner,
// saving, and the assign views that put one block's quick parameters on the encoders. A short
// BROWSE opens the signal-chain screen.
#include <string>
#include <vector>

#include "ui/Listener.h"
#include "ui/lvgl/lv_types.h"

class Node;
class NodeFloat;
class NodeItem;
class NodePreset;
class Tempo;
class Tuner;

class Home : public Listener {
 public:
  // Ticks (of 200 ms) an edit overlay, an assign view and a pending bank stay.
  static constexpr int kOverlayTicks = 6;
  static constexpr int kAssignTicks = 40;
  static constexpr int kBankTicks = 40;

  // `tuner` is not kept: setTuner gives it. `assigns` are the four assignment slots.
  Home(Node* app, Node* second, NodePreset* preset, Tuner* tuner, Tempo* tempo, std::vector<NodeItem*> assigns);

  void setTuner(Tuner* tuner);
  void setVolumeNode(NodeFloat* volume);
  void setLevelNode(NodeFloat* level);
  // The four amp controls, on encoders 2 to 5.
  void setControls(NodeFloat* c1, NodeFloat* c2, NodeFloat* c3, NodeFloat* c4);
  void setVersion(std::string version);
  void setNodes(Node* app, Node* second, NodePreset* preset);

  // One step of a parameter, shown in the edit overlay in `colour` (0: the parameter's tile colour).
  void editParam(NodeFloat* node, bool up, int colour);
  // Opens the assign view of slot k (0..3); -1 closes it.
  void showAssign(int k);
  // One step of the assign view's quick parameter k; keeps the view open.
  void editAssign(int k, bool up);

  bool draw() override;
  bool onEvent(int code) override;

  // 0 idle, 1 BROWSE held, 2 BROWSE held and presets stepped.
  int getArmState() const { return armState_; }
  // The bank chosen with the footswitch pairs and not loaded yet; -1 when none.
  int getPendingBank() const { return pendingBank_; }
  Node* getAssignNode() const { return assignNode_; }
  Node* getEditedParam() const { return edited_; }
  int getOverlayTime() const { return overlayTime_; }

 private:
  // Amp control k, or the assign view's quick parameter k while one is open.
  void encoder(int k, bool up);
  void footswitchPressed(int slot);
  void footswitchReleased(int slot);
  void bankStep(int step);
  void countDown();
  // Whether a tap entry holds the footswitches (a tempo measured and still tapping).
  bool tapping() const;

  void drawOverlay(lv_obj_t* screen);
  void drawPreset(lv_obj_t* screen);
  void drawTempo(lv_obj_t* screen);
  void drawLevels(lv_obj_t* screen);

  Node* app_;
  Node* second_;
  NodePreset* preset_;
  Tuner* tuner_ = nullptr;
  Tempo* tempo_;
  Node* edited_ = nullptr;
  int overlayTime_ = 0;
  int overlayColour_ = 0;
  NodeFloat* volume_ = nullptr;
  NodeFloat* level_ = nullptr;
  NodeFloat* controls_[4] = {};
  int assignTime_ = 0;
  int pendingBank_ = -1;
  int bankTime_ = 0;
  Node* assignNode_ = nullptr;
  std::vector<Node*> fastNodes_;
  std::vector<NodeItem*> assigns_;
  int armState_ = 0;
  std::string version_;
};
