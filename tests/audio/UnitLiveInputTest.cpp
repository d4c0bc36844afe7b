// The running unit's inputs on a PC are played as the board's converter delivers them: the generated
// guitar and a mono WAV file are input 1 alone (input 2, whose dry signal the output adds, stays
// silent), and a WAV file plays in real time, so a client's change reaches the sound while it plays,
// and silence follows its end for as long as the unit runs; a note after exact silence in a file
// comes out whole from its first sample.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/UnitProcess.h"
#include "tests/com/ComClients.h"
#include "tests/tools/WavFiles.h"

using namespace std::chrono_literals;

namespace {

constexpr int kRate = 48000;

// The value of `node` in a browse reply; NAN when it is not there.
float valueIn(const std::string& reply, const std::string& node) {
  const std::string key = node + ":{\"desc\":";
  const size_t at = reply.find(key);
  if (at == std::string::npos) return NAN;
  const size_t value = reply.find("\"value\":", at);
  return value == std::string::npos ? NAN : std::stof(reply.substr(value + 8));
}

// Largest |sample| over [from, to) frames.
float peak(const std::vector<float>& x, size_t from, size_t to) {
  float most = 0.0f;
  for (size_t i = from; i < std::min(to, x.size()); ++i) most = std::max(most, std::fabs(x[i]));
  return most;
}

}  // namespace

// Read through the input meters, as a client shows them: input 1 carries the generated guitar,
// input 2 nothing at all, over more than two of its plucked notes.
TEST(UnitLiveInput, TheGeneratedGuitarIsInput1Alone) {
  UnitProcess unit;
  const int port = freeTcpPort();
  ChildProcess& process = unit.start({{"PEDALYARD_TCP_PORT", std::to_string(port)}, {"PEDALYARD_AUDIO_IN", "sim"}});
  ASSERT_TRUE(process.waitForOutput("I (Thread): comTasks create success", 60s)) << process.output();
  TcpClient client(port, 20s);
  ASSERT_TRUE(client.valid());
  int loud = 0;
  float input2 = -110.0f;
  for (auto giveUp = std::chrono::steady_clock::now() + 60s; loud < 100 && std::chrono::steady_clock::now() < giveUp;) {
    const std::string reply = client.request("browse root\\sys\\_meters", 20s);
    const float in1 = valueIn(reply, "root\\sys\\_meters\\_in0");
    const float in2 = valueIn(reply, "root\\sys\\_meters\\_in1");
    ASSERT_FALSE(std::isnan(in1) || std::isnan(in2)) << reply;
    if (in1 > -40.0f) {
      ++loud;
      input2 = std::max(input2, in2);
    }
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(loud, 100) << "the guitar reaches input 1";
  EXPECT_EQ(input2, -110.0f) << "the meter's floor: nothing on input 2";
  process.stop(SIGTERM);
  EXPECT_EQ(process.output().find("Sanitizer"), std::string::npos) << process.output();
}

// A 10 s tone in a mono file, played into a WAV file; 4 s into it a client sets the volume to 0.
// Positions are measured in the output, which the unit writes as it plays: loud up to where it
// stood when the request went out, silent from 1.5 s after where it stood at the reply (only input
// 2 could still be heard, were it not silent), and the output grows on past the input's end.
TEST(UnitLiveInput, AWavFilePlaysInRealTimeAndSilenceFollowsItsEnd) {
  UnitProcess unit;
  {
    std::vector<float> tone(10 * kRate);
    for (size_t i = 0; i < tone.size(); ++i)
      tone[i] = 0.25f * static_cast<float>(std::sin(2 * M_PI * 220 * static_cast<double>(i) / kRate));
    ASSERT_TRUE(writeMonoWav(unit.home.file("in.wav"), tone));
  }
  const std::string out = unit.home.file("out.wav");
  const int port = freeTcpPort();
  const auto start = std::chrono::steady_clock::now();
  ChildProcess& process = unit.start({{"PEDALYARD_TCP_PORT", std::to_string(port)},
                                      {"PEDALYARD_AUDIO_IN", unit.home.file("in.wav")},
                                      {"PEDALYARD_AUDIO_OUT", out}});
  ASSERT_TRUE(process.waitForOutput("I (Thread): comTasks create success", 60s)) << process.output();
  auto waitForOutputSeconds = [&](double seconds) {
    waitForFrames(out, static_cast<sf_count_t>(seconds * kRate));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };

  const double fourSeconds = waitForOutputSeconds(4.0);
  // Connected only now: a client that sends nothing for 5 s is closed, and a loaded or emulated
  // unit may take that long to play its first 4 s.
  TcpClient client(port, 20s);
  ASSERT_TRUE(client.valid());
  const sf_count_t before = framesIn(out);
  const std::string line = "root\\app\\output\\vol:{\"value\":0}";
  ASSERT_EQ(client.request("write " + line, 20s), line + "\r\n");
  const sf_count_t after = framesIn(out);
  ASSERT_GE(before, 4 * kRate) << process.output();
  ASSERT_LT(after + 2 * kRate, 10 * kRate) << "the write came too late to be heard inside the input";
  const double elevenSeconds = waitForOutputSeconds(11.0);
  process.stop(SIGTERM);
  // Output written no faster than it plays: the figures are the wall time from the start.
  RecordProperty("output_4s_after_s", std::to_string(fourSeconds));
  RecordProperty("output_11s_after_s", std::to_string(elevenSeconds));
  EXPECT_GE(fourSeconds, 3.8);
  EXPECT_GE(elevenSeconds, 10.8);

  const std::vector<float> played = readStereoChannel(out, 0);
  ASSERT_GE(played.size(), static_cast<size_t>(11 * kRate)) << process.output();
  // Every 50 ms from the first half second up to the request holds the tone.
  for (size_t from = kRate / 2; from + kRate / 20 <= static_cast<size_t>(before); from += kRate / 20)
    ASSERT_GT(peak(played, from, from + kRate / 20), 0.02f) << "at " << static_cast<double>(from) / kRate << " s";
  const size_t silentFrom = static_cast<size_t>(after) + 3 * kRate / 2;
  EXPECT_LT(peak(played, silentFrom, played.size()), 1e-6f)
      << "loudest after " << static_cast<double>(silentFrom) / kRate << " s";
  EXPECT_EQ(process.countInOutput("I (WavFileCodec): input " + unit.home.file("in.wav") + " ended after 10.000 s"), 1)
      << process.output();
  EXPECT_EQ(process.output().find("Sanitizer"), std::string::npos) << process.output();
}

// A note after exact digital silence, as a WAV file gives it, comes out whole from its first
// sample: every block is at its default, which is off, and none may fade it in. Over its first
// 20 ms the output is the input at the chain's own gain (measured on the steady note after it),
// within 1 % of the note's peak.
TEST(UnitLiveInput, ANoteAfterExactSilenceIsNotFadedIn) {
  UnitProcess unit;
  constexpr size_t kNote = 2 * kRate;  // the silence before it outlasts the unit's start
  std::vector<float> in(kNote + kRate / 2, 0.0f);
  for (size_t i = kNote; i < in.size(); ++i) {
    const double t = static_cast<double>(i - kNote) / kRate;
    in[i] = static_cast<float>(0.2 * std::sin(2 * M_PI * 110 * t) + 0.1 * std::sin(2 * M_PI * 165 * t));
  }
  ASSERT_TRUE(writeMonoWav(unit.home.file("in.wav"), in));
  const std::string out = unit.home.file("out.wav");
  ChildProcess& process =
      unit.start({{"PEDALYARD_AUDIO_IN", unit.home.file("in.wav")}, {"PEDALYARD_AUDIO_OUT", out}});
  waitForFrames(out, static_cast<sf_count_t>(in.size()));
  process.stop(SIGTERM);

  const std::vector<float> played = readStereoChannel(out, 0);
  ASSERT_GE(played.size(), in.size()) << process.output();
  EXPECT_EQ(peak(played, 0, kNote), 0.0f) << "silence before the note";
  // The chain's gain, by least squares over 100 to 400 ms into the note.
  double cross = 0, power = 0;
  for (size_t i = kNote + kRate / 10; i < kNote + 2 * kRate / 5; ++i) {
    cross += static_cast<double>(played[i]) * in[i];
    power += static_cast<double>(in[i]) * in[i];
  }
  const double gain = cross / power;
  ASSERT_GT(gain, 0.1) << process.output();
  const size_t end = kNote + kRate / 50;
  double worst = 0;
  for (size_t i = kNote; i < end; ++i) worst = std::max(worst, std::fabs(played[i] - gain * in[i]));
  RecordProperty("first_sample_of_steady", std::to_string(played[kNote + 1] / (gain * in[kNote + 1])));
  EXPECT_LE(worst, 0.01 * peak(played, kNote, end)) << "at the gain " << gain;
  EXPECT_EQ(process.output().find("Sanitizer"), std::string::npos) << process.output();
}
