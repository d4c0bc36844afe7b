#pragma once
// A codec without hardware: its input is the generated guitar-like signal (endless, on input 1;
// input 2, the second instrument's, stays silent) or a list of captured buffers played once; its output is counted and the first
// buffers are kept for inspection. Paced, it delivers one buffer per 333.3 us of the monotonic
// clock like the board, sleeping until each is due; unpaced, as fast as it is asked.
#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

#include "audio/BlockPacer.h"
#include "audio/CodecBlock.h"
#include "audio/CodecInterface.h"
#include "audio/GuitarSignal.h"

class SimulatedCodec : public CodecInterface {
 public:
  // The generated signal; keeps the first `keepBlocks` buffers written.
  explicit SimulatedCodec(bool paced = false, size_t keepBlocks = 0);
  // Plays `captured` once, then reads nothing more.
  SimulatedCodec(std::vector<CodecBlock> captured, bool paced = false, size_t keepBlocks = 0);

  bool initialize() override { return true; }
  // Paced: lets the audio thread's sleeps end on time. Returns false.
  bool start(void (*callback)()) override;
  // Paced, sleeps until the next buffer is due first. False, after a yield, once the captured
  // buffers are used up (and with a test's clock that stands still).
  bool audioRead(float gain) override;
  // Counts the buffer and keeps it while there is room; always true.
  bool audioWrite(float gain) override;
  void setInputGain(int, int) override {}

  // True once every captured buffer was read (never for the generated signal).
  bool inputEnded() const;
  // Buffers written so far; the first keptCount() of them are at kept().
  size_t blocksWritten() const { return written_.load(std::memory_order_acquire); }
  size_t keptCount() const;
  const CodecBlock* kept() const { return kept_.get(); }

 private:
  bool generated_;
  bool paced_;
  BlockPacer pacer_;
  GuitarSignal signal_;
  std::vector<CodecBlock> captured_;
  std::atomic<size_t> position_{0};
  std::unique_ptr<CodecBlock[]> kept_;
  size_t keepBlocks_;
  std::atomic<size_t> written_{0};
};
