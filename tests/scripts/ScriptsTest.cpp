// The commands a newcomer types, run the way a newcomer runs them: on a copy of the checkout as a
// clone has it (the files git knows and new ones it does not ignore, no build tree), from the
// copy's top directory, with nothing of this build's environment.
//
// The copies live under this build tree, below the checkout, so that the compiler cache, which
// the build script tells to hash paths relative to the checkout, finds this build's objects for
// the copy's build as well: the copy builds in seconds rather than minutes.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cctype>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {
// A first build without the compiler cache's help can take this long on a busy machine.
constexpr auto kBuildTimeout = 540s;

// A copy of the checkout at <build>/tests/scripts/<name>; empty path when there is no git.
class Checkout {
 public:
  explicit Checkout(const std::string& name)
      : path_(std::string(PEDALYARD_BINARY_DIR) + "/tests/scripts/" + name) {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
    fs::create_directories(path_);
    // set -o pipefail: a git that cannot list the files must not pass for an empty checkout.
    const std::string copy = "set -o pipefail; cd '" + std::string(PEDALYARD_SOURCE_DIR) +
                             "' && git ls-files -z --cached --others --exclude-standard | "
                             "tar --null --ignore-failed-read -T - -cf - | tar -xf - -C '" + path_ + "'";
    if (std::system(("bash -c \"" + copy + "\"").c_str()) != 0 || !fs::exists(path_ + "/scripts/run"))
      path_.clear();
  }
  ~Checkout() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A command line run by bash in a directory, in a process group of its own, so that stopping it
// also stops what it started (the build, the unit).
class Shell {
 public:
  Shell(const std::string& dir, const std::string& line, std::map<std::string, std::string> env) {
    // Nothing of this test's own run may steer the copy: the variables a user would not have set,
    // and no window (a machine without a display, as in CI).
    for (const char* name : {"PEDALYARD_HOST", "PEDALYARD_HOME", "PEDALYARD_AUDIO_IN", "PEDALYARD_AUDIO_OUT",
                             "PEDALYARD_GPIOGET", "PEDALYARD_BLUETOOTH", "PEDALYARD_DISPLAY", "PEDALYARD_PANEL",
                             "PEDALYARD_TCP_ADDRESS", "APP_CALLED", "CCACHE_BASEDIR", "DISPLAY", "WAYLAND_DISPLAY"})
      env.emplace(name, "");
    if (getenv("CMAKE_BUILD_PARALLEL_LEVEL") == nullptr) env.emplace("CMAKE_BUILD_PARALLEL_LEVEL", "2");
    process_ = std::make_unique<ChildProcess>("/usr/bin/setsid", env,
                                              std::vector<std::string>{"bash", "-c", "cd '" + dir + "' && " + line});
  }
  ~Shell() { stop(); }
  ChildProcess& process() { return *process_; }
  int stop() {
    if (process_->running()) kill(-process_->pid(), SIGTERM);
    int status = process_->wait(20s);
    if (status == -1) {
      kill(-process_->pid(), SIGKILL);
      status = process_->wait(5s);
    }
    return status;
  }

 private:
  std::unique_ptr<ChildProcess> process_;
};

int freeTcpPort() {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  socklen_t length = sizeof(address);
  getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
  close(s);
  return ntohs(address.sin_port);
}

// The README's shell examples: the blocks fenced as ```sh, in order.
std::vector<std::string> shellBlocks(const std::string& markdown) {
  std::vector<std::string> blocks;
  std::istringstream in(markdown);
  std::string line, block;
  bool inside = false;
  while (std::getline(in, line)) {
    std::string trimmed = line.substr(std::min(line.find_first_not_of(' '), line.size()));
    if (!inside && trimmed == "```sh") {
      inside = true;
      block.clear();
    } else if (inside && trimmed == "```") {
      inside = false;
      blocks.push_back(block);
    } else if (inside) {
      block += trimmed + "\n";
    }
  }
  return blocks;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// A 16-bit mono 48 kHz WAV file of a 220 Hz tone: a recording of the user's.
std::string toneWav(double seconds) {
  const uint32_t frames = static_cast<uint32_t>(seconds * 48000);
  std::string wav;
  auto put = [&wav](uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) wav.push_back(static_cast<char>(value >> (8 * i)));
  };
  wav += "RIFF";
  put(36 + 2 * frames, 4);
  wav += "WAVEfmt ";
  put(16, 4);
  put(1, 2);  // PCM
  put(1, 2);  // mono
  put(48000, 4);
  put(96000, 4);
  put(2, 2);
  put(16, 2);
  wav += "data";
  put(2 * frames, 4);
  for (uint32_t i = 0; i < frames; ++i)
    put(static_cast<uint16_t>(static_cast<int16_t>(8000 * std::sin(2 * M_PI * 220 * i / 48000.0))), 2);
  return wav;
}

// The command a README line runs, after any variable assignments before it.
std::string commandOf(const std::string& line) {
  size_t at = line.find_first_not_of(' ');
  while (at != std::string::npos) {
    const size_t end = line.find(' ', at);
    const std::string word = line.substr(at, end == std::string::npos ? std::string::npos : end - at);
    const size_t equals = word.find('=');
    const bool assignment = equals != std::string::npos && equals > 0 &&
                            (std::isalpha(static_cast<unsigned char>(word[0])) != 0 || word[0] == '_') &&
                            word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_") == equals;
    if (!assignment || end == std::string::npos) return line.substr(at);
    at = line.find_first_not_of(' ', end);
  }
  return "";
}
}  // namespace

// A compile error shows the compiler's message, names the failed step and fails the command.
TEST(Scripts, RunShowsACompileErrorAndExitsNonZero) {
  Checkout copy("broken");
  if (copy.path().empty()) GTEST_SKIP() << "not a git checkout: nothing to copy the way a clone has it";
  writeFile(copy.path() + "/porting/Clock.h",
            readFile(copy.path() + "/porting/Clock.h") + "inline int deliberatelyBroken() { return no_such_name; }\n");

  Shell run(copy.path(), "scripts/run", {});
  int status = run.process().wait(kBuildTimeout);
  std::string out = run.process().output();
  ASSERT_NE(status, -1) << "still running\n" << out;
  EXPECT_NE(status, 0) << out;
  for (const char* text : {"error: ", "no_such_name", "porting/Clock.h:", "ERROR (build): building ",
                           " failed at: compiling ", "ERROR (run): step 2/3 (build) failed"})
    EXPECT_NE(out.find(text), std::string::npos) << text << "\n" << out;
  EXPECT_EQ(out.find("pedalyard host profile"), std::string::npos) << "the unit must not start\n" << out;
}

// Every ```sh block of the README, copied as it stands, on a clean copy. A line that runs
// scripts/run starts the unit (stopping one started before) and the following blocks talk to
// it; scripts/test is left to CI, which runs it on a clean clone (here it would run this test
// inside itself). The unit's TCP port is a free one instead of 8080, which another unit on this
// machine may hold, "/dev/pts/N" stands for the serial port the unit names, and the files the
// README calls the reader's own (a model, a recording) are put beside it.
TEST(Scripts, ReadmeCommandsWorkOnACleanCopy) {
  Checkout copy("clean");
  if (copy.path().empty()) GTEST_SKIP() << "not a git checkout: nothing to copy the way a clone has it";
  const std::vector<std::string> blocks = shellBlocks(readFile(copy.path() + "/README.md"));
  ASSERT_GE(blocks.size(), 3u) << "the README lost its examples";
  const std::string model = std::string(PEDALYARD_SHARED_DIR) + "/nam-golden/wavenet.nam";
  ASSERT_TRUE(fs::exists(model)) << "the shared reference models beside the checkout";
  fs::copy_file(model, copy.path() + "/crunch.nam");
  writeFile(copy.path() + "/guitar.wav", toneWav(0.5));
  const std::string port = std::to_string(freeTcpPort());
  const std::map<std::string, std::string> env = {{"PEDALYARD_TCP_PORT", port}};

  // What some examples must show besides finishing well: a browse line and a read line, which
  // after the browse holds only what changed (the meters, with audio running).
  struct Expectation {
    const char* marks;  // text in the block that selects the expectation
    std::vector<std::string> outputs;
  };
  const std::vector<Expectation> expectations = {
      {"'browse root", {"root\\sys\\_name:{\"desc\":\"Name\"", "root\\sys\\_meters\\_in0:{\"value\":"}},
      {"dwrite", {"\"index\":0,\"chunk\":-1}"}},
      {"pedalyard_render", {"I (render): 2 node lines applied from level.txt", "I (render): 2 node lines applied from lines.txt"}},
  };

  std::unique_ptr<Shell> unit;
  std::string serialPath;
  int started = 0, ran = 0;
  for (const std::string& block : blocks) {
    SCOPED_TRACE(block);
    bool startsUnit = false;
    for (const std::string& line : lines(block)) {
      const std::string command = commandOf(line);
      if (command.rfind("scripts/test", 0) == 0) continue;
      if (command.rfind("scripts/run", 0) != 0) continue;
      startsUnit = true;
      if (unit != nullptr) unit->stop();
      unit = std::make_unique<Shell>(copy.path(), line, env);
      ChildProcess& p = unit->process();
      const std::string marker = "I (Serial): host serial port ";
      ASSERT_TRUE(p.waitForOutput(marker, kBuildTimeout)) << line << "\n" << p.output();
      std::string out = p.output();
      size_t at = out.find(marker) + marker.size();
      serialPath = out.substr(at, out.find('\n', at) - at);
      ++started;
      // The developer tools the README names are built with the unit.
      for (const char* tool : {"/build/release/tools/render/pedalyard_render", "/build/release/tools/nam_run/nam_run"})
        EXPECT_TRUE(fs::exists(copy.path() + tool)) << tool;
      for (const char* text : {"run: step 1/3: ", "run: step 2/3: ", "build: building ", "run: step 3/3: "})
        EXPECT_NE(out.find(text), std::string::npos) << text << "\n" << out;
    }
    if (startsUnit) continue;
    if (block.find("scripts/test") != std::string::npos) continue;
    ASSERT_NE(unit, nullptr) << "an example before the README starts the unit";

    std::string script = replaceAll(replaceAll(block, "8080", port), "/dev/pts/N", serialPath);
    Shell example(copy.path(), "set -e\n" + script, {});
    int status = example.process().wait(60s);
    std::string out = example.process().output();
    EXPECT_EQ(status, 0) << out << "\nunit:\n" << unit->process().output();
    for (const Expectation& e : expectations) {
      if (block.find(e.marks) == std::string::npos) continue;
      for (const std::string& text : e.outputs) EXPECT_NE(out.find(text), std::string::npos) << text << "\n" << out;
    }
    ++ran;
  }
  EXPECT_GE(started, 1);
  EXPECT_GE(ran, 4);
  ASSERT_NE(unit, nullptr);
  EXPECT_TRUE(unit->process().running()) << unit->process().output();
  std::string out = unit->process().output();
  EXPECT_EQ(out.find("Sanitizer"), std::string::npos) << out;
  // The start says what it means once: one serial port to open and no other pseudo-terminal
  // of the serial transport, Bluetooth off in one line, no raw socket error.
  EXPECT_EQ(unit->process().countInOutput("I (Serial): host serial port "), 1) << out;
  EXPECT_EQ(unit->process().countInOutput("I (Serial): /dev/pts/"), 0) << out;
  EXPECT_EQ(unit->process().countInOutput("W (BLE): Bluetooth off: "), 1) << out;
  EXPECT_EQ(out.find("Failed to open Bluetooth socket"), std::string::npos) << out;
}
