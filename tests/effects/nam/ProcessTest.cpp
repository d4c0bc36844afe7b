// Processing: block lengths, in-place buffers, prewarm, and shapes the reference files do not
// cover (odd channel counts, other kernels, gating, three arrays) against a plain double-precision
// evaluation of the same network written straight from the format's description.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <random>

#include "NamFixtures.h"
#include "effects/nam/ModelFile.h"

using namespace namtest;
using nlohmann::json;

namespace {

const char* const kGoldenModels[] = {"wavenet", "lstm", "wavenet_a1_standard"};

std::vector<float> goldenInput() { return readFloats(goldenPath("wavenet.in.f32")); }

std::vector<float> noise(size_t n, unsigned seed, float level) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-level, level);
  std::vector<float> v(n);
  for (float& x : v) x = d(rng);
  return v;
}

TEST(Process, BlockLengthDoesNotChangeTheOutput) {
  const std::vector<float> in = goldenInput();
  for (const char* name : kGoldenModels) {
    const std::string text = readText(goldenPath(std::string(name) + ".nam"));
    auto reference = load(text);
    reference->Prewarm();
    const std::vector<float> expected = run(*reference, in, 16);
    struct Case {
      int maxBlock;
      size_t block;
    };
    for (const Case& c : {Case{16, 1}, Case{16, 7}, Case{16, 64}, Case{64, 64}, Case{64, 7}, Case{7, 16}, Case{1, 5}}) {
      NeuralAudio::ModelOptions options;
      options.maxBlockSize = c.maxBlock;
      auto model = load(text, options);
      model->Prewarm();
      EXPECT_LE(maxDifference(run(*model, in, c.block), expected), 1e-6f)
          << name << " max " << c.maxBlock << " block " << c.block;
    }
  }
}

TEST(Process, InPlaceBuffersGiveTheSameOutput) {
  const std::vector<float> in = goldenInput();
  for (const char* name : kGoldenModels) {
    const std::string text = readText(goldenPath(std::string(name) + ".nam"));
    auto a = load(text);
    auto b = load(text);
    std::vector<float> buffer = in;
    for (size_t i = 0; i < buffer.size(); i += 16) b->Process(buffer.data() + i, buffer.data() + i, 16);
    EXPECT_EQ(maxDifference(run(*a, in, 16), buffer), 0.0f) << name;
  }
}

// The prewarm must leave the model where a run of silence leaves it: the receptive field rounded
// up to whole blocks for a WaveNet, half a second at the file's rate for an LSTM, one block when
// an LSTM's file has no rate.
TEST(Process, PrewarmEqualsRunningSilence) {
  json noRate = json::parse(readText(goldenPath("lstm.nam")));
  noRate.erase("sample_rate");
  struct Case {
    const char* name;
    std::string text;
    int maxBlock;
    size_t zeros;
  };
  const std::vector<Case> cases = {
      {"wavenet", readText(goldenPath("wavenet.nam")), 16, 32},
      {"wavenet_a1_standard", readText(goldenPath("wavenet_a1_standard.nam")), 16, 4096},
      {"lstm", readText(goldenPath("lstm.nam")), 16, 24000},
      {"lstm without rate", noRate.dump(), 16, 16},
      {"lstm without rate, blocks of 4", noRate.dump(), 4, 4},
  };
  const std::vector<float> in = goldenInput();
  for (const Case& c : cases) {
    NeuralAudio::ModelOptions options;
    options.maxBlockSize = c.maxBlock;
    auto warmed = load(c.text, options);
    auto cold = load(c.text, options);
    warmed->Prewarm();
    run(*cold, std::vector<float>(c.zeros, 0.0f), c.maxBlock);
    EXPECT_LE(maxDifference(run(*warmed, in, 16), run(*cold, in, 16)), 1e-6f) << c.name;
  }
}

TEST(Process, PrewarmStartsOverWhateverWasPlayed) {
  const std::vector<float> in = goldenInput();
  for (const char* name : kGoldenModels) {
    auto model = load(readText(goldenPath(std::string(name) + ".nam")));
    model->Prewarm();
    const std::vector<float> expected = readFloats(goldenPath(std::string(name) + ".out.f32"));
    for (int round = 0; round < 2; ++round) {
      run(*model, noise(1000, 7 + round, 0.8f), 16);
      model->Prewarm();
      EXPECT_LE(maxDifference(run(*model, in, 16), expected), 1e-5f) << name << " round " << round;
    }
  }
}

// --- A plain evaluation of the WaveNet, one sample at a time, in double precision.

class PlainWaveNet {
 public:
  explicit PlainWaveNet(const json& file) {
    const std::vector<double> w = file["weights"].get<std::vector<double>>();
    size_t k = 0;
    for (const json& a : file["config"]["layers"]) {
      Array arr;
      arr.c = a["channels"];
      arr.in = a["input_size"];
      arr.head = a["head_size"];
      arr.kernel = a["kernel_size"];
      arr.gated = a["gated"];
      const int out = arr.gated ? 2 * arr.c : arr.c;
      arr.rechannel = take(w, k, arr.c * arr.in);
      for (int d : a["dilations"]) {
        Layer l;
        l.dilation = d;
        l.conv = take(w, k, out * arr.c * arr.kernel);
        l.bias = take(w, k, out);
        l.mix = take(w, k, out);
        l.w1 = take(w, k, arr.c * arr.c);
        l.b1 = take(w, k, arr.c);
        l.past.assign(static_cast<size_t>(d) * (arr.kernel - 1) + 1, std::vector<double>(arr.c, 0.0));
        arr.layers.push_back(l);
      }
      arr.headW = take(w, k, arr.head * arr.c);
      arr.headB = a["head_bias"] ? take(w, k, arr.head) : std::vector<double>(arr.head, 0.0);
      arrays_.push_back(arr);
    }
    headScale_ = w[k++];
    EXPECT_EQ(k, w.size());
  }

  float step(float sample) {
    std::vector<double> input{sample}, headIn;
    for (size_t a = 0; a < arrays_.size(); ++a) {
      Array& arr = arrays_[a];
      std::vector<double> x(arr.c, 0.0);
      for (int o = 0; o < arr.c; ++o)
        for (int i = 0; i < arr.in; ++i) x[o] += arr.rechannel[o * arr.in + i] * input[i];
      std::vector<double> head = a == 0 ? std::vector<double>(arr.c, 0.0) : headIn;
      for (Layer& l : arr.layers) {
        l.past.erase(l.past.begin());
        l.past.push_back(x);
        const int out = arr.gated ? 2 * arr.c : arr.c;
        std::vector<double> z(out);
        for (int o = 0; o < out; ++o) {
          z[o] = l.bias[o] + l.mix[o] * sample;
          for (int i = 0; i < arr.c; ++i)
            for (int tap = 0; tap < arr.kernel; ++tap) {
              const std::vector<double>& xt = l.past[l.past.size() - 1 - l.dilation * (arr.kernel - 1 - tap)];
              z[o] += l.conv[(o * arr.c + i) * arr.kernel + tap] * xt[i];
            }
        }
        std::vector<double> act(arr.c);
        for (int o = 0; o < arr.c; ++o) {
          act[o] = std::tanh(z[o]) * (arr.gated ? 1.0 / (1.0 + std::exp(-z[arr.c + o])) : 1.0);
          head[o] += act[o];
        }
        std::vector<double> next(arr.c);
        for (int o = 0; o < arr.c; ++o) {
          next[o] = x[o] + l.b1[o];
          for (int i = 0; i < arr.c; ++i) next[o] += l.w1[o * arr.c + i] * act[i];
        }
        x = next;
      }
      headIn.assign(arr.head, 0.0);
      for (int o = 0; o < arr.head; ++o) {
        headIn[o] = arr.headB[o];
        for (int i = 0; i < arr.c; ++i) headIn[o] += arr.headW[o * arr.c + i] * head[i];
      }
      input = x;
    }
    return static_cast<float>(headScale_ * headIn[0]);
  }

 private:
  struct Layer {
    int dilation = 0;
    std::vector<double> conv, bias, mix, w1, b1;
    std::vector<std::vector<double>> past;  // oldest first, current last
  };
  struct Array {
    int c = 0, in = 0, head = 0, kernel = 0;
    bool gated = false;
    std::vector<double> rechannel, headW, headB;
    std::vector<Layer> layers;
  };
  static std::vector<double> take(const std::vector<double>& w, size_t& k, int n) {
    std::vector<double> v(w.begin() + k, w.begin() + k + n);
    k += n;
    return v;
  }
  std::vector<Array> arrays_;
  double headScale_ = 0.0;
};

struct Shape {
  const char* name;
  std::vector<NeuralAudio::WaveNetArrayShape> arrays;
};

json randomWaveNet(const Shape& shape, unsigned seed) {
  json layers = json::array();
  for (const auto& s : shape.arrays) {
    layers.push_back({{"input_size", s.inputSize}, {"condition_size", 1}, {"head_size", s.headSize},
                      {"channels", s.channels}, {"kernel_size", s.kernelSize}, {"dilations", s.dilations},
                      {"activation", "Tanh"}, {"gated", s.gated}, {"head_bias", s.headBias}});
  }
  std::mt19937 rng(seed);
  std::normal_distribution<float> d(0.0f, 0.3f);
  std::vector<float> weights(NeuralAudio::waveNetWeightCount(shape.arrays));
  for (float& w : weights) w = d(rng);
  weights.back() = 0.5f;
  return {{"version", "0.5.4"}, {"architecture", "WaveNet"}, {"sample_rate", 48000},
          {"config", {{"layers", layers}, {"head", nullptr}, {"head_scale", 0.5}}}, {"weights", weights}};
}

const std::vector<Shape>& shapes() {
  static const std::vector<Shape> list = {
      {"OneArrayOddWidth", {{1, 1, 1, 3, 2, {1, 3}, false, true}}},
      {"GatedTwoArrays", {{1, 1, 2, 5, 3, {1, 2, 4}, true, false}, {5, 1, 1, 2, 1, {1}, true, true}}},
      {"ThreeArraysWideKernel",
       {{1, 1, 4, 6, 4, {2, 5}, false, true}, {6, 1, 3, 4, 3, {1, 7}, false, false}, {4, 1, 1, 3, 2, {3}, false, true}}},
      {"SixteenGated", {{1, 1, 8, 16, 3, {1, 2, 8}, true, false}, {16, 1, 1, 8, 3, {1, 4}, false, true}}},
      {"WidestSupported", {{1, 1, 1, 64, 3, {1, 2}, false, true}}},
      {"OneChannelPointwise", {{1, 1, 1, 1, 1, {1, 4}, false, true}}},
      // Taps a block or more back, at offsets that are not whole vectors: kept in rings.
      {"LongDilations", {{1, 1, 3, 4, 3, {16, 23, 40}, false, true}, {4, 1, 1, 3, 2, {17, 1}, true, true}}},
  };
  return list;
}

class Shapes : public ::testing::TestWithParam<size_t> {};

TEST_P(Shapes, MatchPlainEvaluation) {
  const Shape& shape = shapes()[GetParam()];
  const json file = randomWaveNet(shape, 99 + static_cast<unsigned>(GetParam()));
  NeuralAudio::ModelOptions options;
  options.fastTanh = false;
  auto model = load(file.dump(), options);
  ASSERT_NE(model, nullptr);
  PlainWaveNet plain(file);
  // Long enough for every layer's history to be rewound, or its ring to wrap, more than once,
  // in blocks that do not divide the rewind period or the rings.
  const std::vector<float> in = noise(1500, 5, 0.5f);
  std::vector<float> expected(in.size());
  for (size_t i = 0; i < in.size(); ++i) expected[i] = plain.step(in[i]);
  EXPECT_LE(maxDifference(run(*model, in, 7), expected), 2e-5f);
}

TEST_P(Shapes, PrewarmEqualsRunningSilence) {
  const std::string text = randomWaveNet(shapes()[GetParam()], 3).dump();
  auto warmed = load(text);
  auto cold = load(text);
  warmed->Prewarm();
  run(*cold, std::vector<float>(512, 0.0f), 16);
  const std::vector<float> in = noise(200, 11, 0.5f);
  EXPECT_LE(maxDifference(run(*warmed, in, 16), run(*cold, in, 16)), 1e-6f);
}

INSTANTIATE_TEST_SUITE_P(WaveNet, Shapes, ::testing::Range<size_t>(0, shapes().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) { return shapes()[info.param].name; });

}  // namespace
