#pragma once
// Stands in for the gadget's sound card. The compile-thread side (open, close, speed, volume, the
// card list) is scripted and recorded by the test thread; the audio-thread side (delay, read,
// write, prepare, state) answers from atomics and checks that every stream it is handed is open:
// a closed stream stays allocated, so a use after close is counted rather than crashing, and its
// open flag is a plain field, so a close racing a use shows under ThreadSanitizer.
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "audio/UsbAudioBackend.h"

struct UsbAudioBackend::Stream {
  bool capture = false;
  bool open = true;
};

class FakeUsbBackend : public UsbAudioBackend {
 public:
  // Compile-thread side.
  bool cardListed() override {
    ++cardChecks;
    return listed;
  }
  int openStream(bool capture, Stream** stream) override {
    ++(capture ? captureOpens : playbackOpens);
    const int error = capture ? captureOpenError : playbackOpenError;
    if (error != 0 && !openedOnError) {
      *stream = nullptr;
      return error;
    }
    streams_.push_back(std::make_unique<Stream>());
    streams_.back()->capture = capture;
    *stream = streams_.back().get();
    return error;
  }
  void closeStream(Stream* stream) override {
    ++closes;
    stream->open = false;
  }
  int setSpeed(bool playback, int value) override {
    speeds.emplace_back(playback, value);
    return 0;
  }
  bool captureVolume(long* min, long* max, long* volume) override {
    if (!mixer) return false;
    *min = volumeMin;
    *max = volumeMax;
    *volume = volumeNow;
    return true;
  }

  // Audio-thread side.
  int delay(Stream* stream, int64_t* frames) override {
    check(stream);
    *frames = (stream->capture ? captureDelay : playbackDelay).load(std::memory_order_relaxed);
    return 0;
  }
  long writeFrames(Stream* stream, const int32_t* data, long frames) override {
    check(stream);
    writes.fetch_add(1, std::memory_order_relaxed);
    const long result = writeResult.load(std::memory_order_relaxed);
    lastWriteFrames = frames;
    std::memcpy(written, data, sizeof(int32_t) * 2 * static_cast<size_t>(std::min(frames, 128L)));
    return result == kAll ? frames : result;
  }
  long readFrames(Stream* stream, int32_t* data, long frames) override {
    check(stream);
    reads.fetch_add(1, std::memory_order_relaxed);
    const long result = readResult.load(std::memory_order_relaxed);
    const long got = result == kAll ? frames : result;
    for (long i = 0; i < 2 * std::max(got, 0L); ++i) data[i] = host[i % 32];
    return got;
  }
  int prepare(Stream* stream) override {
    check(stream);
    prepares.fetch_add(1, std::memory_order_relaxed);
    return 0;
  }
  bool preparedOrRunning(Stream* stream) override {
    check(stream);
    return healthy.load(std::memory_order_relaxed);
  }

  // Answers "every frame asked for".
  static constexpr long kAll = 1L << 40;

  // Script.
  bool listed = true;
  bool mixer = true;
  long volumeMin = 0, volumeMax = 100, volumeNow = 100;
  int captureOpenError = 0, playbackOpenError = 0;
  bool openedOnError = false;  // an error after the stream opened (configuration failed)
  std::atomic<long> writeResult{kAll};
  std::atomic<long> readResult{kAll};
  std::atomic<bool> healthy{true};
  std::atomic<int64_t> captureDelay{128};
  std::atomic<int64_t> playbackDelay{128};
  int32_t host[32] = {};  // the host's playback, interleaved, repeated

  // Record.
  int cardChecks = 0, captureOpens = 0, playbackOpens = 0, closes = 0;
  std::vector<std::pair<bool, int>> speeds;
  std::atomic<int> writes{0}, reads{0}, prepares{0};
  std::atomic<int> closedUses{0};
  long lastWriteFrames = 0;
  int32_t written[256] = {};

  int openStreams() const {
    int count = 0;
    for (const auto& s : streams_) count += s->open ? 1 : 0;
    return count;
  }

 private:
  void check(Stream* stream) {
    if (stream == nullptr || !stream->open) closedUses.fetch_add(1, std::memory_order_relaxed);
  }
  std::vector<std::unique_ptr<Stream>> streams_;
};
