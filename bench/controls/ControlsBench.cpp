// Costs on the threads that poll the controls: the event thread's share of the I/O array (taking
// completed frames and building new ones, with PWM on the LEDs), and the control thread's pass
// that reads MIDI, parses it and moves the parameters of the application's control nodes; and the
// host profile's SPI thread pacing the simulated panel's frames.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <cstdlib>
#include <ctime>
#include <sys/resource.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/QuietStdout.h"
#include "controls/Control.h"
#include "controls/IOArray.h"
#include "controls/NodeControlMidiCC.h"
#include "controls/NodeControlMulti.h"
#include "controls/SimulatedPanel.h"
#include "controls/SourceCtrl.h"
#include "controls/SourceMidi.h"
#include "nodes/NodeEnum.h"
#include "nodes/NodeFloat.h"
#include "nodes/NodeItem.h"
#include "nodes/NodeLink.h"
#include "nodes/NodeOnOff.h"

namespace {

// Taking one completed frame (the event thread's input scan calls this for every frame): the
// received bytes compared with and copied into the inputs. Items are frames.
void BM_IOArrayTakeFrame(benchmark::State& state) {
  static SimulatedPanel panel(false);
  {
    QuietStdout quiet;
    IOArray::setBus(&panel);
    IOArray::initialize(24, 5000, 100, 32, -2, -2, -2, -2);
  }
  int64_t taken = 0;
  {
    QuietStdout quiet;  // an unpaced panel empties the ring between refills, which is logged
    for (auto _ : state) {
      if (IOArray::has_data() != 0) {
        ++taken;
        continue;
      }
      // The ring is empty: refill it and wait for the SPI thread (which naps 10 ms when it finds
      // nothing to send) to bring the first frame back.
      state.PauseTiming();
      IOArray::tasks();
      while (IOArray::framesInFlight() > 0 && IOArray::has_data() == 0) usleep(100);
      ++taken;
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(taken);
  while (IOArray::framesInFlight() > 0) IOArray::has_data();
  IOArray::shutdown();
}
// A fixed count: each refill waits for the SPI thread's pace, not for the code measured.
BENCHMARK(BM_IOArrayTakeFrame)->Iterations(499 * 40);

// Building one frame: outputs copied and the PWM step over 24 outputs (items: frames).
void BM_IOArrayBuildFrame(benchmark::State& state) {
  static SimulatedPanel panel(false);
  {
    QuietStdout quiet;
    IOArray::setBus(&panel);
    IOArray::initialize(24, 5000, 100, 32, -2, -2, -2, -2);
    for (int n = 0; n < 24; ++n) {
      IOArray::set_bit(n, 1);
      IOArray::set_pwm(n, n);
    }
  }
  int64_t built = 0;
  for (auto _ : state) {
    if (IOArray::task_send() == 1) {
      ++built;
    } else {
      state.PauseTiming();
      while (IOArray::framesInFlight() > 0) IOArray::has_data();
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(built);
  while (IOArray::framesInFlight() > 0) IOArray::has_data();
  IOArray::shutdown();
}
BENCHMARK(BM_IOArrayBuildFrame)->Iterations(499 * 40);

// The application's control nodes as the control thread drives them: eleven CC switches and two
// multi controllers whose three links move one float each, with the MIDI address channel node.
struct ControlTree {
  explicit ControlTree(const char* midiPath) {
    QuietStdout quiet;
    Control::clear();
    midi = new SourceMidi("midi", "MIDI", midiPath, 0, 0);
    new SourceCtrl("ctrl", "Ctrl", 0);
    auto* root = new NodeItem(nullptr, "root", "", "", "system");
    auto* app = new NodeItem(root, "app", "", "", "system");
    auto* channel = new NodeEnum(root, "midi_a", "MIDI Address", {"0", "1", "2", "3"}, "0");
    static std::vector<std::string> keys;
    keys.clear();
    for (int i = 1; i <= 11; ++i) keys.push_back("_cc" + std::to_string(i));
    for (int i = 1; i <= 11; ++i) {
      auto* block = new NodeItem(app, keys[static_cast<size_t>(i - 1)].c_str(), "", "", "hfolder");
      auto* on = new NodeOnOff(block, "Enable", "OFF");
      new NodeControlMidiCC(root, keys[static_cast<size_t>(i - 1)].c_str(), "Midi CC", on, i, channel);
    }
    gain = new NodeFloat(app, "gain", "Gain", 0, 10, 5, "", 0.5f, false, 1);
    for (const char* key : {"multi1", "multi2"}) {
      auto* module = new NodeItem(app, key, "", "", "module");
      auto* multi = new NodeControlMulti(root, key, "Control", channel, module, nullptr, 3);
      multi->getAddressNode()->setValue(40);
      for (int k = 0; k < 3; ++k) multi->getLinkNode(k)->setValue("root\\\\app\\\\gain");
    }
  }
  SourceMidi* midi = nullptr;
  NodeFloat* gain = nullptr;
};

// One control change handed to the control nodes (no port): the CC nodes compare and pass, both
// multi controllers resolve their links and move the parameter. Items are messages.
void BM_ControlDispatchCC(benchmark::State& state) {
  ControlTree tree("/nonexistent");
  Source* midi = Control::getSource("midi");
  uint8_t message[3] = {0xB0, 40, 0};
  for (auto _ : state) {
    message[2] = static_cast<uint8_t>((message[2] + 1) & 0x7F);
    midi->send(message, 3);
  }
  benchmark::DoNotOptimize(tree.gain->getValue());
  state.SetItemsProcessed(state.iterations());
  Control::clear();
}
BENCHMARK(BM_ControlDispatchCC);

// One control-thread pass with a control change waiting on the MIDI port, against the
// application's control nodes (eleven CC switches and two multi controllers with three links):
// read, parse, dispatch, move the parameter, echo. Items are messages.
void BM_ControlPassMidiCC(benchmark::State& state) {
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  grantpt(master);
  unlockpt(master);
  std::string path = ptsname(master);
  ControlTree tree(path.c_str());
  SourceMidi* midi = tree.midi;
  QuietStdout quiet;
  midi->tasks();
  uint8_t message[3] = {0xB0, 40, 0};
  uint8_t echo[64];
  for (auto _ : state) {
    message[2] = static_cast<uint8_t>((message[2] + 1) & 0x7F);
    if (write(master, message, 3) != 3) state.SkipWithError("write");
    Control::tasks();
    while (read(master, echo, sizeof(echo)) > 0) {
    }
  }
  benchmark::DoNotOptimize(tree.gain->getValue());
  state.SetItemsProcessed(state.iterations());
  Control::clear();
  close(master);
}
BENCHMARK(BM_ControlPassMidiCC);

// The host profile's SPI thread for two seconds: 10000 paced frames of 24 bits at 120 kHz through
// the simulated panel, as the I/O array sends them. "cpu_percent" is the share of one core the
// thread used, "wakeups_per_s" how often it went to sleep and woke again.
void BM_PacedPanelFrames(benchmark::State& state) {
  constexpr int kFrames = 10000;
  SimulatedPanel panel(true);
  panel.open("");
  uint8_t tx[3] = {}, rx[3] = {};
  spi_ioc_transfer frame{};
  frame.tx_buf = reinterpret_cast<uintptr_t>(tx);
  frame.rx_buf = reinterpret_cast<uintptr_t>(rx);
  frame.len = 3;
  frame.speed_hz = 120000;
  double cpu = 0.0, wall = 0.0, switches = 0.0;
  auto now = [](clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
  };
  auto voluntarySwitches = [] {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return double(usage.ru_nvcsw);
  };
  for (auto _ : state) {
    const double cpu0 = now(CLOCK_THREAD_CPUTIME_ID), wall0 = now(CLOCK_MONOTONIC);
    const double switches0 = voluntarySwitches();
    for (int f = 0; f < kFrames; ++f) panel.transfer(&frame);
    cpu += now(CLOCK_THREAD_CPUTIME_ID) - cpu0;
    wall += now(CLOCK_MONOTONIC) - wall0;
    switches += voluntarySwitches() - switches0;
  }
  state.counters["cpu_percent"] = 100.0 * cpu / wall;
  state.counters["wakeups_per_s"] = switches / wall;
}
BENCHMARK(BM_PacedPanelFrames)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
