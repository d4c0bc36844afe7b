#pragma once
// A codec on sound files: it plays a 48000 Hz mono or stereo file as its input and records its
// output into a stereo 32-bit float WAV file. A stereo file is the two inputs as recorded; a mono
// file is input 1 alone, with input 2 silent: input 2 is the second instrument's, whose dry signal
// the unit adds to its output, so a copy there would cover the chain's sound with the dry guitar.
//
// The audio thread never touches the files: a file thread reads ahead into one ring of buffers and
// writes from another, so audioRead and audioWrite only copy a buffer (or sleep a little while
// the file thread catches up). The file thread sleeps while the rings have room and buffers to spare: the
// audio thread wakes it when a ring has room for, or holds, a chunk of buffers (it posts a
// semaphore, which never blocks), and it wakes by itself at least every 20 ms. At the end of the
// input file the last buffer is completed with silence; inputEnded() says so, and the file thread
// logs it once. Offline no buffer is read after that; played live, silence follows. The output file's header is kept up to
// date after every write, so the file is whole even if the process is killed.
#include <atomic>
#include <cstdint>
#include <semaphore.h>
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
  // Buffers moved per file access.
  static constexpr size_t kChunkBlocks = 64;
  using Ring = BlockRing<kRingBlocks>;

  // How the input is played.
  enum class Play {
    // As fast as it is asked for, ending with the file: a render.
    Offline,
    // As the board's converter delivers it, one buffer per 333.3 us, and silence after the end of
    // the file for as long as the unit runs: what is changed meanwhile is heard, tails ring out.
    RealTime,
    // As RealTime, but as fast as it is asked for: paired with an output that sets the pace.
    AtTheOutputsPace,
  };

  // Either path may be empty: that direction is not used.
  WavFileCodec(std::string inputPath, std::string outputPath, Play play = Play::Offline);
  // close().
  ~WavFileCodec() override;

  // Opens the files and starts the file thread. False, with a log line, when the input cannot be
  // read or is not 48000 Hz mono or stereo, or the output cannot be created or is the input.
  bool initialize() override;
  // In real time: lets the audio thread's sleeps end on time. Returns false.
  bool start(void (*callback)()) override;
  // In real time, sleeps until the next buffer is due first. False while no buffer is ready (after
  // a pause of 0.1 ms). At the end of the input: played live, a silent buffer; offline false for
  // good (after a pause of 10 ms, so that a caller asking again and again does not keep a
  // processor busy).
  bool audioRead(float gain) override;
  // Queues the buffer for the file, sleeping while the queue is full; false without an output.
  bool audioWrite(float gain) override;
  void setInputGain(int, int) override {}

  Play play() const { return play_; }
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
  // A silent buffer into the shared buffer, in real time when so played.
  bool readSilence();
  bool fillInput(float* frames);
  bool drainOutput(float* frames);
  // Posts only while no post is pending, so that a caller asking in a loop does not pile up
  // posts for the file thread to count down.
  void wakeFileThread() {
    int pending = 0;
    if (sem_getvalue(&wake_, &pending) == 0 && pending > 0) return;
    sem_post(&wake_);
  }

  std::string inputPath_;
  std::string outputPath_;
  Play play_;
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
  sem_t wake_;
  std::thread thread_;
};
