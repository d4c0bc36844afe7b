#include "effects/nam/ModelFile.h"

#include <cfloat>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <nlohmann/json.hpp>

namespace NeuralAudio {

namespace {

const char* TAG = "NeuralModel";
using nlohmann::json;

// A refusal carries its reason up to parseModelFile, which turns it into the error text.
struct Refusal {
  std::string reason;
};

[[noreturn]] void refuse(std::string reason) { throw Refusal{std::move(reason)}; }

// The parser keeps its own nesting in a heap stack, but the tree it builds is freed recursively;
// a file of a million '[' must not reach that, so depth is checked on the raw text first.
bool nestingWithin(std::string_view text, int limit) {
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  for (char c : text) {
    if (inString) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

const json& member(const json& object, const char* key, const char* where) {
  auto it = object.find(key);
  if (it == object.end()) refuse(std::string(where) + " has no \"" + key + "\"");
  return *it;
}

// Unsigned values above any bound are clipped so that they compare as out of range.
long long integerValue(const json& v) {
  if (v.is_number_unsigned()) return static_cast<long long>(std::min<unsigned long long>(v.get<unsigned long long>(), 1ull << 62));
  return v.get<long long>();
}

int intIn(const json& object, const char* key, const char* where, int lo, int hi) {
  const json& v = member(object, key, where);
  if (!v.is_number_integer()) refuse(std::string(where) + " \"" + key + "\" is not an integer");
  const long long value = integerValue(v);
  if (value < lo || value > hi) {
    refuse(std::string(where) + " \"" + key + "\" = " + std::to_string(value) + " is outside " +
           std::to_string(lo) + ".." + std::to_string(hi));
  }
  return static_cast<int>(value);
}

bool boolean(const json& object, const char* key, const char* where) {
  const json& v = member(object, key, where);
  if (!v.is_boolean()) refuse(std::string(where) + " \"" + key + "\" is not true or false");
  return v.get<bool>();
}

// Keys this engine does not know change the computation in ways it cannot follow, so a file that
// has them is refused rather than played wrong.
void onlyKeys(const json& object, std::initializer_list<const char*> known, const char* where) {
  for (auto it = object.begin(); it != object.end(); ++it) {
    bool ok = false;
    for (const char* k : known) ok = ok || it.key() == k;
    if (!ok) refuse(std::string(where) + " has the unsupported option \"" + it.key() + "\"");
  }
}

void checkVersion(const json& root) {
  const json& v = member(root, "version", "the file");
  if (!v.is_string()) refuse("\"version\" is not a text");
  const std::string& text = v.get_ref<const std::string&>();
  unsigned major = 0, minor = 0, patch = 0;
  int used = 0;
  if (std::sscanf(text.c_str(), "%3u.%3u.%3u%n", &major, &minor, &patch, &used) != 3 ||
      used != static_cast<int>(text.size())) {
    refuse("version \"" + text + "\" is not of the form major.minor.patch");
  }
  if (major != 0 || minor < 5) refuse("version " + text + " is not supported (0.5.0 and later 0.x)");
}

void parseWaveNet(const json& config, ModelFile& out) {
  onlyKeys(config, {"layers", "head", "head_scale"}, "the WaveNet config");
  if (auto head = config.find("head"); head != config.end() && !head->is_null()) {
    refuse("the WaveNet config has a post-stack \"head\", which is not supported");
  }
  if (auto scale = config.find("head_scale"); scale != config.end() && !scale->is_number()) {
    refuse("the WaveNet \"head_scale\" is not a number");
  }
  const json& layers = member(config, "layers", "the WaveNet config");
  if (!layers.is_array() || layers.empty()) refuse("the WaveNet \"layers\" is not a non-empty list");
  if (layers.size() > static_cast<size_t>(ModelLimits::kMaxArrays)) {
    refuse("the WaveNet has " + std::to_string(layers.size()) + " layer arrays, at most " +
           std::to_string(ModelLimits::kMaxArrays) + " are supported");
  }
  long long historyFloats = 0;
  for (size_t a = 0; a < layers.size(); ++a) {
    const json& l = layers[a];
    const std::string where = "layer array " + std::to_string(a);
    const char* w = where.c_str();
    if (!l.is_object()) refuse(where + " is not an object");
    onlyKeys(l,
             {"input_size", "condition_size", "head_size", "channels", "kernel_size", "dilations",
              "activation", "gated", "head_bias"},
             w);
    WaveNetArrayShape s;
    s.channels = intIn(l, "channels", w, 1, ModelLimits::kMaxChannels);
    s.inputSize = intIn(l, "input_size", w, 1, ModelLimits::kMaxChannels);
    s.conditionSize = intIn(l, "condition_size", w, 1, 1);
    s.headSize = intIn(l, "head_size", w, 1, ModelLimits::kMaxChannels);
    s.kernelSize = intIn(l, "kernel_size", w, 1, ModelLimits::kMaxKernelSize);
    s.gated = boolean(l, "gated", w);
    s.headBias = boolean(l, "head_bias", w);
    const json& act = member(l, "activation", w);
    if (!act.is_string() || act.get_ref<const std::string&>() != "Tanh") {
      refuse(where + " has an unsupported \"activation\" (only \"Tanh\")");
    }
    const json& dil = member(l, "dilations", w);
    if (!dil.is_array() || dil.empty()) refuse(where + " \"dilations\" is not a non-empty list");
    if (dil.size() > static_cast<size_t>(ModelLimits::kMaxLayersPerArray)) {
      refuse(where + " has " + std::to_string(dil.size()) + " layers, at most " +
             std::to_string(ModelLimits::kMaxLayersPerArray) + " are supported");
    }
    for (const json& d : dil) {
      const long long value = d.is_number_integer() ? integerValue(d) : 0;
      if (value < 1 || value > ModelLimits::kMaxDilation) {
        refuse(where + " has a dilation that is not an integer in 1.." + std::to_string(ModelLimits::kMaxDilation));
      }
      s.dilations.push_back(static_cast<int>(value));
      historyFloats += static_cast<long long>(value) * (s.kernelSize - 1) * s.channels;
    }
    // The arrays are chained: each reads the previous one's residual stream and continues its
    // head sum, and the last head is the mono output.
    const int expectedInput = a == 0 ? 1 : out.arrays[a - 1].channels;
    if (s.inputSize != expectedInput) {
      refuse(where + " \"input_size\" is " + std::to_string(s.inputSize) + ", expected " +
             std::to_string(expectedInput));
    }
    if (a > 0 && out.arrays[a - 1].headSize != s.channels) {
      refuse("layer array " + std::to_string(a - 1) + " \"head_size\" " +
             std::to_string(out.arrays[a - 1].headSize) + " does not match the next array's channels " +
             std::to_string(s.channels));
    }
    if (a + 1 == layers.size() && s.headSize != 1) {
      refuse("the last layer array's \"head_size\" is " + std::to_string(s.headSize) + ", expected 1");
    }
    out.arrays.push_back(std::move(s));
  }
  if (historyFloats > ModelLimits::kMaxHistoryFloats) refuse("the WaveNet's receptive field is too large");
}

void parseLstm(const json& config, ModelFile& out) {
  onlyKeys(config, {"input_size", "hidden_size", "num_layers", "in_channels", "out_channels"},
           "the LSTM config");
  out.lstm.inputSize = intIn(config, "input_size", "the LSTM config", 1, 1);
  out.lstm.hiddenSize = intIn(config, "hidden_size", "the LSTM config", 1, ModelLimits::kMaxLstmHidden);
  out.lstm.numLayers = intIn(config, "num_layers", "the LSTM config", 1, ModelLimits::kMaxLstmLayers);
  if (config.contains("in_channels")) intIn(config, "in_channels", "the LSTM config", 1, 1);
  if (config.contains("out_channels")) intIn(config, "out_channels", "the LSTM config", 1, 1);
}

void readWeights(const json& root, long long expected, ModelFile& out) {
  const json& weights = member(root, "weights", "the file");
  if (!weights.is_array()) refuse("\"weights\" is not a list");
  if (static_cast<long long>(weights.size()) != expected) {
    refuse("the file has " + std::to_string(weights.size()) + " weights, its config needs " +
           std::to_string(expected));
  }
  out.weights.reserve(weights.size());
  for (size_t i = 0; i < weights.size(); ++i) {
    const json& w = weights[i];
    if (!w.is_number()) refuse("weight " + std::to_string(i) + " is not a number");
    const double value = w.get<double>();
    if (!std::isfinite(value) || std::fabs(value) > FLT_MAX) {
      refuse("weight " + std::to_string(i) + " is not a finite float");
    }
    out.weights.push_back(static_cast<float>(value));
  }
}

void readSampleRate(const json& root, ModelFile& out) {
  auto it = root.find("sample_rate");
  if (it == root.end() || it->is_null()) return;
  if (!it->is_number()) refuse("\"sample_rate\" is not a number");
  const double rate = it->get<double>();
  if (!(rate > 0.0 && rate <= ModelLimits::kMaxSampleRate)) {
    refuse("\"sample_rate\" " + std::to_string(rate) + " is outside 0.." +
           std::to_string(static_cast<int>(ModelLimits::kMaxSampleRate)));
  }
  out.sampleRate = rate;
}

std::optional<double> level(const json& metadata, const char* key) {
  auto it = metadata.find(key);
  if (it == metadata.end() || it->is_null()) return std::nullopt;
  if (it->is_number()) {
    const double v = it->get<double>();
    if (std::isfinite(v) && std::fabs(v) <= ModelLimits::kMaxLevelMagnitudeDb) return v;
  }
  // A wrong level would set a wild gain; playing the model at unity is the safer choice.
  std::printf("W (%s): metadata \"%s\" is not a usable level, ignored\n", TAG, key);
  return std::nullopt;
}

void readMetadata(const json& root, ModelFile& out) {
  auto it = root.find("metadata");
  if (it == root.end() || it->is_null()) return;
  if (!it->is_object()) {
    std::printf("W (%s): \"metadata\" is not an object, ignored\n", TAG);
    return;
  }
  out.loudness = level(*it, "loudness");
  out.inputLevelDbu = level(*it, "input_level_dbu");
}

void parseRoot(std::string_view text, ModelFile& out) {
  if (text.empty()) refuse("the model text is empty");
  if (text.size() > ModelLimits::kMaxTextBytes) refuse("the model text is too large");
  if (!nestingWithin(text, ModelLimits::kMaxNesting)) refuse("the model text is nested too deeply");
  json root;
  try {
    root = json::parse(text.begin(), text.end());
  } catch (const json::exception& e) {
    refuse(std::string("the model text is not valid JSON: ") + e.what());
  }
  if (!root.is_object()) refuse("the model text is not a JSON object");
  checkVersion(root);
  const json& arch = member(root, "architecture", "the file");
  if (!arch.is_string()) refuse("\"architecture\" is not a text");
  const std::string& name = arch.get_ref<const std::string&>();
  const json& config = member(root, "config", "the file");
  if (!config.is_object()) refuse("\"config\" is not an object");
  long long expected = 0;
  if (name == "WaveNet") {
    out.architecture = ModelFile::Architecture::WaveNet;
    parseWaveNet(config, out);
    expected = waveNetWeightCount(out.arrays);
  } else if (name == "LSTM") {
    out.architecture = ModelFile::Architecture::Lstm;
    parseLstm(config, out);
    expected = lstmWeightCount(out.lstm);
  } else {
    refuse("architecture \"" + name + "\" is not supported (WaveNet, LSTM)");
  }
  readSampleRate(root, out);
  readWeights(root, expected, out);
  readMetadata(root, out);
}

}  // namespace

long long waveNetWeightCount(const std::vector<WaveNetArrayShape>& arrays) {
  long long total = 0;
  for (const WaveNetArrayShape& s : arrays) {
    const long long c = s.channels;
    const long long outC = s.gated ? 2 * c : c;
    total += c * s.inputSize;
    const long long perLayer = outC * c * s.kernelSize + outC + outC * s.conditionSize + c * c + c;
    total += perLayer * static_cast<long long>(s.dilations.size());
    total += static_cast<long long>(s.headSize) * c + (s.headBias ? s.headSize : 0);
  }
  return total + 1;
}

long long lstmWeightCount(const LstmShape& shape) {
  const long long h = shape.hiddenSize;
  long long total = 0;
  for (int l = 0; l < shape.numLayers; ++l) {
    const long long in = l == 0 ? shape.inputSize : h;
    total += 4 * h * (in + h) + 4 * h + h + h;
  }
  return total + h + 1;
}

bool parseModelFile(std::string_view text, ModelFile& out, std::string& error) {
  out = ModelFile{};
  try {
    parseRoot(text, out);
    return true;
  } catch (const Refusal& r) {
    error = r.reason;
  } catch (const std::exception& e) {
    error = std::string("the model could not be read: ") + e.what();
  } catch (...) {
    error = "the model could not be read";
  }
  out = ModelFile{};
  return false;
}

}  // namespace NeuralAudio
