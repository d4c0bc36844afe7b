#pragma once
// Runs the audio processor without its threads, for tests and tools: reads buffers from a codec,
// runs the per-buffer function on each, and takes the compile thread's part on the audio clock:
// one compile pass before the first buffer and one every 30 buffers (10 ms of audio), plus the
// pass a fade asks for, right after the buffer that finished the fade-out. The same input and node
// changes therefore give the same output, run after run.
#include <cstddef>
#include <functional>

class CodecInterface;

class OfflineRunner {
 public:
  static constexpr size_t kBlocksPerCompilePass = 30;

  // Makes `codec` the only registered and the active codec (initialising it) and attaches the
  // runner as the processor's compile side. ready() says whether the codec answered.
  explicit OfflineRunner(CodecInterface& codec);

  bool ready() const { return ready_; }
  // One turn: the compile pass when one is due, then one buffer if the codec has one ready. True
  // when a buffer was processed.
  bool step();
  // Steps until `maxBlocks` buffers were processed, or until the codec has no buffer and `ended`
  // says its input is over (without `ended`: as soon as the codec has no buffer). Returns the
  // buffers processed by this call.
  size_t run(size_t maxBlocks, const std::function<bool()>& ended = {});

  size_t blocks() const { return blocks_; }
  size_t compilePasses() const { return passes_; }

 private:
  bool ready_ = false;
  size_t blocks_ = 0;
  size_t passes_ = 0;
  bool compileDue_ = true;
};
