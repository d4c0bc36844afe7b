/*
 * Runs the render tool as a child process on a one-second mono float WAV written in SetUp, then
 * checks its exit status, its log and the samples it writes. One test renders twice and compares
 * the outputs sample by sample and byte for byte. The other feeds it bad lines files, missing
 * files and too few arguments, and matches each status and message.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <sndfile.h>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

using namespace std::chrono_literals;

namespace {
// PEDALYARD_BINARY_DIR is a macro given at build time.
std::string tool() { return std::string(PEDALYARD_BINARY_DIR) + "/tools/render/pedalyard_render"; }

struct ToolRun {
  int status;
  std::string output;
};

ToolRun render(const std::vector<std::string>& args) {
  ChildProcess p(tool(), {}, args);
  int status = p.wait(60s);
  return {status, p.output()};
}

// Leaves *channels untouched and returns an empty vector when the file cannot be opened;
// sf_readf_float counts frames, so the buffer holds frames times channels interleaved floats.
std::vector<float> readFloats(const std::string& path, int* channels) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) return {};
  *channels = info.channels;
  std::vector<float> samples(static_cast<size_t>(info.frames * info.channels));
  sf_readf_float(file, samples.data(), info.frames);
  sf_close(file);
  return samples;
}
}  // namespace

class RenderTool : public ::testing::Test {
 protected:
  void SetUp() override {
    // One second of a mono signal whose every sample differs.
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(dir.file("in.wav").c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    input.resize(48000);
    // Each ramp runs from -0.5 at i % 4801 == 0 up to 0.5 at 4800, so 48000 samples hold about ten
    // ramps.
    for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<float>(i % 4801) / 4800.0f - 0.5f;
    sf_writef_float(file, input.data(), static_cast<sf_count_t>(input.size()));
    sf_close(file);
  }

  TempDir dir;
  std::vector<float> input;
};

TEST_F(RenderTool, RendersThroughTheChainDeterministically) {
  // CRLF endings and a trailing blank line; the log below expects one applied line, so the blank
  // line is not counted.
  writeFile(dir.file("lines.txt"), "root\\sys\\alias:{\"value\":\"studio\"}\r\n\r\n");
  ToolRun first = render({dir.file("in.wav"), dir.file("out1.wav"), dir.file("lines.txt")});
  ASSERT_EQ(first.status, 0) << first.output;
  EXPECT_NE(first.output.find("I (render): 1 node lines applied from "), std::string::npos) << first.output;
  // 48000 frames in 16-frame buffers give 3000 buffers, and 1 + 3000 / 30 gives 101 compile
  // passes.
  EXPECT_NE(first.output.find("I (render): 3000 buffers (1.000 s of audio), 101 compile passes"),
            std::string::npos)
      << first.output;

  // The chain is the application block alone for now: the mono input comes out on both channels.
  int channels = 0;
  std::vector<float> out = readFloats(dir.file("out1.wav"), &channels);
  ASSERT_EQ(channels, 2);
  ASSERT_EQ(out.size(), 2 * input.size());
  for (size_t i = 0; i < input.size(); ++i) {
    ASSERT_EQ(out[2 * i], input[i]) << i;
    ASSERT_EQ(out[2 * i + 1], input[i]) << i;
  }

  ToolRun second = render({dir.file("in.wav"), dir.file("out2.wav"), dir.file("lines.txt")});
  ASSERT_EQ(second.status, 0) << second.output;
  EXPECT_EQ(readFile(dir.file("out1.wav")), readFile(dir.file("out2.wav"))) << "byte for byte";
}

TEST_F(RenderTool, RefusesWhatItCannotDo) {
  writeFile(dir.file("unknown.txt"), "root\\sys\\alias:{\"value\":\"a\"}\nroot\\app\\nothing:{\"value\":1}\n");
  writeFile(dir.file("readonly.txt"), "root\\sys\\_name:{\"value\":\"x\"}\n");
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;
  };
  // Failures while running exit with 1; a wrong argument count exits with 2 and prints usage.
  const Case cases[] = {
      {{dir.file("in.wav"), dir.file("o.wav"), dir.file("unknown.txt")}, 1,
       "unknown.txt:2: no writable node: root\\app\\nothing:{\"value\":1}"},
      {{dir.file("in.wav"), dir.file("o.wav"), dir.file("readonly.txt")}, 1, "readonly.txt:1: no writable node"},
      {{dir.file("in.wav"), dir.file("o.wav"), dir.file("missing.txt")}, 1, "ERROR (render): cannot read "},
      {{dir.file("missing.wav"), dir.file("o.wav")}, 1, "ERROR (WavFileCodec): cannot read "},
      {{dir.file("in.wav")}, 2, "usage: "},
  };
  for (const Case& c : cases) {
    ToolRun result = render(c.args);
    EXPECT_EQ(result.status, c.status) << result.output;
    EXPECT_NE(result.output.find(c.says), std::string::npos) << result.output;
  }
}
