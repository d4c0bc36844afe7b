// LSTM sizes the reference file (one layer of 3) does not cover: hidden sizes that fill one, several
// or part of a vector, and stacked layers, against a plain double-precision evaluation of the same
// network written straight from the format's description.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <random>

#include "NamFixtures.h"
#include "effects/nam/ModelFile.h"

using namespace namtest;
using nlohmann::json;

namespace {

double fastTanh(double x) {
  const double ax = std::fabs(x), x2 = x * x;
  return x * (2.45550750702956 + 2.45550750702956 * ax + (0.893229853513558 + 0.821226666969744 * ax) * x2) /
         (2.44506634652299 + (2.44506634652299 + x2) * std::fabs(x + 0.814642734961073 * x * ax));
}

class PlainLstm {
 public:
  PlainLstm(const json& file, bool fast) : fast_(fast) {
    const std::vector<double> w = file["weights"].get<std::vector<double>>();
    h_ = file["config"]["hidden_size"];
    const int layers = file["config"]["num_layers"];
    size_t k = 0;
    for (int l = 0; l < layers; ++l) {
      Layer layer;
      layer.inputs = l == 0 ? 1 : h_;
      for (int r = 0; r < 4 * h_; ++r) layer.w.emplace_back(w.begin() + k, w.begin() + k + layer.inputs + h_), k += layer.inputs + h_;
      layer.b.assign(w.begin() + k, w.begin() + k + 4 * h_), k += 4 * h_;
      layer.h.assign(w.begin() + k, w.begin() + k + h_), k += h_;
      layer.c.assign(w.begin() + k, w.begin() + k + h_), k += h_;
      layers_.push_back(layer);
    }
    head_.assign(w.begin() + k, w.begin() + k + h_), k += h_;
    headBias_ = w[k++];
    EXPECT_EQ(k, w.size());
  }

  float step(float sample) {
    std::vector<double> input{sample};
    for (Layer& l : layers_) {
      std::vector<double> xh = input;
      xh.insert(xh.end(), l.h.begin(), l.h.end());
      std::vector<double> z(4 * h_);
      for (int r = 0; r < 4 * h_; ++r) {
        z[r] = l.b[r];
        for (size_t j = 0; j < xh.size(); ++j) z[r] += l.w[r][j] * xh[j];
      }
      for (int i = 0; i < h_; ++i) {
        l.c[i] = sigmoid(z[h_ + i]) * l.c[i] + sigmoid(z[i]) * tanh(z[2 * h_ + i]);
        l.h[i] = sigmoid(z[3 * h_ + i]) * tanh(l.c[i]);
      }
      input = l.h;
    }
    double y = headBias_;
    for (int i = 0; i < h_; ++i) y += head_[i] * input[i];
    return static_cast<float>(y);
  }

 private:
  struct Layer {
    int inputs = 0;
    std::vector<std::vector<double>> w;  // [4h][inputs + h]
    std::vector<double> b, h, c;
  };
  double tanh(double x) const { return fast_ ? fastTanh(x) : std::tanh(x); }
  double sigmoid(double x) const { return fast_ ? 0.5 * (fastTanh(0.5 * x) + 1.0) : 1.0 / (1.0 + std::exp(-x)); }

  bool fast_;
  int h_ = 0;
  std::vector<Layer> layers_;
  std::vector<double> head_;
  double headBias_ = 0.0;
};

json randomLstm(int layers, int hidden, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> d(0.0f, 0.4f);
  std::vector<float> weights(NeuralAudio::lstmWeightCount({1, hidden, layers}));
  for (float& w : weights) w = d(rng);
  return {{"version", "0.5.4"}, {"architecture", "LSTM"}, {"sample_rate", 48000},
          {"config", {{"input_size", 1}, {"hidden_size", hidden}, {"num_layers", layers}}}, {"weights", weights}};
}

struct LstmShape {
  int layers;
  int hidden;
  bool fastTanh;
};

void PrintTo(const LstmShape& s, std::ostream* os) { *os << s.layers << "x" << s.hidden << (s.fastTanh ? "" : " exact"); }

class LstmShapes : public ::testing::TestWithParam<LstmShape> {};

// Calls of 100 samples are longer than the stretch the layers run at once, so the state is carried
// across stretches as well as across calls.
TEST_P(LstmShapes, MatchPlainEvaluation) {
  const LstmShape& s = GetParam();
  const json file = randomLstm(s.layers, s.hidden, 17 + 31 * s.hidden + s.layers);
  NeuralAudio::ModelOptions options;
  options.fastTanh = s.fastTanh;
  auto model = load(file.dump(), options);
  ASSERT_NE(model, nullptr);
  PlainLstm plain(file, s.fastTanh);
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> d(-0.8f, 0.8f);
  std::vector<float> in(600);
  for (float& x : in) x = d(rng);
  std::vector<float> expected(in.size());
  for (size_t i = 0; i < in.size(); ++i) expected[i] = plain.step(in[i]);
  EXPECT_LE(maxDifference(run(*model, in, 100), expected), 2e-5f);
}

INSTANTIATE_TEST_SUITE_P(Sizes, LstmShapes,
                         ::testing::Values(LstmShape{1, 1, true}, LstmShape{1, 5, true}, LstmShape{1, 8, true},
                                           LstmShape{1, 12, false}, LstmShape{1, 16, true}, LstmShape{1, 24, true},
                                           LstmShape{1, 32, false}, LstmShape{2, 12, true}, LstmShape{3, 7, false},
                                           LstmShape{4, 32, true}),
                         [](const ::testing::TestParamInfo<LstmShape>& info) {
                           return std::to_string(info.param.layers) + "x" + std::to_string(info.param.hidden) +
                                  (info.param.fastTanh ? "" : "_exact");
                         });

}  // namespace
