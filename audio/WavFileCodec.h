#pragma once
// A codec on sound files: it plays a 48000 Hz mono or stereo file as its input (mono feeds both
// channels) and records its output into a stereo 32-bit float WAV file.
//
// The audio thread never touches the files: a file thread reads ahead into one ring of buffers and
// writes from another, so audioRead and audioWrite only copy a buffer (or yield while the file
// thread catches up). At the end of the input file the last buffer is completed with silence and
// then no buffer is read any more; inputEnded() says so. The output file's header is kept up to
// date after every write, so the file is whole even if the process is killed.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "audio/BlockPacer.h"
#include "audio/BlockRing.h"
#include "audio/CodecInterface.h"

struct sf_private_tag;

class WavFileCodec : public CodecInterface {
 public:
  static constexpr size_t kRingBlocks = 256;  // 85 ms each way
  using Ring = BlockRing<kRingBlocks>;

  // Either path may be empty: that direction is not used. Paced, the input is read at one buffer
  // per 333.3 us; unpaced as fast as it is asked for.
  WavFileCodec(std::string inputPath, std::string outputPath, bool paced = false);
  // close().
  ~WavFileCodec() override;

  // Opens the files and starts the file thread. False, with a log line, when the input cannot be
  // read or is not 48000 Hz mono or stereo, or the output cannot be created.
  bool initialize() override;
  // False, after a yield, while no buffer is ready (or due), and for good at the end of the input.
  bool audioRead(float gain) override;
  // Queues the buffer for the file, yielding while the queue is full; false without an output.
  bool audioWrite(float gain) override;
  void setInputGain(int, int) override {}

  // True once the whole input file has been read out.
  bool inputEnded() const;
  // Frames in the input file (0 without one).
  int64_t inputFrames() const { return inputFrames_; }
  // True once writing the output failed; buffers written since then are dropped.
  bool outputFailed() const { return outputFailed_.load(std::memory_order_acquire); }
  // Writes out every buffer already queued, stops the file thread and closes the files. Called
  // when the audio thread no longer reads or writes.
  void close();

 private:
  void run();
  bool fillInput(float* frames);
  bool drainOutput(float* frames);

  std::string inputPath_;
  std::string outputPath_;
  bool paced_;
  BlockPacer pacer_;
  sf_private_tag* input_ = nullptr;
  sf_private_tag* output_ = nullptr;
  int inputChannels_ = 0;
  int64_t inputFrames_ = 0;
  std::unique_ptr<Ring> inRing_;
  std::unique_ptr<Ring> outRing_;
  std::atomic<bool> inputDone_{false};
  std::atomic<bool> outputFailed_{false};
  std::atomic<bool> running_{false};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};
