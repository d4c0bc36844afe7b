#pragma once
// The application of the unit in normal mode. Its constructor builds everything a player sees and
// hears: the board support, the identity texts, the preset list and selector, the folders of the
// signal chain and the settings, the sixteen blocks of the chain, the MIDI and controller nodes,
// the board settings and the base screens. It is itself an audio block, "Varnock", at the back
// of the chain, whose audio function passes the buffer on unchanged and whose compile pass maps a
// few nodes onto the LEDs, the board flags, the USB gadget and the input and output gains.
//
// The construction order is the order of the tree's children and of the chain, and it is the
// order in which persisted values load: keep it.
#include <functional>
#include <vector>

#include "app/UsbGadgetMode.h"
#include "audio/AudioBlock.h"

class DelayEngine;
class DynaComp;
class Equalizer;
class Expr;
class IrLoader;
class Mixer;
class ModulationsEngine;
class NamPlayer;
class Node;
class NodeColor;
class NodeControlMidiCC;
class NodeControlMidiPC;
class NodeControlMulti;
class NodeEnum;
class NodeFloat;
class NodeItem;
class NodeList;
class NodeOnOff;
class NodePreset;
class NoiseGate;
class Pickup;
class ReverbFDN;
class Tempo;
class Tuner;
class VarnockBoard;

class Varnock final : public AudioBlock {
 public:
  // What the unit builds around the tree and the chain. An offline run of the chain (the render
  // tool, tests) leaves either out.
  struct Parts {
    // Makes the board support (and with it the control sources the controllers list); null or
    // empty: no board, and the compile pass leaves the board flags alone.
    std::function<VarnockBoard*()> board;
    // Pushes the base screens once the tree is complete.
    std::function<void(Varnock&)> screens;
  };
  // The unit's own board support and screens.
  static Parts unitParts();

  // Registers the application block on the "app" node and builds the unit under `root`.
  Varnock(Node* app, Node* root);
  Varnock(Node* app, Node* root, Parts parts);
  // The unit never deletes its application; tests do: deletes the blocks it made (not the nodes,
  // which belong to the tree, nor the board).
  ~Varnock();

  // The compile pass; never ends the pass.
  bool compile() override;

  // The "app" node the application block and the chain folders belong to.
  Node* getAppNode() const { return node; }
  NodeList* getPresetList() const { return presets_; }
  NodePreset* getPresetNode() const { return preset_; }
  VarnockBoard* getBoard() const { return board_; }
  Tempo* getTempo() const { return tempo_; }
  Tuner* getTuner() const { return tuner_; }
  NamPlayer* getNamAmp() const { return namAmp_; }
  NamPlayer* getNamDrive() const { return namDrive_; }
  IrLoader* getIrLoader() const { return irLoader_; }
  Pickup* getPickup() const { return pickup_; }
  Mixer* getMixer() const { return mixer_; }
  NodeFloat* getVolumeNode() const { return vol_; }
  NodeFloat* getAuxNode() const { return aux_; }
  NodeFloat* getLevelNode() const { return level_; }
  const std::vector<NodeItem*>& getAssignNodes() const { return assigns_; }
  // The gains of the last compile pass.
  float getMasterGain() const { return masterGain_; }
  float getIn2Gain() const { return in2Gain_; }

 private:
  static bool exec(void* block, float (*buf)[16]);

  void buildFolders(Node* app, Node* root);
  void buildOutput();
  void buildBlocks(Node* app, Node* root);
  void buildControls(Node* root);
  void writeLeds();

  VarnockBoard* board_ = nullptr;

  NodeList* presets_ = nullptr;
  NodePreset* preset_ = nullptr;

  // Folders, in the order they are made.
  NodeItem* gate_ = nullptr;
  NodeItem* exp_ = nullptr;
  NodeItem* comp_ = nullptr;
  NodeItem* modPre_ = nullptr;
  NodeItem* drive_ = nullptr;
  NodeItem* amp_ = nullptr;
  NodeItem* ir_ = nullptr;
  NodeItem* eq_ = nullptr;
  NodeItem* mod_ = nullptr;
  NodeItem* delay_ = nullptr;
  NodeItem* reverb_ = nullptr;
  NodeItem* output_ = nullptr;
  NodeItem* settings_ = nullptr;
  NodeItem* tunerFolder_ = nullptr;
  NodeItem* input_ = nullptr;
  NodeItem* pickupFolder_ = nullptr;
  NodeItem* misc_ = nullptr;
  NodeItem* pst_ = nullptr;

  NodeFloat* gain1_ = nullptr;
  NodeFloat* gain2_ = nullptr;
  NodeFloat* vol_ = nullptr;
  NodeFloat* aux_ = nullptr;
  NodeFloat* level_ = nullptr;
  NodeFloat* presetTempo_ = nullptr;
  NodeColor* color_ = nullptr;
  std::vector<NodeItem*> assigns_;
  NodeEnum* midiAddress_ = nullptr;
  NodeOnOff* lift_ = nullptr;
  NodeEnum* headphones_ = nullptr;
  NodeEnum* encoder_ = nullptr;
  NodeEnum* usbMode_ = nullptr;

  // Blocks, in the order they are made.
  Tempo* tempo_ = nullptr;
  NamPlayer* namAmp_ = nullptr;
  NamPlayer* namDrive_ = nullptr;
  ModulationsEngine* modPreBlock_ = nullptr;
  DynaComp* compBlock_ = nullptr;
  Expr* expBlock_ = nullptr;
  NoiseGate* gateBlock_ = nullptr;
  Tuner* tuner_ = nullptr;
  Pickup* pickup_ = nullptr;
  IrLoader* irLoader_ = nullptr;
  Equalizer* eqBlock_ = nullptr;
  ModulationsEngine* modBlock_ = nullptr;
  DelayEngine* delayBlock_ = nullptr;
  ReverbFDN* reverbBlock_ = nullptr;
  Mixer* mixer_ = nullptr;

  // Compile thread.
  UsbGadgetMode usb_;
  float masterGain_ = 0.0f;
  float in2Gain_ = 0.0f;
};
