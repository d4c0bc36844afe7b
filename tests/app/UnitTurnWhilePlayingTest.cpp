// A gain turned on the running unit while it plays reaches its new value without a step: the steady
// low tone of the render checks, in a mono WAV file played in real time into a WAV file, goes
// through the compressor; 3.5 s into it a client raises the compressor's make-up from 9 to 20 dB
// over TCP. Around the write the output makes no step larger than 4 times the tone's own at the
// louder of its levels before and after, and no peak more than 3 dB over the louder steady one.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/UnitProcess.h"
#include "tests/com/ComClients.h"
#include "tests/tools/RenderRun.h"
#include "tests/tools/RenderTurn.h"
#include "tests/tools/WavFiles.h"

using namespace std::chrono_literals;
using render_run::largestStep;
using render_run::peak;

namespace {

constexpr int kRate = 48000;
constexpr double kSeconds = 12.0;
// Set up from here on; the make-up written from here on; the output is read up to kSettled past
// where it stood at the reply, once the make-up has long settled, inside the input.
constexpr double kSetUpAt = 1.0, kTurnAt = 3.5, kSettled = 2.0;

}  // namespace

TEST(UnitTurnWhilePlaying, TheCompressorsMakeUpRisesWithoutAStep) {
  UnitProcess unit;
  ASSERT_TRUE(writeMonoWav(unit.home.file("in.wav"), render_turn::lowTone(kSeconds)));
  const std::string out = unit.home.file("out.wav");
  const int port = freeTcpPort();
  ChildProcess& process = unit.start({{"PEDALYARD_TCP_PORT", std::to_string(port)},
                                      {"PEDALYARD_AUDIO_IN", unit.home.file("in.wav")},
                                      {"PEDALYARD_AUDIO_OUT", out}});
  ASSERT_TRUE(process.waitForOutput("I (Thread): comTasks create success", 60s)) << process.output();
  auto waitForOutput = [&](double seconds) {
    for (auto giveUp = std::chrono::steady_clock::now() + 60s;
         framesIn(out) < static_cast<sf_count_t>(seconds * kRate) && std::chrono::steady_clock::now() < giveUp;)
      std::this_thread::sleep_for(5ms);
    return framesIn(out);
  };
  // Each client connects when it writes: a client that sends nothing for 5 s is closed.
  auto write = [&](const std::vector<std::string>& lines) {
    TcpClient client(port, 20s);
    ASSERT_TRUE(client.valid());
    for (const std::string& line : lines) ASSERT_EQ(client.request("write " + line, 20s), line + "\r\n");
  };

  ASSERT_GE(waitForOutput(kSetUpAt), kSetUpAt * kRate) << process.output();
  write({render_run::set("output\\aux", "0"), render_run::on("comp")});
  ASSERT_GE(waitForOutput(kTurnAt), kTurnAt * kRate) << process.output();
  const sf_count_t before = framesIn(out);
  write({render_run::set("comp\\makeup", "20")});
  const sf_count_t after = framesIn(out);
  const double end = static_cast<double>(after) / kRate + kSettled;
  ASSERT_LT(end, kSeconds) << "the write came too late to settle inside the input";
  ASSERT_GE(waitForOutput(end), end * kRate) << process.output();
  process.stop(SIGTERM);
  EXPECT_EQ(process.output().find("Sanitizer"), std::string::npos) << process.output();

  // The write is heard from a compile pass after the reply on: the window reaches half a second
  // past it.
  const double from = static_cast<double>(before) / kRate, to = static_cast<double>(after) / kRate + 0.5;
  for (int channel : {0, 1}) {
    SCOPED_TRACE(channel);
    const std::vector<float> played = readStereoChannel(out, channel);
    ASSERT_GE(played.size(), static_cast<size_t>(end * kRate));
    const float toneStep = std::max(largestStep(played, from - 1.0, from), largestStep(played, to + 0.5, end));
    const float steadyPeak = std::max(peak(played, from - 1.0, from), peak(played, to + 0.5, end));
    const float turnStep = largestStep(played, from, to);
    const float turnPeak = peak(played, from, to);
    std::printf("channel %d: step %.5f at the write (%.3f-%.3f s) against the tone's %.5f, peak %.4f against %.4f\n",
                channel, turnStep, from, to, toneStep, turnPeak, steadyPeak);
    ASSERT_GT(toneStep, 1e-4f) << "the compressed tone plays";
    EXPECT_GT(peak(played, to + 0.5, end), 2.5f * peak(played, from - 1.0, from)) << "the make-up is 11 dB higher";
    EXPECT_LE(turnStep, 4.0f * toneStep);
    EXPECT_LE(render_run::db(turnPeak / steadyPeak), 3.0);
  }
}
