#pragma once
// An audio device driver: a named object that finds and sets up its hardware, moves one buffer of
// 16 stereo frames each way through Codec::getAudio(), and may drive the audio period itself.

class CodecInterface {
 public:
  explicit CodecInterface(const char* name) : name(name) {}

  // Finds and sets up the hardware; true when it answers.
  virtual bool initialize() = 0;
  // Reads one buffer into Codec::getAudio(), scaled by gain; false when none was ready.
  virtual bool audioRead(float /*gain*/) { return false; }
  // Writes Codec::getAudio() out, scaled by gain; true when it went out.
  virtual bool audioWrite(float /*gain*/) { return false; }
  // Called once by the audio thread; a driver that runs its own period calls `callback` from here.
  // True ends the audio thread.
  virtual bool start(void (* /*callback*/)()) { return false; }
  // Called by Codec::search before initialize().
  virtual void initializeIO() {}
  virtual ~CodecInterface() = default;
  virtual void setInputGain(int channel, int gain) = 0;

  // Stored, not copied: the text must outlive the driver.
  const char* const name;

  CodecInterface(const CodecInterface&) = delete;
  CodecInterface& operator=(const CodecInterface&) = delete;
};
