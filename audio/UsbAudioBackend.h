#pragma once
// The ALSA operations of the USB audio gadget path, behind one interface so that tests can stand
// in for the gadget's sound card. AlsaUsbBackend is the real one.
//
// Threads: open, close, the card check, the mixer and the speed controls run on the compile
// thread; delay, read, write, prepare and the state check run on the audio thread, and only on
// streams the compile thread has handed over (AudioUSB makes sure a stream is never closed while
// the audio thread may use it).
#include <cstdint>

class UsbAudioBackend {
 public:
  // An open PCM stream (opaque).
  struct Stream;

  virtual ~UsbAudioBackend() = default;

  // True when the list of sound cards names the gadget's card.
  virtual bool cardListed() = 0;
  // Opens and configures the stream of one direction (capture: the host's playback), non-blocking,
  // interleaved, signed 32-bit, 48000 Hz, 2 channels, periods of 32 and a buffer of 256 frames.
  // 0 with *stream set; or a negative error, with *stream set when it opened but could not be
  // configured (the caller closes it) and null otherwise.
  virtual int openStream(bool capture, Stream** stream) = 0;
  virtual void closeStream(Stream* stream) = 0;

  // Frames queued in the stream; 0 or a negative error.
  virtual int delay(Stream* stream, int64_t* frames) = 0;
  // Interleaved frames moved, or a negative error (-EAGAIN while the device has no room or data).
  virtual long writeFrames(Stream* stream, const int32_t* data, long frames) = 0;
  virtual long readFrames(Stream* stream, int32_t* data, long frames) = 0;
  virtual int prepare(Stream* stream) = 0;
  // True when the stream is PREPARED or RUNNING.
  virtual bool preparedOrRunning(Stream* stream) = 0;

  // Writes a speed value (1000000 = nominal) to the gadget's playback or capture control; 0 on
  // success, 1 when the control cannot be opened or written.
  virtual int setSpeed(bool playback, int value) = 0;
  // The host-side capture volume of channel 0 and its range; false when the mixer, the element or
  // its capture volume is missing.
  virtual bool captureVolume(long* min, long* max, long* volume) = 0;
};
