#pragma once
// The PC's codecs, chosen by two environment variables and registered before the board's I2S/PCM
// driver is searched:
//
//   PEDALYARD_AUDIO_IN   "sim"            the generated guitar-like signal (the default when only
//                                         the output is set)
//                        "alsa:<device>"  capture from an ALSA PCM device
//                        any other text   a 48000 Hz mono or stereo WAV file (mono: input 1
//                                         alone), then silence
//   PEDALYARD_AUDIO_OUT  "alsa:<device>"  playback on an ALSA PCM device
//                        any other text   a stereo float WAV file written from the start
//                        unset            the output is discarded
//
// A sound card sets the pace when one is used. Otherwise the input runs at one buffer per
// 333.3 us, as the board's converter delivers it, a WAV file into a WAV file too: the unit is
// played in real time (the render tool is the fast offline path).
#include <memory>
#include <string>

#include "audio/CodecInterface.h"

class HostCodecs {
 public:
  static constexpr const char* kInputVariable = "PEDALYARD_AUDIO_IN";
  static constexpr const char* kOutputVariable = "PEDALYARD_AUDIO_OUT";

  // The codec for the given values (empty = unset); null when both are empty or one is invalid
  // (logged).
  static std::unique_ptr<CodecInterface> make(const std::string& input, const std::string& output);
  // make() with the variables' values.
  static std::unique_ptr<CodecInterface> fromEnvironment();
  // Adds fromEnvironment()'s codec to the registry, where it lives as long as the process;
  // false when the variables name none.
  static bool registerFromEnvironment();
};
