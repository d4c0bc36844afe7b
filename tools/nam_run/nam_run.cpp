// nam_run [--block N] [--no-prewarm] [--exact-tanh] MODEL.nam INPUT OUTPUT
//
// Runs the model over INPUT in blocks of N samples (16 by default, the unit's block) and writes the
// result to OUTPUT in the same kind of file: a ".wav" input (first channel) gives a mono 32-bit
// float WAV at the input's rate; any other input is read and written as raw little-endian float32.
// By default the model is prewarmed and uses the fast tanh, as in the unit.
#include <sndfile.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "effects/nam/NeuralModel.h"

namespace {

const char* TAG = "nam_run";

bool endsWithWav(const std::string& path) {
  if (path.size() < 4) return false;
  std::string end = path.substr(path.size() - 4);
  for (char& c : end) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return end == ".wav";
}

bool readWav(const std::string& path, std::vector<float>& samples, int& rate) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) {
    std::printf("ERROR (%s): %s: %s\n", TAG, path.c_str(), sf_strerror(nullptr));
    return false;
  }
  std::vector<float> frames(static_cast<size_t>(info.frames) * info.channels);
  const sf_count_t got = sf_readf_float(f, frames.data(), info.frames);
  sf_close(f);
  samples.resize(static_cast<size_t>(got));
  for (sf_count_t i = 0; i < got; ++i) samples[i] = frames[static_cast<size_t>(i) * info.channels];
  rate = info.samplerate;
  if (info.channels > 1) std::printf("W (%s): %s has %d channels, the first is used\n", TAG, path.c_str(), info.channels);
  return true;
}

bool writeWav(const std::string& path, const std::vector<float>& samples, int rate) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!f) {
    std::printf("ERROR (%s): %s: %s\n", TAG, path.c_str(), sf_strerror(nullptr));
    return false;
  }
  const sf_count_t written = sf_writef_float(f, samples.data(), static_cast<sf_count_t>(samples.size()));
  sf_close(f);
  return written == static_cast<sf_count_t>(samples.size());
}

bool readRaw(const std::string& path, std::vector<float>& samples) {
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    std::printf("ERROR (%s): cannot open %s\n", TAG, path.c_str());
    return false;
  }
  const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (bytes.size() % sizeof(float) != 0) {
    std::printf("W (%s): %s ends in a partial sample, which is dropped\n", TAG, path.c_str());
  }
  samples.resize(bytes.size() / sizeof(float));
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
  return true;
}

bool writeRaw(const std::string& path, const std::vector<float>& samples) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * sizeof(float)));
  return static_cast<bool>(f);
}

int usage() {
  std::fprintf(stderr, "usage: nam_run [--block N] [--no-prewarm] [--exact-tanh] MODEL.nam INPUT OUTPUT\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int block = 16;
  bool prewarm = true;
  bool fastTanh = true;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--block" && i + 1 < argc) {
      char* end = nullptr;
      const long value = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || value < 1 || value > NeuralAudio::NeuralModel::kMaxBlockSizeLimit) return usage();
      block = static_cast<int>(value);
    } else if (arg == "--no-prewarm") {
      prewarm = false;
    } else if (arg == "--exact-tanh") {
      fastTanh = false;
    } else if (!arg.empty() && arg[0] == '-') {
      return usage();
    } else {
      files.push_back(arg);
    }
  }
  if (files.size() != 3) return usage();

  std::ifstream modelFile(files[0], std::ios::binary);
  if (!modelFile) {
    std::printf("ERROR (%s): cannot open %s\n", TAG, files[0].c_str());
    return 1;
  }
  NeuralAudio::ModelOptions options;
  options.maxBlockSize = block;
  options.fastTanh = fastTanh;
  auto model = NeuralAudio::NeuralModel::CreateFromStream(modelFile, files[0], options);
  if (!model) return 1;

  const bool wav = endsWithWav(files[1]);
  std::vector<float> samples;
  int rate = 48000;
  if (!(wav ? readWav(files[1], samples, rate) : readRaw(files[1], samples))) return 1;
  if (model->GetSampleRate() > 0 && model->GetSampleRate() != rate && wav) {
    std::printf("W (%s): the model was trained at %g Hz, the input is %d Hz\n", TAG, model->GetSampleRate(), rate);
  }

  if (prewarm) model->Prewarm();
  for (size_t at = 0; at < samples.size(); at += block) {
    const size_t n = std::min<size_t>(block, samples.size() - at);
    model->Process(samples.data() + at, samples.data() + at, n);
  }
  if (!(wav ? writeWav(files[2], samples, rate) : writeRaw(files[2], samples))) {
    std::printf("ERROR (%s): cannot write %s\n", TAG, files[2].c_str());
    return 1;
  }
  std::printf("I (%s): %zu samples, block %d, %s, %s tanh; input adjustment %.2f dB, output adjustment %.2f dB\n",
              TAG, samples.size(), block, prewarm ? "prewarmed" : "cold", fastTanh ? "fast" : "exact",
              model->GetRecommendedInputDBAdjustment(), model->GetRecommendedOutputDBAdjustment());
  return 0;
}
