#pragma once
// A codec on a PC sound card through ALSA: a named PCM device for capture and/or playback, stereo
// at 48000 Hz with 16-frame periods where the device allows. The streams are non-blocking: while a
// device has no buffer ready the audio thread yields and polls, as it does on the board's FIFOs.
// With both directions the periods are kept short for live playing; with one, the buffer is
// longer, since a file or generated input does not care about latency.
#include <atomic>
#include <cstdint>
#include <string>

#include "audio/CodecInterface.h"

struct _snd_pcm;

class AlsaCodec : public CodecInterface {
 public:
  // A write that finds no room for this long is given up: a stalled device never holds the
  // audio thread for good.
  static constexpr int64_t kWriteTimeoutUs = 200000;

  // Either device may be empty: that direction is not opened.
  AlsaCodec(std::string captureDevice, std::string playbackDevice);
  ~AlsaCodec() override;

  // Opens and configures the devices; false, with a log line, when one cannot run as needed.
  bool initialize() override;
  // Queues two periods of silence for playback and starts the streams (a stream that does not
  // start here starts on the first read or write). The callback is not used; returns false.
  bool start(void (*callback)()) override;
  // False, after a yield, while less than one buffer has been captured.
  bool audioRead(float gain) override;
  // Writes one buffer, yielding while the device has no room; false when the device fails.
  bool audioWrite(float gain) override;
  void setInputGain(int, int) override {}

  // Overruns and underruns recovered from so far.
  unsigned xruns() const { return xruns_.load(std::memory_order_relaxed); }
  // The period the devices accepted, in frames.
  unsigned long periodFrames() const { return period_; }

 private:
  enum class Format { Float, S32, S16 };
  struct Stream {
    std::string device;
    _snd_pcm* pcm = nullptr;
    Format format = Format::Float;
  };
  bool open(Stream& stream, bool capture);
  bool recover(_snd_pcm* pcm, long error);

  Stream capture_;
  Stream playback_;
  unsigned long period_ = 0;
  std::atomic<unsigned> xruns_{0};
  // One buffer in the device's interleaved format.
  union Frames {
    float f32[32];
    int32_t s32[32];
    int16_t s16[32];
  };
  Frames in_ = {};
  Frames out_ = {};
};
