// The running unit: the equalizer's Lo Cut, moved from 20 to 400 Hz at 24 dB/octave over TCP while
// a WAV file plays in real time, reaches its new response without a burst or a step. A section
// whose coefficients jumped under the state it kept burst to twenty times the tone. The steady low
// tone the render checks play (0.2 at 110 Hz plus 0.1 at 165 Hz) is input 1 alone; the unit writes
// its output into a WAV file, and where the change fell is known from how much it had written when
// the request went out and when the reply came.
#include <gtest/gtest.h>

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

namespace {

constexpr int kRate = render_run::kRate;
constexpr double kSeconds = 30.0;
constexpr double kLargestStep = 4.0;
constexpr double kLargestPeakDb = 3.0;

double seconds(sf_count_t frames) { return static_cast<double>(frames) / kRate; }

}  // namespace

TEST(UnitFilterTurn, LoCutMovedOverTcpWhilePlayingStaysUnderTheTone) {
  UnitProcess unit;
  ASSERT_TRUE(writeMonoWav(unit.home.file("in.wav"), render_turn::lowTone(kSeconds)));
  const std::string out = unit.home.file("out.wav");
  const int port = freeTcpPort();
  ChildProcess& process = unit.start({{"PEDALYARD_TCP_PORT", std::to_string(port)},
                                      {"PEDALYARD_AUDIO_IN", unit.home.file("in.wav")},
                                      {"PEDALYARD_AUDIO_OUT", out}});
  ASSERT_TRUE(process.waitForOutput("I (Thread): comTasks create success", 60s)) << process.output();
  // Waits until the unit has written `s` seconds of output; false after a minute.
  auto waitForOutput = [&](double s) {
    for (auto giveUp = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < giveUp;) {
      if (seconds(framesIn(out)) >= s) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  };

  TcpClient client(port, 20s);
  ASSERT_TRUE(client.valid());
  auto write = [&](const std::string& node, const std::string& json) {
    const std::string line = "root\\app\\" + node + ":{\"value\":" + json + "}";
    return client.request("write " + line, 20s) == line + "\r\n";
  };
  ASSERT_TRUE(write("output\\aux", "0"));
  ASSERT_TRUE(write("eq\\lo_slope", "\"24dB/oct\""));
  ASSERT_TRUE(write("eq\\on_off", "\"ON\""));
  // The equalizer's switch fades the output out and in: the steady tone is measured from 1 s on.
  const double steadyFrom = seconds(framesIn(out)) + 1.0;
  ASSERT_TRUE(waitForOutput(steadyFrom + 1.0)) << process.output();
  const double before = seconds(framesIn(out));
  ASSERT_TRUE(write("eq\\lo_cut", "400"));
  const double after = seconds(framesIn(out));
  // The change lands between the request and a compile pass after the reply; the tone has
  // settled under the new cut a second later. Everything up to then is measured as the change.
  const double steadyAfter = after + 1.25;
  ASSERT_LT(steadyAfter + 1.0, kSeconds) << "the write came too late to be heard inside the input";
  ASSERT_TRUE(waitForOutput(steadyAfter + 1.0)) << process.output();
  process.stop(SIGTERM);
  EXPECT_EQ(process.output().find("Sanitizer"), std::string::npos) << process.output();

  for (int channel : {0, 1}) {
    const std::vector<float> x = readStereoChannel(out, channel);
    ASSERT_GE(x.size(), static_cast<size_t>((steadyAfter + 1.0) * kRate)) << process.output();
    const float toneStep =
        std::max(render_run::largestStep(x, steadyFrom, before), render_run::largestStep(x, steadyAfter, steadyAfter + 1.0));
    const float steadyPeak = std::max(render_run::peak(x, steadyFrom, before), render_run::peak(x, steadyAfter, steadyAfter + 1.0));
    const float changeStep = render_run::largestStep(x, before, steadyAfter);
    const float changePeak = render_run::peak(x, before, steadyAfter);
    ASSERT_GT(toneStep, 1e-4f) << "channel " << channel << ": the tone is heard";
    // The cut took: 110 and 165 Hz lie far below 400 Hz.
    EXPECT_LT(render_run::peak(x, steadyAfter, steadyAfter + 1.0), 0.2f * render_run::peak(x, steadyFrom, before))
        << "channel " << channel;
    EXPECT_LE(changeStep / toneStep, kLargestStep)
        << "channel " << channel << ": largest step " << changeStep << " against the tone's " << toneStep;
    EXPECT_LE(render_run::db(changePeak / steadyPeak), kLargestPeakDb)
        << "channel " << channel << ": peak " << changePeak << " against the steady " << steadyPeak;
    std::printf("channel %d: step %.2fx (%.5f against %.5f), peak %+.1f dB (%.4f against %.4f), change within %.3f-%.3f s\n",
                channel, changeStep / toneStep, changeStep, toneStep, render_run::db(changePeak / steadyPeak), changePeak,
                steadyPeak, before, steadyAfter);
  }
}
