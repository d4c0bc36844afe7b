// A control turned on the running unit while it plays reaches its new setting without a burst or a
// step: the steady low tone of the render checks (0.2 at 110 Hz plus 0.1 at 165 Hz, input 1 alone),
// in a mono WAV file played in real time into a WAV file, goes through the block; a client sets it
// up over TCP and, once the block's own switch has faded in and the tone is steady, turns the
// control. Around the write the output makes no step larger than 4 times the tone's own at the
// louder of its levels before and after, and no peak more than 3 dB over the louder steady one. A
// filter section whose coefficients jumped under the state it kept burst to twenty times the tone.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <limits>
#include <ostream>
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

constexpr int kRate = render_run::kRate;
constexpr double kSeconds = 12.0;
// Set up from here on; the control turned from here on; the output is read up to kSettled past
// where it stood at the reply, once the new setting has long settled, inside the input.
constexpr double kSetUpAt = 1.0, kTurnAt = 3.5, kSettled = 2.0;
constexpr double kLargestStep = 4.0, kLargestPeakDb = 3.0;

struct Turn {
  const char* name;
  std::vector<std::string> setUp;
  std::string turn;
  // The steady peak after the turn over the one before lies in this range: the turn was heard.
  double leastRatio, mostRatio;
};

const Turn kTurns[] = {
    // 110 and 165 Hz lie far below 400 Hz.
    {"EqualizerLoCut20To400At24dB",
     {render_run::set("eq\\lo_slope", "\"24dB/oct\""), render_run::on("eq")},
     render_run::set("eq\\lo_cut", "400"),
     0.0,
     0.2},
    {"CompressorMakeUp9To20", {render_run::on("comp")}, render_run::set("comp\\makeup", "20"), 2.5,
     std::numeric_limits<double>::infinity()},
};

void PrintTo(const Turn& turn, std::ostream* os) { *os << turn.name; }

class UnitTurnWhilePlaying : public testing::TestWithParam<Turn> {};

TEST_P(UnitTurnWhilePlaying, ReachesItsNewSettingWithoutABurstOrAStep) {
  const Turn& turn = GetParam();
  UnitProcess unit;
  ASSERT_TRUE(writeMonoWav(unit.home.file("in.wav"), render_turn::lowTone(kSeconds)));
  const std::string out = unit.home.file("out.wav");
  const int port = freeTcpPort();
  ChildProcess& process = unit.start({{"PEDALYARD_TCP_PORT", std::to_string(port)},
                                      {"PEDALYARD_AUDIO_IN", unit.home.file("in.wav")},
                                      {"PEDALYARD_AUDIO_OUT", out}});
  ASSERT_TRUE(process.waitForOutput("I (Thread): comTasks create success", 60s)) << process.output();
  auto waitForOutput = [&](double seconds) { return waitForFrames(out, static_cast<sf_count_t>(seconds * kRate)); };
  // Each client connects when it writes: a client that sends nothing for 5 s is closed.
  auto write = [&](const std::vector<std::string>& lines) {
    TcpClient client(port, 20s);
    ASSERT_TRUE(client.valid());
    for (const std::string& line : lines) ASSERT_EQ(client.request("write " + line, 20s), line + "\r\n");
  };

  ASSERT_GE(waitForOutput(kSetUpAt), kSetUpAt * kRate) << process.output();
  std::vector<std::string> setUp{render_run::set("output\\aux", "0")};
  setUp.insert(setUp.end(), turn.setUp.begin(), turn.setUp.end());
  write(setUp);
  ASSERT_GE(waitForOutput(kTurnAt), kTurnAt * kRate) << process.output();
  const sf_count_t before = framesIn(out);
  write({turn.turn});
  const sf_count_t after = framesIn(out);
  const double end = static_cast<double>(after) / kRate + kSettled;
  ASSERT_LT(end, kSeconds) << "the write came too late to settle inside the input";
  ASSERT_GE(waitForOutput(end), end * kRate) << process.output();
  process.stop(SIGTERM);
  EXPECT_EQ(process.output().find("Sanitizer"), std::string::npos) << process.output();

  // The write is heard from a compile pass after the reply on: the window reaches half a second
  // past it. The block's switch has faded in well before the second measured before it.
  const double from = static_cast<double>(before) / kRate, to = static_cast<double>(after) / kRate + 0.5;
  for (int channel : {0, 1}) {
    SCOPED_TRACE(channel);
    const std::vector<float> played = readStereoChannel(out, channel);
    ASSERT_GE(played.size(), static_cast<size_t>(end * kRate));
    const float toneStep = std::max(largestStep(played, from - 1.0, from), largestStep(played, to + 0.5, end));
    const float steadyPeak = std::max(peak(played, from - 1.0, from), peak(played, to + 0.5, end));
    const float turnStep = largestStep(played, from, to);
    const float turnPeak = peak(played, from, to);
    std::printf("%s, channel %d: step %.2fx (%.5f against %.5f), peak %+.1f dB (%.4f against %.4f), within %.3f-%.3f s\n",
                turn.name, channel, turnStep / toneStep, turnStep, toneStep, render_run::db(turnPeak / steadyPeak),
                turnPeak, steadyPeak, from, to);
    ASSERT_GT(toneStep, 1e-4f) << "the tone plays";
    const double ratio = peak(played, to + 0.5, end) / peak(played, from - 1.0, from);
    EXPECT_GE(ratio, turn.leastRatio) << "the turn is heard";
    EXPECT_LE(ratio, turn.mostRatio) << "the turn is heard";
    EXPECT_LE(turnStep, kLargestStep * toneStep);
    EXPECT_LE(render_run::db(turnPeak / steadyPeak), kLargestPeakDb);
  }
}

INSTANTIATE_TEST_SUITE_P(Controls, UnitTurnWhilePlaying, testing::ValuesIn(kTurns),
                         [](const testing::TestParamInfo<Turn>& info) { return std::string(info.param.name); });

}  // namespace
