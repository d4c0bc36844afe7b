#pragma once
// The USB audio gadget path on real ALSA devices. The names are the unit's by default; a PC run or
// a test can point them elsewhere (ALSA's "null" device, a cards list in a temporary file).
#include <string>

#include "audio/UsbAudioBackend.h"

struct AlsaUsbNames {
  std::string captureDevice = "default";    // the host's playback
  std::string playbackDevice = "default:1";  // to the host
  std::string cardName = "UAC2Gadget";
  std::string cardsFile = "/proc/asound/cards";
  std::string playbackControl = "hw:1";
  std::string captureControl = "hw:0";
  std::string mixerDevice = "default";
  std::string mixerElement = "PCM";
};

class AlsaUsbBackend : public UsbAudioBackend {
 public:
  explicit AlsaUsbBackend(AlsaUsbNames names = {});

  bool cardListed() override;
  int openStream(bool capture, Stream** stream) override;
  void closeStream(Stream* stream) override;
  int delay(Stream* stream, int64_t* frames) override;
  long writeFrames(Stream* stream, const int32_t* data, long frames) override;
  long readFrames(Stream* stream, int32_t* data, long frames) override;
  int prepare(Stream* stream) override;
  bool preparedOrRunning(Stream* stream) override;
  int setSpeed(bool playback, int value) override;
  bool captureVolume(long* min, long* max, long* volume) override;

  const AlsaUsbNames& names() const { return names_; }

 private:
  AlsaUsbNames names_;
};
