#include "audio/CodecPair.h"

CodecPair::CodecPair(const char* name, std::unique_ptr<CodecInterface> input,
                     std::unique_ptr<CodecInterface> output)
    : CodecInterface(name), input_(std::move(input)), output_(std::move(output)) {}

bool CodecPair::initialize() { return input_->initialize() && output_->initialize(); }

bool CodecPair::start(void (*callback)()) {
  bool inputEnds = input_->start(callback);
  bool outputEnds = output_->start(callback);
  return inputEnds || outputEnds;
}

void CodecPair::initializeIO() {
  input_->initializeIO();
  output_->initializeIO();
}
