#pragma once
// One codec buffer held as a value (queued, captured or collected): channel rows of 16 frames,
// laid out like Codec::getAudio().
#include "audio/Codec.h"

struct CodecBlock {
  float samples[Codec::kChannels][Codec::kFrames];
};
