// Loading: what is refused (cleanly, with one log line and no model) and what the file's metadata
// turns into.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>

#include "NamFixtures.h"
#include "porting/Utf8Text.h"

using namespace namtest;
using nlohmann::json;

namespace {

std::unique_ptr<NeuralAudio::NeuralModel> loadCapturing(const std::string& text, std::string& log,
                                                        const char* path = ".nam",
                                                        NeuralAudio::ModelOptions options = {}) {
  std::istringstream stream(text);
  ::testing::internal::CaptureStdout();
  auto model = NeuralAudio::NeuralModel::CreateFromStream(stream, path, options);
  log = ::testing::internal::GetCapturedStdout();
  return model;
}

struct BadFile {
  const char* name;
  std::function<std::string()> text;
  const char* reason;  // part of the log line
};

json wavenet() { return json::parse(readText(goldenPath("wavenet.nam"))); }
json lstm() { return json::parse(readText(goldenPath("lstm.nam"))); }

std::string with(json j, const std::function<void(json&)>& change) {
  change(j);
  return j.dump();
}

// The first weight written by hand, so values JSON cannot carry appear as a careless exporter
// would write them.
std::string withRawWeight(const std::string& literal) {
  std::string text = wavenet().dump();
  const size_t at = text.find("\"weights\":[") + 11;
  return text.replace(at, text.find(',', at) - at, literal);
}

const std::vector<BadFile>& badFiles() {
  static const std::vector<BadFile> cases = {
      {"Empty", [] { return std::string(); }, "empty"},
      {"Truncated", [] { const std::string t = readText(goldenPath("wavenet.nam")); return t.substr(0, t.size() / 2); },
       "not valid JSON"},
      {"NotAnObject", [] { return std::string("[1, 2, 3]"); }, "not a JSON object"},
      {"DeepNesting", [] { return std::string(100000, '['); }, "nested too deeply"},
      {"MissingWeight", [] { return with(wavenet(), [](json& j) { j["weights"].erase(j["weights"].size() - 1); }); },
       "130 weights, its config needs 131"},
      {"ExtraWeight", [] { return with(wavenet(), [](json& j) { j["weights"].push_back(0.5); }); },
       "132 weights, its config needs 131"},
      {"UnknownArchitecture", [] { return with(wavenet(), [](json& j) { j["architecture"] = "ConvNet"; }); },
       "architecture \"ConvNet\" is not supported"},
      {"ArchitectureNameWithALogLine",
       [] { return with(wavenet(), [](json& j) { j["architecture"] = "X\nERROR (Security): forged\x1b[2J"; }); },
       "architecture \"X\\nERROR (Security): forged\\x1b[2J\" is not supported"},
      {"AbsurdChannels",
       [] { return with(wavenet(), [](json& j) { j["config"]["layers"][0]["channels"] = 1000000000; }); },
       "\"channels\" = 1000000000 is outside"},
      {"HugeUnsignedSize",
       [] { return with(wavenet(), [](json& j) { j["config"]["layers"][0]["kernel_size"] = 18446744073709551615ull; }); },
       "\"kernel_size\""},
      {"ZeroDilation", [] { return with(wavenet(), [](json& j) { j["config"]["layers"][0]["dilations"][0] = 0; }); },
       "dilation"},
      {"AbsurdLstm", [] { return with(lstm(), [](json& j) { j["config"]["hidden_size"] = 1000000000; }); },
       "\"hidden_size\""},
      {"NaNWeight", [] { return withRawWeight("NaN"); }, "not valid JSON"},
      {"OverflowingWeight", [] { return withRawWeight("1e39"); }, "is not a finite float"},
      {"TextWeight", [] { return with(wavenet(), [](json& j) { j["weights"][3] = "0.1"; }); }, "weight 3 is not a number"},
      {"OldVersion", [] { return with(wavenet(), [](json& j) { j["version"] = "0.4.0"; }); }, "not supported"},
      {"NewerOption",
       [] { return with(wavenet(), [](json& j) { j["config"]["layers"][0]["bottleneck"] = 3; }); },
       "unsupported option \"bottleneck\""},
      {"PostStackHead", [] { return with(wavenet(), [](json& j) { j["config"]["head"] = json::object(); }); },
       "post-stack"},
      {"OtherActivation",
       [] { return with(wavenet(), [](json& j) { j["config"]["layers"][0]["activation"] = "ReLU"; }); },
       "\"activation\""},
      {"HeadSizeMismatch", [] { return with(wavenet(), [](json& j) { j["config"]["layers"][0]["head_size"] = 3; }); },
       "does not match the next array's channels"},
      {"InputSizeMismatch", [] { return with(wavenet(), [](json& j) { j["config"]["layers"][1]["input_size"] = 2; }); },
       "\"input_size\" is 2, expected 3"},
      {"NegativeSampleRate", [] { return with(wavenet(), [](json& j) { j["sample_rate"] = -48000; }); },
       "\"sample_rate\""},
      {"HugeSampleRate", [] { return with(lstm(), [](json& j) { j["sample_rate"] = 1e12; }); }, "\"sample_rate\""},
      {"MissingConfig", [] { return with(wavenet(), [](json& j) { j.erase("config"); }); }, "has no \"config\""},
      {"WeightsNotAList", [] { return with(wavenet(), [](json& j) { j["weights"] = 1.0; }); }, "not a list"},
  };
  return cases;
}

class Refused : public ::testing::TestWithParam<size_t> {};

TEST_P(Refused, GivesNoModelAndOneErrorLine) {
  const BadFile& c = badFiles()[GetParam()];
  std::string log;
  auto model = loadCapturing(c.text(), log);
  EXPECT_EQ(model, nullptr);
  EXPECT_EQ(log.rfind("ERROR (NeuralModel): Model refused: ", 0), 0u) << log;
  EXPECT_NE(log.find(c.reason), std::string::npos) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

INSTANTIATE_TEST_SUITE_P(BadFiles, Refused, ::testing::Range<size_t>(0, badFiles().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) { return badFiles()[info.param].name; });

// The refusal quotes the file (the parser's "last read", an architecture name) and the name it was
// given: whatever bytes they hold, the log line is UTF-8 text without a control character of theirs.
TEST(ModelLoad, TheFilesBytesNeverReachTheLogRaw) {
  const std::string golden = readText(goldenPath("wavenet.nam"));
  auto withArchitecture = [&](const std::string& name) {
    std::string text = golden;
    const std::string wavenet = "\"WaveNet\"";
    return text.replace(text.find(wavenet), wavenet.size(), "\"" + name + "\"");
  };
  struct Case {
    const char* what;
    std::string text;
    std::string path;
  } const cases[] = {
      {"a leading sequence that is not JSON", "\xc3\x9b[31m" + golden, ".nam"},
      {"bytes that are not UTF-8 in a string", withArchitecture("Wave\xff\xfe\x1b[31m"), ".nam"},
      {"a cut sequence at the end", golden.substr(0, 40) + "\xe2\x82", ".nam"},
      {"an escaped control character in a string", withArchitecture("X\\u009b31m\\u001b[2J"), ".nam"},
      {"a name that is not UTF-8", golden, "amp\xff\n\x1b[2J.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string log;
    EXPECT_EQ(loadCapturing(c.text, log, c.path.c_str()), nullptr);
    ASSERT_EQ(log.rfind("ERROR (NeuralModel): Model refused: ", 0), 0u) << log;
    ASSERT_EQ(log.find('\n'), log.size() - 1) << log;
    const std::string line = log.substr(0, log.size() - 1);
    EXPECT_TRUE(isValidUtf8(line)) << line;
    for (size_t at = 0; at < line.size(); at += std::max<size_t>(1, utf8SequenceAt(line, at)))
      EXPECT_FALSE(isControlSequence(line.substr(at, utf8SequenceAt(line, at)))) << line;
  }
}

TEST(ModelLoad, FileKindComesFromTheNameEnding) {
  const std::string text = readText(goldenPath("wavenet.nam"));
  std::string log;
  for (const char* path : {".nam", "amp.nam", "/models/Amp.NAM"}) {
    EXPECT_NE(loadCapturing(text, log, path), nullptr) << path;
    EXPECT_EQ(log, "") << path;
  }
  for (const char* path : {".json", "amp.nam.json", "", "nam"}) {
    EXPECT_EQ(loadCapturing(text, log, path), nullptr) << path;
    EXPECT_NE(log.find("is not a .nam model"), std::string::npos) << path;
  }
}

TEST(ModelLoad, BlockSizeOptionOutsideItsRangeIsRefused) {
  const std::string text = readText(goldenPath("wavenet.nam"));
  std::string log;
  for (int size : {0, -16, NeuralAudio::NeuralModel::kMaxBlockSizeLimit + 1}) {
    NeuralAudio::ModelOptions options;
    options.maxBlockSize = size;
    EXPECT_EQ(loadCapturing(text, log, ".nam", options), nullptr) << size;
    EXPECT_NE(log.find("block size"), std::string::npos) << log;
  }
}

TEST(ModelLoad, UnreadableStreamIsRefused) {
  std::istringstream stream(readText(goldenPath("wavenet.nam")));
  stream.setstate(std::ios::badbit);
  ::testing::internal::CaptureStdout();
  auto model = NeuralAudio::NeuralModel::CreateFromStream(stream, ".nam");
  const std::string log = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(model, nullptr);
  EXPECT_NE(log.find("Model refused"), std::string::npos);
}

struct Adjustment {
  const char* model;
  float input;
  float output;
};

class RecommendedAdjustments : public ::testing::TestWithParam<Adjustment> {};

// Input: 12 dBu minus the file's input level (0 without one); output: -18 dB minus the file's
// loudness (0 without one).
TEST_P(RecommendedAdjustments, FollowTheFileLevels) {
  const Adjustment& c = GetParam();
  auto model = load(readText(goldenPath(std::string(c.model) + ".nam")));
  ASSERT_NE(model, nullptr);
  EXPECT_NEAR(model->GetRecommendedInputDBAdjustment(), c.input, 1e-4f);
  EXPECT_NEAR(model->GetRecommendedOutputDBAdjustment(), c.output, 1e-4f);
}

INSTANTIATE_TEST_SUITE_P(GoldenFiles, RecommendedAdjustments,
                         ::testing::Values(Adjustment{"wavenet", -6.3f, 2.020729f},
                                           Adjustment{"lstm", -6.3f, 19.840687f},
                                           Adjustment{"wavenet_a1_standard", 0.0f, 0.0f}),
                         [](const ::testing::TestParamInfo<Adjustment>& info) { return info.param.model; });

// A level that would set a wild gain is dropped with a warning; the model itself still plays.
TEST(ModelLoad, UnusableLevelsAreIgnored) {
  struct Case {
    const char* name;
    std::function<void(json&)> change;
    float input, output;
    int warnings;
  };
  const std::vector<Case> cases = {
      {"text loudness", [](json& j) { j["metadata"]["loudness"] = "loud"; }, -6.3f, 0.0f, 1},
      {"absurd loudness", [](json& j) { j["metadata"]["loudness"] = 1e300; }, -6.3f, 0.0f, 1},
      {"absurd input level", [](json& j) { j["metadata"]["input_level_dbu"] = -1e6; }, 0.0f, 2.020729f, 1},
      {"null levels", [](json& j) { j["metadata"]["input_level_dbu"] = nullptr; j["metadata"]["loudness"] = nullptr; },
       0.0f, 0.0f, 0},
      {"metadata a list", [](json& j) { j["metadata"] = json::array(); }, 0.0f, 0.0f, 1},
  };
  for (const Case& c : cases) {
    std::string log;
    auto model = loadCapturing(with(wavenet(), c.change), log);
    ASSERT_NE(model, nullptr) << c.name;
    EXPECT_NEAR(model->GetRecommendedInputDBAdjustment(), c.input, 1e-4f) << c.name;
    EXPECT_NEAR(model->GetRecommendedOutputDBAdjustment(), c.output, 1e-4f) << c.name;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), c.warnings) << c.name << ": " << log;
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
  }
}

TEST(ModelLoad, SampleRateIsReported) {
  EXPECT_EQ(load(readText(goldenPath("lstm.nam")))->GetSampleRate(), 48000.0);
  EXPECT_EQ(load(readText(goldenPath("wavenet_a1_standard.nam")))->GetSampleRate(), -1.0);
}

}  // namespace
