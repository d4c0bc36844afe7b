#pragma once
// Base of every effect block and of the application object. A block registers its DSP function in
// the audio processor's ring while it is constructed and lives as long as the process; compile()
// runs every 10 ms on the compile thread and prepares everything the DSP function uses, and the
// DSP function runs on the audio thread, in place on the shared buffer.
class Node;

// The DSP function: the block (untyped) and the shared buffer (2 rows of 16 frames). True ends the
// chain for this buffer. It only reads what compile() prepared and the processor's readers; it
// never allocates, locks or blocks.
using AudioDspFunction = bool (*)(void*, float (*)[16]);

class AudioBlock {
 public:
  // Where a block joins the ring.
  static constexpr int kBack = 0;
  static constexpr int kFront = 1;

  // Stores node and name (the text is not copied). A non-null `exec` is registered with
  // AudioProcessor::addBlock at `position` (1 front, 0 back, anything else nowhere).
  AudioBlock(char const* name, Node* node, AudioDspFunction exec, int position);

  // Reads the block's nodes and prepares the DSP function's state (compile thread). True ends the
  // current compile pass.
  virtual bool compile() = 0;

  // Audio thread, between two calls of the DSP function: forgets every sample the block has heard
  // (lines, filter histories, detectors), keeping what compile() prepared, so that its next call
  // starts from silence. Blocks call it themselves when they are switched on; the processor calls
  // it when the block's output was not finite. Never allocates, locks or waits.
  virtual void clearState() {}

  const char* getName() const { return name; }

  AudioBlock(const AudioBlock&) = delete;
  AudioBlock& operator=(const AudioBlock&) = delete;

 protected:
  // Blocks live as long as the process and are never deleted through this base.
  ~AudioBlock() = default;

  Node* node;
  const char* name;
};
