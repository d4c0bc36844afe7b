#pragma once
// The unit's global tempo, the named tempo sources that time-based effects may follow instead,
// the "lock" selectors through which a delay time or a modulation rate follows one of them, and
// tap tempo. It sits in the chain only to be part of it: its DSP function does nothing.
//
// Threads: taps, the tap state and toString() belong to the system thread (screens); the delay
// and modulation blocks call isLocked() and getTempo() from their compile on the compile thread.
// Sources and lock nodes are added while the tree is built, before any thread runs; tempo values
// are node values (atomic words).
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "audio/AudioBlock.h"
#include "dsp/AlignedNew.h"

class Node;
class NodeEnum;
class NodeFloat;
class NodePreset;

class Tempo final : public AudioBlock {
 public:
  PEDALYARD_ALIGNED_NEW(Tempo)

  // Taps kept for the average, and the ticks a sequence waits for the next tap.
  static constexpr int kTapSlots = 8;
  static constexpr int kTapTimeOut = 20;

  // Registers "Tempo" at the front of the ring; creates "tempo_bpm" in `folder`, leaves it out of
  // presets (when `preset` is given) and persists it.
  Tempo(Node* folder, NodePreset* preset);
  ~Tempo() = default;

  // Appends a named source. Lock nodes made afterwards offer it; earlier ones do not.
  void addTempoSource(NodeFloat* node, const char* name);
  // A "lock" selector under `parent` ("Unlocked", "Global", then every source so far); null and
  // nothing created when `parent` is null.
  NodeEnum* createLinkNode(Node* parent);
  // True for "Global" and for the name of a source; false for null, "Unlocked" and anything else.
  bool isLocked(const char* name) const;
  // The tempo (BPM) a lock text names: the global tempo for "Global", a source's value for its
  // name, 0 otherwise.
  float getTempo(const char* name) const;
  // Sets the global tempo, then every source (each clamps to its range).
  void setTempo(float bpm);

  // One tap: from the fifth tap of a sequence on, the global tempo and every source take the
  // average over the last (up to eight) taps.
  void manualTap();
  // True while tapping once a tempo has been measured.
  bool manualStatus() const;
  // Ends the tap sequence and forgets its taps.
  void manualReset();
  // The tempo shown: the first tempo a lock node follows that is neither 0 nor the global one,
  // else the global one, as "%.1f".
  std::string toString() const;

  // The tap state the tap-tempo overlay reads and counts down (system thread).
  bool isTapping() const { return tapping_; }
  int getTapCount() const { return tapCount_; }
  int getTimeOut() const { return timeOut_; }
  void setTimeOut(int ticks) { timeOut_ = ticks; }
  // The global tempo node ("tempo_bpm").
  NodeFloat* getTempoNode() const { return tempoNode_; }

  // Does nothing; false.
  bool compile() override;
  // Leaves the buffer alone; false.
  static bool exec(Tempo* tempo, float (*buffer)[16]);

 private:
  static bool dsp(void* self, float (*buffer)[16]);
  // The node of the first source called `name`, or null.
  NodeFloat* findSource(const char* name) const;

  NodeFloat* tempoNode_;
  bool tapping_ = false;
  int timeOut_ = 0;
  int64_t stamps_[kTapSlots] = {};
  int ringIndex_ = 0;
  int tapCount_ = 0;
  std::vector<std::pair<NodeFloat*, const char*>> sources_;
  std::vector<NodeEnum*> linkNodes_;
};
