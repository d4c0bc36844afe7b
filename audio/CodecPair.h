#pragma once
// One codec made of two: buffers are read from the first and written to the second, so a file or
// the generated signal can feed a sound card, or a sound card can be recorded into a file.
#include <memory>

#include "audio/CodecInterface.h"

class CodecPair : public CodecInterface {
 public:
  CodecPair(const char* name, std::unique_ptr<CodecInterface> input,
            std::unique_ptr<CodecInterface> output);

  // Both must answer.
  bool initialize() override;
  bool audioRead(float gain) override { return input_->audioRead(gain); }
  bool audioWrite(float gain) override { return output_->audioWrite(gain); }
  // Starts both; true when either ends the audio thread.
  bool start(void (*callback)()) override;
  void initializeIO() override;
  void setInputGain(int channel, int gain) override { input_->setInputGain(channel, gain); }

  CodecInterface& input() { return *input_; }
  CodecInterface& output() { return *output_; }

 private:
  std::unique_ptr<CodecInterface> input_;
  std::unique_ptr<CodecInterface> output_;
};
