/*
 * Turns the two setting values into one codec. parse() maps each string to a kind and a target.
 * Then make() builds the codec. When both sides are ALSA, or both are WAV, one codec does both
 * directions. Otherwise make() builds a source and a sink, joins them with CodecPair, or returns
 * the source alone when there is no output. registerFromEnvironment() hands the result to the
 * Codec registry and keeps it alive for the whole process.
 */
#include "audio/HostCodecs.h"

#include <cstdio>
#include <vector>

#include "audio/AlsaCodec.h"
#include "audio/Codec.h"
#include "audio/CodecPair.h"
#include "audio/SimulatedCodec.h"
#include "audio/WavFileCodec.h"
#include "porting/HostProfile.h"

namespace {
constexpr const char* TAG = "HostCodecs";
constexpr const char* kAlsaPrefix = "alsa:";

enum class Kind { None, Simulated, Alsa, Wav };

struct Endpoint {
  Kind kind;
  std::string target;  // the device or the path
};

// An empty input means the generated signal, and an empty output means none. "sim" is only
// recognised for the input, so an output of "sim" becomes a WAV path. rfind(prefix, 0) == 0 is a
// prefix test, and 5 is the prefix's length: "alsa:hw:1" gives Alsa with target "hw:1".
Endpoint parse(const std::string& value, bool input) {
  if (value.empty()) return {input ? Kind::Simulated : Kind::None, ""};
  if (input && value == "sim") return {Kind::Simulated, ""};
  if (value.rfind(kAlsaPrefix, 0) == 0) return {Kind::Alsa, value.substr(5)};
  return {Kind::Wav, value};
}
}  // namespace

std::unique_ptr<CodecInterface> HostCodecs::make(const std::string& input, const std::string& output) {
  // When both values are unset it returns null without any log line.
  if (input.empty() && output.empty()) return nullptr;
  Endpoint in = parse(input, true);
  Endpoint out = parse(output, false);
  // A bare "alsa:" names no device. The error shows the variable and the raw value of whichever
  // side it was.
  for (const Endpoint* e : {&in, &out}) {
    if (e->kind == Kind::Alsa && e->target.empty()) {
      printf("ERROR (%s): %s=%s names no ALSA device\n", TAG,
             e == &in ? kInputVariable : kOutputVariable, e == &in ? input.c_str() : output.c_str());
      return nullptr;
    }
  }
  printf("I (%s): audio in %s, out %s\n", TAG, in.kind == Kind::Simulated ? "sim" : input.c_str(),
         out.kind == Kind::None ? "none" : output.c_str());

  // Same kind both ways: one codec does both.
  if (in.kind == Kind::Alsa && out.kind == Kind::Alsa)
    return std::make_unique<AlsaCodec>(in.target, out.target);
  // A unit plays in real time, whatever it writes to.
  if (in.kind == Kind::Wav && out.kind == Kind::Wav)
    return std::make_unique<WavFileCodec>(in.target, out.target, WavFileCodec::Play::RealTime);

  // An ALSA sink sets the pace itself, so the source is paced only when the output is WAV or none.
  // For example, "sim" with no output gives a paced SimulatedCodec returned on its own.
  const bool paced = out.kind != Kind::Alsa;
  std::unique_ptr<CodecInterface> source;
  switch (in.kind) {
    case Kind::Simulated: source = std::make_unique<SimulatedCodec>(paced); break;
    case Kind::Wav:
      source = std::make_unique<WavFileCodec>(
          in.target, "", paced ? WavFileCodec::Play::RealTime : WavFileCodec::Play::AtTheOutputsPace);
      break;
    // ALSA capture runs at the card's own rate, so it takes no pacing flag.
    case Kind::Alsa: source = std::make_unique<AlsaCodec>(in.target, ""); break;
    case Kind::None: break;
  }
  std::unique_ptr<CodecInterface> sink;
  switch (out.kind) {
    case Kind::Wav: sink = std::make_unique<WavFileCodec>("", out.target); break;
    case Kind::Alsa: sink = std::make_unique<AlsaCodec>("", out.target); break;
    // This is reached when the output is None, because parse() never gives Simulated for the
    // output. source is never null here, since an empty input means Simulated.
    default: return source;  // nothing to write to: the output is dropped
  }
  return std::make_unique<CodecPair>("HostAudio", std::move(source), std::move(sink));
}

std::unique_ptr<CodecInterface> HostCodecs::fromEnvironment() {
  return make(HostProfile::value(kInputVariable), HostProfile::value(kOutputVariable));
}

bool HostCodecs::registerFromEnvironment() {
  // Drivers are never deleted, not even at exit: the audio thread may use one to the last.
  static auto* kept = new std::vector<CodecInterface*>;
  std::unique_ptr<CodecInterface> codec = fromEnvironment();
  if (codec == nullptr) return false;
  // The vector takes ownership and the registry gets only a raw pointer. Each successful call adds
  // one more codec.
  kept->push_back(codec.release());
  Codec::addInterface(kept->back());
  return true;
}
