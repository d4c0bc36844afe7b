#include "app/Varnock.h"

#include <cstdlib>
#include <initializer_list>
#include <string>

#include "app/GainLaws.h"
#include "app/InfoData.h"
#include "app/PresetLeds.h"
#include "app/VarnockBoard.h"
#include "app/VarnockBsp.h"
#include "audio/AudioProcessor.h"
#include "controls/IOArray.h"
#include "controls/NodeControlMidiCC.h"
#include "controls/NodeControlMidiPC.h"
#include "controls/NodeControlMulti.h"
#include "effects/DelayEngine.h"
#include "effects/DynaComp.h"
#include "effects/Equalizer.h"
#include "effects/Expr.h"
#include "effects/IrLoader.h"
#include "effects/Mixer.h"
#include "effects/ModulationsEngine.h"
#include "effects/NamPlayer.h"
#include "effects/NoiseGate.h"
#include "effects/Pickup.h"
#include "effects/ReverbFDN.h"
#include "effects/Tempo.h"
#include "effects/Tuner.h"
#include "nodes/NodeColor.h"
#include "nodes/NodeEnum.h"
#include "nodes/NodeFloat.h"
#include "nodes/NodeItem.h"
#include "nodes/NodeList.h"
#include "nodes/NodeOnOff.h"
#include "nodes/NodePreset.h"
#include "nodes/Storage.h"
#include "ui/DrawerTempo.h"
#include "ui/DrawerTuner.h"
#include "ui/Home.h"
#include "ui/AssignSlot.h"
#include "ui/MainColor.h"

namespace {
// Outputs of the I/O array besides the preset LEDs.
constexpr int kGroundLiftOutput = 8;
constexpr int kHeadphoneMonoOutput = 9;

// Options of the enumerations the application makes; the nodes keep pointers to them.
const std::vector<const char*> kMidiChannels = {"0", "1", "2",  "3",  "4",  "5",  "6",  "7",
                                                "8", "9", "10", "11", "12", "13", "14", "15"};
const std::vector<const char*> kHeadphoneModes = {"STEREO", "MONO/L"};
const std::vector<const char*> kEncoderModes = {"CW", "CCW"};
const std::vector<const char*> kUsbModes = {"Data", "Audio"};

// Keys and labels of the numbered nodes; they must outlive the nodes.
const char* const kAssignKeys[] = {"assign1", "assign2", "assign3", "assign4"};
const char* const kAssignLabels[] = {"assing1", "assing2", "assing3", "assing4"};
const char* const kCcKeys[] = {"_cc1", "_cc2", "_cc3", "_cc4",  "_cc5", "_cc6",
                               "_cc7", "_cc8", "_cc9", "_cc10", "_cc11"};

NodeItem* folder(Node* parent, const char* key, const char* label, const char* type) {
  return new NodeItem(parent, key, label, "", type);
}

void styleChainFolder(Node* node, int color) {
  node->setStyleColor(color);
  node->setStyleMode("mini");
}

// The unit's board support, as the compile pass sees it.
class UnitBoard final : public VarnockBoard {
 public:
  UnitBoard() : bsp_(new VarnockBsp()) {}
  void setEncoderReversed(bool reversed) override { bsp_->setEncoderReversed(reversed); }
  bool usbDataMode() const override { return bsp_->usbDataMode(); }
  void setUsbDataMode(bool data) override { bsp_->setUsbDataMode(data); }

 private:
  VarnockBsp* const bsp_;  // lives as long as the process
};

// The three base screens, bottom to top; the home screen puts the amp player's tone controls
// and gain on its encoders.
void pushScreens(Varnock& app) {
  auto* home = new Home(app.getAppNode(), nullptr, app.getPresetNode(), app.getTuner(), app.getTempo(),
                        app.getAssignNodes());
  new DrawerTempo(app.getTempo());
  new DrawerTuner(app.getTuner());
  NamPlayer* amp = app.getNamAmp();
  home->setControls(amp->getLow(), amp->getMid(), amp->getTreble(), amp->getGain());
  home->setVolumeNode(app.getVolumeNode());
  home->setLevelNode(app.getLevelNode());
  home->setTuner(app.getTuner());
}
}  // namespace

Varnock::Parts Varnock::unitParts() {
  Parts parts;
  parts.board = []() -> VarnockBoard* { return new UnitBoard(); };
  parts.screens = &pushScreens;
  return parts;
}

Varnock::Varnock(Node* app, Node* root) : Varnock(app, root, unitParts()) {}

Varnock::Varnock(Node* app, Node* root, Parts parts) : AudioBlock("Varnock", app, &Varnock::exec, kBack) {
  // The board support comes first: it makes the control sources the controllers list below.
  if (parts.board) board_ = parts.board();
  setInfoData(root);

  presets_ = new NodeList(root, "presets", "Presets", "pst_pst", 16384, 60);
  presets_->setGroup(3);
  preset_ = new NodePreset(app, "preset", "Preset", "", presets_);

  buildFolders(app, root);
  buildOutput();
  buildBlocks(app, root);

  for (int i = 0; i < 4; ++i) assigns_.push_back(new NodeAssign(root, kAssignKeys[i], kAssignLabels[i]));
  for (NodeItem* assign : assigns_) Storage::addItem(assign);

  buildControls(root);

  lift_ = new NodeOnOff(misc_, "lift", "Ground Lift", NodeOnOff::OFF);
  headphones_ = new NodeEnum(misc_, "headp", "Headphones", kHeadphoneModes, "STEREO");
  encoder_ = new NodeEnum(misc_, "encoder", "Encoder mode", kEncoderModes, "CW");
  for (Node* node : std::initializer_list<Node*>{lift_, headphones_, encoder_, gain1_, gain2_}) Storage::addItem(node);
  preset_->setOnChange(&AudioProcessor::debounce);
  preset_->setLoadWatch(&AudioProcessor::changesBegin, &AudioProcessor::changesEnd);

  usbMode_ = new NodeEnum(folder(root, "usb", "USB", "sfolder"), "usb_mode", "Mode", kUsbModes, "Data");
  Storage::addItem(usbMode_);

  if (parts.screens) parts.screens(*this);
}

void Varnock::buildFolders(Node* app, Node* root) {
  gate_ = folder(app, "gate", "Gate", "hfolder");
  exp_ = folder(app, "exp", "Expr", "hfolder");
  comp_ = folder(app, "comp", "Comp", "hfolder");
  modPre_ = folder(app, "mod_pre", "Mod", "hfolder");
  drive_ = folder(app, "drive", "Drive", "hfolder");
  amp_ = folder(app, "amp", "Amp", "hfolder");
  ir_ = folder(app, "ir", "IR", "hfolder");
  eq_ = folder(app, "eq", "Eq", "hfolder");
  mod_ = folder(app, "mod", "Mod", "hfolder");
  delay_ = folder(app, "delay", "Delay", "hfolder");
  reverb_ = folder(app, "reverb", "Rev", "hfolder");
  output_ = folder(app, "output", "Master", "hfolder");

  settings_ = folder(root, "settings", "Settings", "sfolder");
  tunerFolder_ = folder(settings_, "tuner", "Tuner", "hfolder");
  input_ = folder(settings_, "input", "Input", "hfolder");
  gain1_ = new NodeFloat(input_, "gain1", "In 1 digital gain", -15, 15, 6, "dB", 0.5f, false, 1);
  gain2_ = new NodeFloat(input_, "gain2", "In 2 digital gain", -15, 15, 6, "dB", 0.5f, false, 1);
  pickupFolder_ = folder(input_, "pickup", "Pickup Simulator", "vfolder");
  misc_ = folder(settings_, "misc", "Misc", "hfolder");

  styleChainFolder(gate_, 0x888844);
  styleChainFolder(exp_, 0x88FF66);
  styleChainFolder(comp_, 0xFFFF00);
  styleChainFolder(modPre_, 0x7777FF);
  styleChainFolder(drive_, 0xFF6600);
  styleChainFolder(amp_, 0xFF0000);
  styleChainFolder(ir_, 0xFF8844);
  styleChainFolder(eq_, 0xFFAA00);
  styleChainFolder(mod_, 0x00FFFF);
  styleChainFolder(delay_, 0x00FF00);
  styleChainFolder(reverb_, 0xFF00FF);
  output_->setStyleMode("mini");
}

void Varnock::buildOutput() {
  tempo_ = new Tempo(output_, preset_);
  vol_ = new NodeFloat(output_, "vol", "Volume", 0, 100, 50, "%", 0.5f, false, 0);
  aux_ = new NodeFloat(output_, "aux", "IN 2 Volume", 0, 100, 50, "%", 0.5f, false, 0);
  pst_ = folder(output_, "pst", "Preset Specific", "vfolder");
  level_ = new NodeFloat(pst_, "level", "Level", -20, 20, 0, "dB", 0.5f, false, 1);
  presetTempo_ = new NodeFloat(pst_, "tmp", "Preset TEMPO", 30, 240, 120, "BPM", 0.5f, false, 1);
  color_ = new NodeColor(pst_, "color", "Preset Color", "00AA00");
  tempo_->addTempoSource(presetTempo_, "Preset");
  // The volumes belong to the room, not to the sound: a preset neither stores nor changes them.
  preset_->addIgnoreNode(vol_);
  preset_->addIgnoreNode(aux_);
  Storage::addItem(vol_);
  Storage::addItem(aux_);
}

void Varnock::buildBlocks(Node* app, Node* root) {
  auto* dry = reinterpret_cast<float (*)[16]>(AudioProcessor::getInput());
  namAmp_ = new NamPlayer(amp_, root, preset_, "nam_amp", "Nam Amp", true);
  namDrive_ = new NamPlayer(drive_, root, preset_, "nam_drive", "Nam Drive", false);
  modPreBlock_ = new ModulationsEngine(modPre_, tempo_, false);
  compBlock_ = new DynaComp(comp_, preset_);
  expBlock_ = new Expr(exp_);
  // Gated on both channels, triggered by the dry input 1, not persisted.
  gateBlock_ = new NoiseGate(gate_, 3, 3, AudioProcessor::getInput(), false);
  tuner_ = new Tuner(tunerFolder_, false);
  pickup_ = new Pickup(pickupFolder_, true);
  irLoader_ = new IrLoader(ir_, root, "ir_list");
  eqBlock_ = new Equalizer(eq_);
  modBlock_ = new ModulationsEngine(mod_, tempo_, true);
  delayBlock_ = new DelayEngine(delay_, tempo_);
  reverbBlock_ = new ReverbFDN(reverb_);
  mixer_ = new Mixer(app, dry);
}

void Varnock::buildControls(Node* root) {
  midiAddress_ = new NodeEnum(misc_, "midi_a", "MIDI Address", kMidiChannels, "0");
  auto* programChange = new NodeControlMidiPC(root, "cpst", "Midi PC", preset_, 0, midiAddress_);
  Node* const ccTargets[] = {
      namDrive_->getOnOff(),       modPreBlock_->getOnOff(), namAmp_->getOnOff(),   irLoader_->getOnOff(),
      reverbBlock_->getOnOff(),    modBlock_->getOnOff(),    modBlock_->getTremoloOnOff(),
      compBlock_->getOnOff(),      gateBlock_->getOnOff(),   delayBlock_->getOnOff(), tuner_->getOnOff(),
  };
  for (int i = 0; i < 11; ++i) new NodeControlMidiCC(root, kCcKeys[i], "Midi CC", ccTargets[i], i + 1, midiAddress_);
  NodeItem* ctl1 = new NodeItem(pst_, "ctl1", "Controller 1", "mctrl", "module");
  new NodeControlMulti(root, "multi1", "Control", midiAddress_, ctl1, preset_, 3);
  NodeItem* ctl2 = new NodeItem(pst_, "ctl2", "Controller 2", "mctrl", "module");
  new NodeControlMulti(root, "multi2", "Control", midiAddress_, ctl2, preset_, 3);

  // Everything a preset holds exists now, so the stored preset loads whole.
  Storage::addItem(preset_);
  Storage::addItem(midiAddress_);
  Storage::addItem(programChange);
}

Varnock::~Varnock() {
  delete mixer_;
  delete reverbBlock_;
  delete delayBlock_;
  delete modBlock_;
  delete eqBlock_;
  delete irLoader_;
  delete pickup_;
  delete tuner_;
  delete gateBlock_;
  delete expBlock_;
  delete compBlock_;
  delete modPreBlock_;
  delete namDrive_;
  delete namAmp_;
  delete tempo_;
}

bool Varnock::compile() {
  const int rgb = static_cast<int>(std::strtoul(color_->toString().c_str(), nullptr, 16));
  set_main_color(rgb);
  for (const LedWrite& led : presetLedWrites(preset_->getIndex(), rgb)) {
    IOArray::set_bit(led.output, 1);
    IOArray::set_pwm(led.output, led.duty);
  }
  IOArray::set_bit(kGroundLiftOutput, lift_->isValue(NodeOnOff::ON) ? 1 : 0);
  IOArray::set_pwm(kGroundLiftOutput, -1);
  IOArray::set_bit(kHeadphoneMonoOutput, headphones_->isValue("MONO/L") ? 1 : 0);
  IOArray::set_pwm(kHeadphoneMonoOutput, -1);

  if (board_ != nullptr) {
    board_->setEncoderReversed(encoder_->isValue("CCW"));
    usb_.follow(usbMode_->isValue("Data"), *board_);
  }

  masterGain_ = masterGain(level_->getValue(), vol_->getValue());
  in2Gain_ = in2Gain(aux_->getValue());
  pickup_->setExtGain(input1Gain(gain1_->getValue()));
  const float in2 = input2Gain(in2Gain_, gain2_->getValue());
  mixer_->setMixerValue(masterGain_, masterGain_, 0, 0, 0, in2, 0, in2);
  return false;
}

bool Varnock::exec(void*, float (*)[16]) { return false; }
