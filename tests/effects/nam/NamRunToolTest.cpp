// The developer tool end to end: raw float32 and WAV files, block size, prewarm and tanh switches.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdlib>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "NamFixtures.h"

using namespace namtest;

namespace {

const std::string kTool = std::string(PEDALYARD_BINARY_DIR) + "/tools/nam_run/nam_run";

class NamRunTool : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("nam_run_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  int tool(const std::string& args) {
    return std::system((kTool + " " + args + " >" + (dir_ / "log").string() + " 2>&1").c_str());
  }
  std::string path(const char* name) const { return (dir_ / name).string(); }

  std::filesystem::path dir_;
};

TEST_F(NamRunTool, RawFilesFollowTheSwitches) {
  struct Case {
    const char* flags;
    const char* reference;
  };
  for (const Case& c : {Case{"", ".out.f32"}, Case{"--block 7", ".out.f32"}, Case{"--block 1 --no-prewarm", ".out_noprewarm.f32"},
                        Case{"--exact-tanh --block 64", ".out_exact_tanh.f32"}}) {
    for (const char* model : {"wavenet", "lstm"}) {
      const std::string base = goldenPath(model);
      ASSERT_EQ(tool(std::string(c.flags) + " " + base + ".nam " + base + ".in.f32 " + path("out.f32")), 0) << c.flags;
      EXPECT_LE(maxDifference(readFloats(path("out.f32")), readFloats(base + c.reference)), 1e-5f) << model << " " << c.flags;
    }
  }
}

TEST_F(NamRunTool, WavInGivesMonoFloatWavOutAtTheSameRate) {
  const std::vector<float> in = readFloats(goldenPath("wavenet.in.f32"));
  SF_INFO info{};
  info.samplerate = 44100;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
  SNDFILE* f = sf_open(path("in.wav").c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr);
  std::vector<float> stereo;
  for (float x : in) {
    stereo.push_back(x);
    stereo.push_back(-1.0f);  // must not reach the model
  }
  sf_writef_float(f, stereo.data(), static_cast<sf_count_t>(in.size()));
  sf_close(f);

  ASSERT_EQ(tool(goldenPath("wavenet.nam") + " " + path("in.wav") + " " + path("out.wav")), 0);
  SF_INFO outInfo{};
  f = sf_open(path("out.wav").c_str(), SFM_READ, &outInfo);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(outInfo.samplerate, 44100);
  EXPECT_EQ(outInfo.channels, 1);
  EXPECT_EQ(outInfo.format & SF_FORMAT_SUBMASK, SF_FORMAT_FLOAT);
  std::vector<float> out(static_cast<size_t>(outInfo.frames));
  sf_readf_float(f, out.data(), outInfo.frames);
  sf_close(f);
  // The 24-bit input rounds the samples by up to 6e-8, far below the model's own tolerance.
  EXPECT_LE(maxDifference(out, readFloats(goldenPath("wavenet.out.f32"))), 1e-5f);
  EXPECT_NE(readText(path("log")).find("trained at 48000 Hz, the input is 44100 Hz"), std::string::npos);
}

TEST_F(NamRunTool, BadModelOrArgumentsFail) {
  std::ofstream(path("bad.nam")) << "{\"version\": ";
  const std::string in = goldenPath("wavenet.in.f32");
  EXPECT_NE(tool(path("bad.nam") + " " + in + " " + path("out.f32")), 0);
  EXPECT_NE(readText(path("log")).find("ERROR (NeuralModel): Model refused"), std::string::npos);
  EXPECT_NE(tool("--block 0 " + goldenPath("wavenet.nam") + " " + in + " " + path("out.f32")), 0);
  EXPECT_NE(tool(goldenPath("wavenet.nam") + " " + in), 0);
  EXPECT_FALSE(std::filesystem::exists(path("out.f32")));
}

}  // namespace
