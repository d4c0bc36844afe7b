// The unit as a whole in the host profile: its threads, its display, its panel, and values kept
// across restarts and stops.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <iterator>
#include <dirent.h>
#include <sched.h>
#include <sstream>
#include <string>
#include <vector>

#include "app/VarnockBsp.h"
#include "tests/app/HostUnit.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/LCD.h"

namespace {

using namespace std::chrono_literals;

struct ThreadInfo {
  std::string name;
  int policy = -1;  // SCHED_OTHER 0, SCHED_FIFO 1
  int rtPriority = 0;
  int nice = 0;
  std::vector<int> cpus;
};

// A /proc file's text; empty when the thread has gone meanwhile.
std::string procText(const std::string& path) {
  std::string text;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[1024];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  close(fd);
  return text;
}

std::vector<ThreadInfo> threadsOf(pid_t pid) {
  std::vector<ThreadInfo> threads;
  const std::string dir = "/proc/" + std::to_string(pid) + "/task";
  DIR* d = opendir(dir.c_str());
  if (!d) return threads;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    ThreadInfo t;
    // A thread may end while it is looked at: a file that cannot be read skips it.
    t.name = procText(dir + "/" + e->d_name + "/comm");
    if (!t.name.empty() && t.name.back() == '\n') t.name.pop_back();
    const std::string stat = procText(dir + "/" + e->d_name + "/stat");
    const size_t end = stat.rfind(')');
    if (end == std::string::npos) continue;  // the thread has just ended
    std::istringstream fields(stat.substr(end + 1));
    std::vector<std::string> f((std::istream_iterator<std::string>(fields)), std::istream_iterator<std::string>());
    // Fields from the state on: nice is field 19, rt_priority 40, policy 41 of the whole line.
    if (f.size() > 38) {
      t.nice = atoi(f[19 - 3].c_str());
      t.rtPriority = atoi(f[40 - 3].c_str());
      t.policy = atoi(f[41 - 3].c_str());
    }
    cpu_set_t set;
    if (sched_getaffinity(atoi(e->d_name), sizeof(set), &set) == 0)
      for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &set)) t.cpus.push_back(c);
    threads.push_back(t);
  }
  closedir(d);
  return threads;
}

// Positions of the creation lines of `names` in the output, in that order, or npos.
std::vector<size_t> creationLines(const std::string& out, const std::vector<std::string>& names) {
  std::vector<size_t> at;
  for (const std::string& n : names) at.push_back(out.find("I (Thread): " + n + " create success"));
  return at;
}

TEST(UnitRuns, EveryThreadStartsInOrderWithItsPriorityAndCore) {
  HostUnit host;
  ChildProcess& p = host.start();
  ASSERT_TRUE(p.waitForOutput("I (Thread): infoTasks create success", 60s)) << p.output();
  ASSERT_TRUE(p.waitForOutput("I (Thread): IO Array SPI create success", 30s)) << p.output();
  ASSERT_TRUE(p.waitForOutput("I (Thread): wifiConnectionsHandler create success", 30s)) << p.output();
  ASSERT_TRUE(p.waitForOutput("I (Thread): nimble_tasks create success", 30s)) << p.output();
  const std::string out = p.output();

  // The entry function's order; the board start on the event thread starts the I/O array's.
  const std::vector<std::string> order = {"AudioUSB",    "audioLoop",  "controlLoop", "compileLoop",
                                          "systemTasks", "eventTasks", "comTasks",    "infoTasks"};
  auto at = creationLines(out, order);
  for (size_t i = 0; i < at.size(); ++i) {
    ASSERT_NE(at[i], std::string::npos) << order[i];
    if (i > 0) {
      EXPECT_LT(at[i - 1], at[i]) << order[i - 1] << " before " << order[i];
    }
  }
  EXPECT_GT(out.find("I (Thread): IO Array SPI create success"), at[5]);
  EXPECT_EQ(out.find("action task"), std::string::npos) << "no action node, no action thread";
  EXPECT_EQ(p.countInOutput("I (Thread): NAM player create success"), 2);
  EXPECT_LT(out.rfind("I (Thread): NAM player create success"), at[0]) << "made with the application";

  // Priorities need the right to real-time scheduling; the cores are checked anyway.
  const bool realTime = out.find("refused, running at ordinary priority") == std::string::npos;
  struct Expect {
    const char* name;
    int policy, rtPriority, nice, cpu;
  } table[] = {
      {"audioLoop", SCHED_FIFO, 59, 0, 3},   {"controlLoop", SCHED_OTHER, 0, -3, 0},
      {"compileLoop", SCHED_OTHER, 0, -2, 0}, {"AudioUSB", SCHED_OTHER, 0, 0, 0},
      {"IO Array SPI", SCHED_FIFO, 40, 0, 0}, {"systemTasks", SCHED_OTHER, 0, 0, 0},
      {"eventTasks", SCHED_OTHER, 0, 0, 0},   {"comTasks", SCHED_OTHER, 0, 0, 0},
      {"infoTasks", SCHED_OTHER, 0, 0, 0},    {"wifiConnection", SCHED_OTHER, 0, 0, 0},
  };
  // "nimble_tasks" ends at once without a system bus. A new thread names itself as it starts:
  // look again until every name is there.
  std::vector<ThreadInfo> threads;
  for (int i = 0; i < 100; ++i) {
    threads = threadsOf(p.pid());
    size_t named = 0;
    for (const Expect& e : table)
      named += std::any_of(threads.begin(), threads.end(),
                           [&](const ThreadInfo& t) { return t.name.rfind(e.name, 0) == 0; });
    if (named == std::size(table)) break;
    std::this_thread::sleep_for(50ms);
  }
  // One neural player each on CPU 2 ("nam_amp") and CPU 1 ("nam_drive").
  std::vector<int> playerCpus;
  for (const ThreadInfo& t : threads) {
    if (t.name != "NAM player") continue;
    if (t.cpus.size() == 1) playerCpus.push_back(t.cpus[0]);
    if (realTime) {
      EXPECT_EQ(t.policy, SCHED_FIFO);
      EXPECT_EQ(t.rtPriority, 59);
    }
  }
  std::sort(playerCpus.begin(), playerCpus.end());
  EXPECT_EQ(playerCpus, (std::vector<int>{1, 2}));
  for (const Expect& e : table) {
    auto t = std::find_if(threads.begin(), threads.end(),
                          [&](const ThreadInfo& t) { return t.name.rfind(e.name, 0) == 0; });
    std::string names;
    for (const ThreadInfo& i : threads) names += " '" + i.name + "'";
    ASSERT_NE(t, threads.end()) << e.name << " among" << names;
    EXPECT_EQ(t->cpus, std::vector<int>{e.cpu}) << e.name;
    if (!realTime) continue;
    EXPECT_EQ(t->policy, e.policy) << e.name;
    EXPECT_EQ(t->rtPriority, e.rtPriority) << e.name;
    EXPECT_EQ(t->nice, e.nice) << e.name;
  }
  host.expectHealthy();
  EXPECT_EQ(p.stop(SIGTERM), 128 + SIGTERM);
}

// What the board start draws, rendered here the same way.
std::vector<uint32_t> splashHere() {
  HostEnv host(nullptr);
  LCD::initialize();
  LCD::set_custom_splash(VarnockBsp::splash);
  LCD::splash();
  lvgl::Frame f = lvgl::displayFrame(lv_display_get_default());
  EXPECT_TRUE(textInsideLabels(lv_screen_active()));
  std::vector<uint32_t> pixels;
  for (int32_t y = 0; y < f.height; ++y)
    for (int32_t x = 0; x < f.width; ++x) pixels.push_back(f.pixels[size_t(y) * f.stride + x] | 0xFF000000u);
  LCD::set_custom_splash(nullptr);
  lv_deinit();
  return pixels;
}

// Pixels differing by more than a little in any channel.
int differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  if (a.size() != b.size()) return -1;
  int off = 0;
  for (size_t i = 0; i < a.size(); ++i)
    for (int s = 0; s < 24; s += 8)
      if (std::abs(int((a[i] >> s) & 0xFF) - int((b[i] >> s) & 0xFF)) > 8) {
        ++off;
        break;
      }
  return off;
}

// Whether a frame shows the home screen's frame: its black base and the line under the title,
// from (7, 33) to (313, 33). An empty display is dark grey all over.
bool showsHomeFrame(const std::vector<uint32_t>& pixels) {
  auto at = [&](int x, int y) { return pixels[size_t(y) * 320 + x] & 0xFFFFFF; };
  if (pixels.size() != 320u * 170u || at(0, 0) != 0x000000 || at(319, 169) != 0x000000) return false;
  const uint32_t line = at(7, 33);
  if (line == 0x000000) return false;
  for (int x = 7; x <= 313; ++x)
    if (at(x, 33) != line) return false;
  return at(6, 33) == 0x000000 && at(314, 33) == 0x000000;
}

TEST(UnitRuns, TheSplashIsTheFirstFrameThenTheScreensTakeOver) {
  HostUnit host;
  ChildProcess& p = host.start();
  ASSERT_GT(host.waitFrame(0, 20s), 0) << p.output();
  std::vector<uint32_t> first;
  ASSERT_TRUE(host.frame(1, &first));
  EXPECT_EQ(differing(first, splashHere()), 0);
  EXPECT_FALSE(showsHomeFrame(first));
  // A second after the splash the screens take over: every changed frame is written, so the very
  // next one is the home screen's, with no empty display between them.
  ASSERT_GT(host.waitFrame(1, 10s), 1) << p.output();
  std::vector<uint32_t> second;
  ASSERT_TRUE(host.frame(2, &second));
  EXPECT_GT(differing(second, first), 100);
  if (!showsHomeFrame(second)) {
    const std::string path = std::string(PEDALYARD_BINARY_DIR) + "/unit_after_splash.failed.png";
    lvgl::writePng(path, lvgl::Frame{second.data(), 320, 170, 320});
    ADD_FAILURE() << "the frame after the splash is not the home screen: " << path;
  }
  host.expectHealthy();
}

TEST(UnitRuns, AWrittenValueIsOnDiskWithinASecondAndSurvivesARestart) {
  HostUnit host;
  ChildProcess& p = host.start();
  auto client = host.client();
  ASSERT_TRUE(client->valid()) << p.output();
  const std::string line = "root\\sys\\alias:{\"value\":\"Stage left\"}";
  ASSERT_EQ(client->request("write " + line), line + "\r\n");
  const std::string bytes("Stage left\0", 11);
  // Within a second of the reply (polled, with the step's 10 ms pass on top).
  std::vector<std::string> files;
  for (int i = 0; i < 102 && files.empty(); ++i) {
    files = host.storedWith(bytes);
    if (files.empty()) std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(files.size(), 1u);
  EXPECT_EQ(p.stop(SIGTERM), 128 + SIGTERM);

  ChildProcess& again = host.start();
  auto second = host.client();
  ASSERT_TRUE(second->valid()) << again.output();
  EXPECT_EQ(second->request("read root\\sys\\alias"), line);
}

TEST(UnitRuns, SigtermEndsTheUnitWithNothingStoredLost) {
  HostUnit host;
  ChildProcess& p = host.start();
  auto client = host.client();
  ASSERT_TRUE(client->valid()) << p.output();
  // The first change is written at once; the next has to wait half a second for its turn.
  const std::string first = "root\\sys\\alias:{\"value\":\"Earlier\"}";
  const auto asked = std::chrono::steady_clock::now();
  ASSERT_EQ(client->request("write " + first), first + "\r\n");
  for (int i = 0; i < 100 && host.storedWith(std::string("Earlier\0", 8)).empty(); ++i) std::this_thread::sleep_for(10ms);
  const std::string line = "root\\sys\\alias:{\"value\":\"Just now\"}";
  // A new connection: the unit closes one idle for 5 s, which a starved test process can reach.
  ASSERT_EQ(host.client()->request("write " + line), line + "\r\n");
  // The storage step writes at most once in 50 passes of at least 10 ms each, so until half a second
  // after the first write was asked for, the second can only be waiting. A machine slow enough to
  // let that time pass may have the storage step write it first; nothing is lost either way.
  const bool surelyWaiting = std::chrono::steady_clock::now() - asked < 250ms;
  EXPECT_EQ(p.stop(SIGTERM), 128 + SIGTERM);
  const bool stoppedOne = p.output().find("I (Storage): terminated, 1 changed values stored") != std::string::npos;
  const bool stoppedNone = p.output().find("I (Storage): terminated, 0 changed values stored") != std::string::npos;
  EXPECT_TRUE(stoppedOne || (stoppedNone && !surelyWaiting)) << p.output();
  EXPECT_EQ(host.storedWith(std::string("Just now\0", 9)).size(), 1u);

  ChildProcess& again = host.start();
  auto second = host.client();
  ASSERT_TRUE(second->valid()) << again.output();
  EXPECT_EQ(second->request("read root\\sys\\alias"), line);
}

}  // namespace
