#pragma once
// The modulation block: a chorus, flanger or phaser followed by a tremolo with its own switch,
// all driven by low-frequency oscillators that read one of three shared reference shapes. Both
// rates may follow a tempo through their "lock" selectors. The pre-amp instance is mono in its
// modulation (no stereo phase) and sits at the front of the ring; the post instance has stereo
// phase controls and sits at the back.
//
// Switching "Enable" off only changes the compiled gains (dry 1, wet 0, no tremolo): oscillators,
// lines and filters run on. Switching on clears the lines and filters, so that what the block
// plays from then on is heard through it from then on, never the sound from before the switch.
//
// A new set of values never reaches the output in one sample. The preset-change fade silences the
// block's input, not what its lines and stages still hold: at the bottom of the fade a chorus
// reads up to 42 ms of the unfaded sound, and a switch of mode, voices or mix would cut that into
// a step. For HandOver::kSamples after a change the old set plays on beside the new one (the same
// lines and oscillator, filters and stages of its own) and the output moves from the one's sound
// to the other's; a set that arrives meanwhile waits for the hand-over to end. New cuts are part of
// the set: the new path's tone sections take them, while the old path's keep the old ones (a
// running section given new coefficients answers with a jump of its own).
#include <atomic>
#include <cstdint>

#include "audio/AudioBlock.h"
#include "dsp/AlignedNew.h"
#include "dsp/HandOver.h"
#include "effects/CompiledSet.h"

class Node;
class NodeEnum;
class NodeFloat;
class NodeItem;
class NodeOnOff;
class QuadBiquad;
class Tempo;

// The shared shapes: one cycle in 45 points, values 0..1, then the same 45 points again so a read
// at i + 1 or i + 45 never wraps. Built once by the first block that needs them.
extern float* referenceShapeSin;
extern float* referenceShapeSquare;
extern float* referenceShapeTriang;
extern bool referenceShapeInitialized;
void modulationsEngine_initReferenceShapes();

// One first-order all-pass stage of the phaser: the previous input and output.
struct PhaserAllpass {
  float x1;
  float y1;
};
// Zeroes a stage.
void phaserAllpass_init(PhaserAllpass* stage);
// 1 for a positive value, else -1.
float signf(float x);

class ModulationsEngine final : public AudioBlock {
 public:
  PEDALYARD_ALIGNED_NEW(ModulationsEngine)

  static constexpr int kLineSize = 2048;
  // Points of one LFO cycle in a shape table.
  static constexpr int kShapePoints = 45;

  // Creates the nodes in `folder` and compiles once; `tempo` may be null (no tempo lock).
  // `stereo` false: front of the ring, no stereo phase nodes; true: back of the ring.
  ModulationsEngine(Node* folder, Tempo* tempo, bool stereo);
  ModulationsEngine(Node* folder, Tempo* tempo);
  ~ModulationsEngine();

  // Reads the nodes into the next set of values (compile thread); false.
  bool compile() override;
  // Chorus/flanger or phaser, then the tremolo, in place (audio thread); false.
  static bool exec(ModulationsEngine* engine, float (*buffer)[16]);
  // Lines, all-pass stages and tone sections back to silence, a hand-over dropped (audio thread).
  void clearState() override;

  // The block's and the tremolo's "Enable".
  NodeOnOff* getOnOff() const { return onOff_; }
  NodeOnOff* getTremoloOnOff() const { return tremoloOnOff_; }
  // Kept for the family's interface; the block does not depend on it.
  void setExtOnOff(bool on) { extOnOff_.store(on, std::memory_order_relaxed); }

  // One all-pass stage: y = a (x + y1) - x1, then x1 = x and y1 = y.
  static float phaserStageExec(PhaserAllpass* stage, float a, float x);

  // The values compile hands to exec, as one set.
  struct Compiled {
    int32_t on;          // 1 unless "Enable" is "OFF"
    int32_t phaser;      // 1 in "Phaser" mode
    int32_t shape;       // 0 triangle, 1 sine, 2 square
    float increment;     // LFO, table points per sample
    float offset;        // right channel's LFO offset, table points
    float base[3];       // voice base delays, samples
    float gain[3];       // voice gains
    float depth;         // samples
    float lower, upper;  // phaser's angular frequencies
    float feedback;
    float dry, wet;
    float tremoloIncrement;
    float tremoloOffset;
    float tremoloDepth;
    float tremoloWave;
    float tone[5];  // the tone sections' coefficients (the cuts)
  };
  // The set last compiled (compile thread, tests).
  const Compiled& compiled() const { return compiled_; }
  // The tone section of channel 0 or 1 that played the last buffer (inspection, after exec).
  const QuadBiquad* toneSection(int channel) const { return paths_[current_].tone[channel]; }

 private:
  // What one set plays through besides the shared lines and oscillators: per channel, the tone
  // section and the phaser's stages with its feedback. Only exec sets the sections' coefficients.
  struct Path {
    QuadBiquad* tone[2];
    float toneSet[5];  // the coefficients last given to both sections
    PhaserAllpass stages[2][4];
    float feedbackState[2];
  };

  static bool dsp(void* self, float (*buffer)[16]);
  // Takes a new set when one arrived and no hand-over runs, and starts a hand-over when the
  // output would change with it.
  void takeNewSet();
  // Moves the LFO on by one buffer, into lfo_.
  void advanceLfo();
  // The block's output for `c` through `path` from dryCopy_ (before the tremolo), and what the
  // lines take back of it.
  void play(const Compiled& c, Path& path, float (*out)[16], float (*lineFeedback)[16]);
  void timeBasedWet(const Compiled& c, Path& path, float (*wet)[16]);
  void phaseBasedWet(const Compiled& c, Path& path, float (*wet)[16]);
  void writeLines(const float (*lineFeedback)[16]);
  void levelBasedModulationsExec(float (*buffer)[16]);
  // The lines and both paths back to silence.
  void silence();
  // Gives the set's cuts to a path's tone sections, when they differ from what it has.
  static void setTone(Path& path, const Compiled& c);
  // A rate node's value in Hz, or the tempo its lock follows times the subdivision.
  float rate(NodeFloat* raw, NodeEnum* subdivision, NodeEnum* lock, bool tremolo) const;

  Tempo* tempo_;
  bool stereo_;
  // Set from any thread, read by compile.
  std::atomic<bool> extOnOff_{true};

  // Running state (audio thread).
  float* lineL_;
  float* lineR_;
  uint32_t writeIndex_ = 0;
  Path paths_[2];
  QuadBiquad* toneDesign_;  // compile's: works out the tone coefficients of a set
  int current_ = 0;  // the path of active_; the other one is the outgoing set's during a hand-over
  float phase_ = 0.0f;
  float tremoloPhase_ = 0.0f;
  bool wasOn_ = false;  // "Enable" was on in the last buffer
  HandOver handOver_;
  float lfo_[16];                      // the LFO phase of each sample of this buffer
  float wet_[2][16];
  float dryCopy_[2][16];
  float played_[2][2][16];        // [0] the active set's output, [1] the outgoing set's
  float lineFeedback_[2][2][16];  // the same for what the lines take back

  CompiledSet<Compiled> exchange_;
  Compiled active_;    // exec's copy
  Compiled outgoing_;  // the set handed over from
  Compiled compiled_;  // compile's copy (a shape text it does not know keeps the previous shape)

  // Nodes.
  NodeOnOff* onOff_;
  NodeEnum* mode_;
  NodeItem* rate_;
  NodeFloat* rateRaw_;
  NodeEnum* rateSubdivision_;
  NodeEnum* rateLock_;
  NodeFloat* depth_;
  NodeFloat* mix_;
  NodeItem* toneFolder_;
  NodeFloat* emphasis_;
  NodeEnum* shape_;
  NodeFloat* hiCut_;
  NodeFloat* loCut_;
  NodeFloat* stereoPhase_ = nullptr;
  NodeItem* tremoloFolder_;
  NodeOnOff* tremoloOnOff_;
  NodeItem* tremoloRate_;
  NodeFloat* tremoloRateRaw_;
  NodeEnum* tremoloLock_;
  NodeEnum* tremoloSubdivision_;
  NodeFloat* tremoloDepth_;
  NodeFloat* tremoloWave_;
  NodeFloat* tremoloStereoPhase_ = nullptr;
};
