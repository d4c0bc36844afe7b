#include "audio/AudioBlock.h"

#include "audio/AudioProcessor.h"

AudioBlock::AudioBlock(char const* name, Node* node, AudioDspFunction exec, int position)
    : node(node), name(name) {
  if (exec != nullptr) AudioProcessor::addBlock(this, exec, position);
}
