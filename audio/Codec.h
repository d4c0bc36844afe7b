#pragma once
// The registry of audio drivers. Drivers are searched in registration order and the first whose
// hardware answers becomes the active codec; it fills the one shared buffer on read, the block
// chain processes that buffer in place, and the driver drains it on write.
//
// A PC run registers its own codecs before initialize(), so they are searched before the board's
// I2S/PCM driver.
#include "audio/CodecInterface.h"

class Codec {
 public:
  static constexpr int kSampleRate = 48000;
  static constexpr int kFrames = 16;
  static constexpr int kChannels = 2;

  // Appends a driver; null and a driver already registered are ignored.
  static void addInterface(CodecInterface* iface);
  // Searches the drivers in order for one that answers and makes it active; returns 0.
  static int search();
  // Registers the board's I2S/PCM driver (once) after the drivers already registered and searches.
  static int initialize();
  // The active driver, null until a search finds one.
  static CodecInterface* getActiveCodec();
  // The shared buffer: 2 rows (channels) of 16 frames, full scale +-1.0, at 48000 Hz.
  static float (*getAudio())[kFrames];
  // Forward to the active driver; false when there is none.
  static bool audioRead(float gain);
  static bool audioWrite(float gain);

  // Forgets every driver and the active codec (tests).
  static void reset();
};
