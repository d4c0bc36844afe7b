#pragma once
// The stereo delay: two lines in one interleaved memory, a feedback matrix that can bounce the
// repeats between them, tempo-locked times with subdivisions, a tone section (high and low cut and
// a darkening "analog" low-pass), tape wobble from four triangle oscillators, an LFO on the read
// positions, and a dual mode with its own right time, feedback, balance and panning.
//
// Switching "Enable" off only stops new input and sets the dry gain to 1: the repeats ring out over
// the dry signal, and switching it on again lets them ring on under the new input. The lines,
// oscillators and LFO run continuously; only output that is not finite clears the lines.
//
// The repeats ring through a preset change, so a new set of values never moves them in one
// sample: a read from elsewhere in the lines (a new time, spread, tape or modulation depth) takes
// over from the old read over HandOver::kSamples, while the old set's reads play on beside it (a set
// that arrives meanwhile waits for the hand-over to end); new cuts or a new analog corner take over
// the same way, in a second set of sections that starts from silence (a running section given new
// coefficients answers with a jump of its own, in the feedback loop a burst); the feedback matrix
// and the output gains glide.
#include <atomic>
#include <cstdint>

#include "audio/AudioBlock.h"
#include "dsp/AlignedNew.h"
#include "dsp/GainGlide.h"
#include "dsp/HandOver.h"
#include "dsp/LineFill.h"
#include "effects/CompiledSet.h"

class Node;
class NodeEnum;
class NodeFloat;
class NodeItem;
class NodeOnOff;
class QuadBiquad;
class Tempo;

class DelayEngine final : public AudioBlock {
 public:
  PEDALYARD_ALIGNED_NEW(DelayEngine)

  // Frames of each line, and the longest base read distance compile sets.
  static constexpr uint32_t kFrames = 131072;
  static constexpr int32_t kMaxLength = 129598;

  // Registers "DelayEngine" at the back of the ring and creates the nodes in `folder`; `tempo`
  // may be null (no tempo lock). The first compile() must run before audio flows; until then the
  // block passes its input (lengths 4096 frames, wet 0, dry 1).
  DelayEngine(Node* folder, Tempo* tempo);
  ~DelayEngine();

  // Reads the nodes into the next set of values (compile thread); false.
  bool compile() override;
  // One buffer in place (audio thread); false.
  static bool exec(DelayEngine* delay, float (*buffer)[16]);
  // Lines and their filters back to silence, at no cost for the size of the lines, a hand-over
  // and the glides ended (audio thread).
  void clearState() override;

  // The main "Enable".
  NodeOnOff* getOnOff() const { return onOff_; }
  // Combined with "Enable" at the next compile.
  void setExtOnOff(bool on) { extOnOff_.store(on, std::memory_order_relaxed); }

  // The values compile hands to exec, as one set.
  struct Compiled {
    int32_t enabled;
    int32_t shape;        // 0 triangle, 1 sine, 2 square
    int32_t lengthL;      // base read distances, frames
    int32_t lengthR;
    float tape;           // wobble amount T, frames
    float matrix[4];      // m_LL, m_RL, m_LR, m_RR
    float inputC, inputS; // stereo input into the lines
    float pan[4];         // p_LL, p_RL, p_LR, p_RR
    float dry, wet;
    float increment;      // LFO, table entries per sample
    int32_t offset;       // right LFO offset, table entries
    float depth;          // LFO depth, frames
    float lineTone[5];    // the coefficients of the lines' cuts
    float analogTone[5];  // and of their analog low-passes
  };
  // The set last compiled (compile thread, tests).
  const Compiled& compiled() const { return compiled_; }
  // The low/high cut of line 0 (left) or 1, and the analog low-passes, two per line, left first,
  // that filtered the last buffer (inspection, after exec).
  const QuadBiquad* lineSection(int line) const { return tones_[tone_].line[line]; }
  const QuadBiquad* analogSection(int index) const { return tones_[tone_].analog[index]; }

 private:
  static bool dsp(void* self, float (*buffer)[16]);
  // Takes a new set when one arrived and no hand-over runs, and starts a hand-over when it reads
  // the lines elsewhere.
  void takeNewSet();
  // The two taps of this buffer as `c` reads them, at the wobble and LFO of each sample.
  void readTaps(const Compiled& c, float* tapL, float* tapR) const;

  // The sections that filter what goes into the lines. Only exec sets their coefficients.
  struct Tone {
    QuadBiquad* line[2];
    QuadBiquad* analog[4];  // two per line, left first
    float set[10];          // the coefficients last given: cuts, then analog
  };
  // Gives the set's coefficients to a tone's sections, when they differ from what it has.
  static void setTone(Tone& tone, const Compiled& c);
  // Filters inL and inR in place.
  static void filter(Tone& tone, float* inL, float* inR);
  // The time of a "partempo" item in ms, following its lock when taken.
  float time(NodeFloat* raw, NodeEnum* subdivision, NodeEnum* lock) const;
  // True when a tempo is set and follows the lock's text; *bpm then holds that tempo.
  bool lockTaken(NodeEnum* lock, float* bpm) const;

  Tempo* tempo_;
  // Set from any thread, read by compile.
  std::atomic<bool> extOnOff_{true};

  // Running state (audio thread).
  float* memory_;
  uint32_t writeIndex_ = 0;  // floats, two per frame
  LineFill fill_{kFrames};   // frames written since the lines were last cleared
  float wobble_[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  float wobbleDirection_[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  float phase_ = 0.0f;
  Tone tones_[2];
  int tone_ = 0;  // the tone of active_; the other one is the outgoing set's during a hand-over
  QuadBiquad* lineDesign_;    // compile's: work out the coefficients of a set
  QuadBiquad* analogDesign_;
  float outgoingInL_[16], outgoingInR_[16];  // the line input through the outgoing tone
  float tapL_[16], tapR_[16];
  float outgoingTapL_[16], outgoingTapR_[16];  // the old set's reads during a hand-over
  float wobbleSum_[16], wobbleDifference_[16], lfo_[16];  // the modulators of each sample
  float inL_[16], inR_[16];
  float outL_[16], outR_[16];
  float dryCopy_[2][16];

  CompiledSet<Compiled> exchange_;
  Compiled active_;    // exec's copy
  Compiled outgoing_;  // the set whose reads are handed over from
  Compiled compiled_;  // compile's copy (a shape text it does not know keeps the previous shape)
  HandOver handOver_;
  bool readsHandedOver_ = false;       // the running hand-over moves the reads
  bool toneHandedOver_ = false;        // and the sections
  // The feedback matrix as heard: a new feedback or bounce would otherwise change the repeats
  // written from the bottom of a fade on in one sample, a step heard one delay time later.
  GainGlide<4> matrixGlide_{{0.0f, 0.0f, 0.0f, 0.0f}};
  // The gains applied after the lines, as heard: dry, wet, pan[0..3]. The repeats ring through a
  // preset change; a new mix or panning glides rather than cutting a step into them.
  GainGlide<6> outputGlide_{{1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f}};

  // Nodes.
  NodeOnOff* onOff_;
  NodeItem* time_;
  NodeFloat* timeRaw_;
  NodeEnum* timeSubdivision_;
  NodeEnum* timeLock_;
  NodeFloat* feedback_;
  NodeFloat* mix_;
  NodeItem* toneFolder_;
  NodeFloat* analog_;
  NodeFloat* tape_;
  NodeFloat* hiDamp_;
  NodeFloat* loDamp_;
  NodeFloat* spread_;
  NodeFloat* bounce_;
  NodeItem* modFolder_;
  NodeOnOff* modOnOff_;
  NodeItem* rate_;
  NodeFloat* rateRaw_;
  NodeEnum* rateSubdivision_;
  NodeEnum* rateLock_;
  NodeFloat* depth_;
  NodeEnum* shape_;
  NodeFloat* stereoPhase_;
  NodeItem* dualFolder_;
  NodeOnOff* dualOnOff_;
  NodeItem* rightTime_;
  NodeFloat* rightTimeRaw_;
  NodeEnum* rightTimeSubdivision_;
  NodeEnum* rightTimeLock_;
  NodeEnum* feedbackPolicy_;
  NodeFloat* feedbackRight_;
  NodeFloat* mixBalance_;
  NodeFloat* panLeft_;
  NodeFloat* panRight_;
};
