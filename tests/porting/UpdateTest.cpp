#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "porting/Clock.h"
#include "porting/CommandRunner.h"
#include "porting/FileSystem.h"
#include "porting/HostProfile.h"
#include "porting/RecordingCommandRunner.h"
#include "porting/Update.h"
#include "tests/support/HexText.h"
#include "tests/support/TempDir.h"

namespace {
class UpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("PEDALYARD_HOME", home.path().c_str(), 1);
    HostProfile::reload();
    setenv("APP_CALLED", "1", 1);
    Update::resetForTest();
    setCommandRunner(&runner);
    testing::internal::CaptureStdout();
  }
  void TearDown() override {
    log = testing::internal::GetCapturedStdout();
    setCommandRunner(nullptr);
    Update::resetForTest();
    unsetenv("APP_CALLED");
    unsetenv("PEDALYARD_HOME");
    HostProfile::reload();
  }
  std::string image() const { return readFile(home.file("app_run")); }

  TempDir home;
  RecordingCommandRunner runner;
  std::string log;
};
}  // namespace

TEST_F(UpdateTest, SmallImageIsWrittenWithMode0777) {
  EXPECT_EQ(Update::update_start("5"), "2048");
  EXPECT_EQ(Update::update_data("0102030405"), "5");
  EXPECT_EQ(image(), std::string("\x01\x02\x03\x04\x05", 5));
  struct stat st;
  ASSERT_EQ(stat(home.file("app_run").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0777u);
  // Nothing is pending any more.
  EXPECT_EQ(Update::update_data("06"), "0");
}

TEST_F(UpdateTest, RandomImageInBatchesEqualsTheFile) {
  std::mt19937 rng(7);
  std::string data(100000, '\0');
  for (auto& c : data) c = static_cast<char>(rng());
  ASSERT_EQ(Update::update_start(std::to_string(data.size())), "2048");
  size_t sent = 0;
  while (sent < data.size()) {
    size_t n = std::min<size_t>(2048, data.size() - sent);
    std::string reply = Update::update_data(hexOf(data.substr(sent, n)));
    sent += n;
    ASSERT_EQ(reply, std::to_string(sent));
  }
  EXPECT_EQ(image(), data);
}

TEST_F(UpdateTest, OnlyTheMissingBytesAndOneBatchAreTaken) {
  ASSERT_EQ(Update::update_start("3000"), "2048");
  // 2100 pairs offered: one batch of 2048 is taken.
  EXPECT_EQ(Update::update_data(std::string(4200, 'a')), "2048");
  // More pairs than missing: only the 952 missing ones are stored.
  EXPECT_EQ(Update::update_data(std::string(4000, 'b')), "3000");
  std::string file = image();
  ASSERT_EQ(file.size(), 3000u);
  EXPECT_EQ(file.substr(0, 2048), std::string(2048, '\xaa'));
  EXPECT_EQ(file.substr(2048), std::string(952, '\xbb'));
}

TEST_F(UpdateTest, RefusedInputLeavesTheOldImage) {
  writeFile(home.file("app_run"), "old image");
  struct Case {
    const char* size;
    const char* data;
    const char* startReply;
    const char* dataReply;
  } cases[] = {
      {"0", "00", "0", "0"},
      {"-4", "00", "0", "0"},
      {"67108865", "00", "0", "0"},
      {"12a", "00", "0", "0"},
      {"", "00", "0", "0"},
      {"4", "0102zz04", "2048", "0"},  // not hex: nothing taken
      {"4", "010", "2048", "0"},       // odd length
      {"4", "01 2", "2048", "0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Update::update_start(c.size), c.startReply) << c.size;
    EXPECT_EQ(Update::update_data(c.data), c.dataReply) << c.size << " " << c.data;
    EXPECT_EQ(image(), "old image") << c.size << " " << c.data;
  }
  // A following correct upload succeeds.
  EXPECT_EQ(Update::update_start("2"), "2048");
  EXPECT_EQ(Update::update_data("6869"), "2");
  EXPECT_EQ(image(), "hi");
}

TEST_F(UpdateTest, LargestImageSizeIsAccepted) {
  EXPECT_EQ(Update::update_start("67108864"), "2048");
  Update::update_abort();
}

TEST_F(UpdateTest, WriteFailureAnswersZeroAndLeavesNothingPending) {
  setenv("PEDALYARD_HOME", home.file("no/such/dir").c_str(), 1);
  HostProfile::reload();
  EXPECT_EQ(Update::update_start("1"), "2048");
  EXPECT_EQ(Update::update_data("ff"), "0");
  EXPECT_EQ(Update::update_data("ff"), "0");
}

namespace {
struct StartModeCase {
  const char* name;
  bool appCalled;
  const char* gpioOutput;  // null: the command cannot start
  bool recovery;
  bool runsImage;
};

void PrintTo(const StartModeCase& c, std::ostream* os) { *os << c.name; }

class StartMode : public UpdateTest, public ::testing::WithParamInterface<StartModeCase> {};
}  // namespace

TEST_P(StartMode, DecidesFromMarkerAndGpioLine) {
  const auto& c = GetParam();
  if (c.appCalled)
    setenv("APP_CALLED", "1", 1);
  else
    unsetenv("APP_CALLED");
  if (c.gpioOutput == nullptr)
    runner.answer("gpioget", 0, "", true);
  else
    runner.answer("gpioget", 0, c.gpioOutput);
  Update::initialize();
  EXPECT_TRUE(Update::isEnabled());
  EXPECT_EQ(Update::isRecovery(), c.recovery);
  auto commands = runner.commands();
  bool ranImage = false;
  for (const auto& cmd : commands) ranImage |= cmd == Update::applicationCommand();
  EXPECT_EQ(ranImage, c.runsImage);
  if (c.appCalled) {
    EXPECT_TRUE(commands.empty());
  }
  // Any child started from here on is the application.
  if (c.recovery) {
    EXPECT_STREQ(getenv("APP_CALLED"), "1");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Update, StartMode,
    ::testing::Values(StartModeCase{"marker", true, "1\n", false, false},
                      StartModeCase{"line1", false, "1\n", true, true},
                      StartModeCase{"line0", false, "0\n", true, false},
                      StartModeCase{"silent", false, "", false, false},
                      StartModeCase{"nostart", false, nullptr, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

namespace {
int64_t fakeNow = 0;
int64_t fakeClock() { return fakeNow; }

// The clock of the uploads held where a test puts it.
struct HeldClock {
  HeldClock() {
    fakeNow = 1000000;
    setTimeSource(fakeClock);
  }
  ~HeldClock() { setTimeSource(nullptr); }
};
}  // namespace

TEST_F(UpdateTest, UploadBelongsToTheClientThatStartedIt) {
  HeldClock clock;
  constexpr uint64_t a = 11, b = 12;
  // A step of client a or b and its reply; b is refused with "0" and changes nothing.
  struct Step {
    uint64_t client;
    bool start;
    const char* text;
    const char* reply;
  };
  const Step steps[] = {
      {a, true, "5", "2048"},  {b, true, "3", "0"},   {b, false, "0102", "0"}, {a, false, "0102", "2"},
      {b, false, "0a0b0c", "0"}, {b, true, "5", "0"}, {a, false, "030405", "5"},
      // Done: nothing runs any more, so b may start its own.
      {b, true, "2", "2048"}, {a, false, "0606", "0"}, {b, false, "0708", "2"},
  };
  std::string installed;
  for (const Step& s : steps) {
    const std::string reply = s.start ? Update::update_start(s.text, s.client) : Update::update_data(s.text, s.client);
    EXPECT_EQ(reply, s.reply) << s.client << (s.start ? " supd " : " upd ") << s.text;
    if (!s.start && s.client == a && std::string(s.reply) == "5") installed = image();
  }
  EXPECT_EQ(installed, std::string("\x01\x02\x03\x04\x05", 5)) << "a's image, whole, when a was told done";
  EXPECT_EQ(image(), "\x07\x08");
  const std::string out = testing::internal::GetCapturedStdout();
  testing::internal::CaptureStdout();
  // Four refusals at one moment: told in one line.
  size_t lines = 0;
  for (size_t at = out.find("refused: another client's upload"); at != std::string::npos;
       at = out.find("refused: another client's upload", at + 1))
    ++lines;
  EXPECT_EQ(lines, 1u) << out;
}

TEST_F(UpdateTest, UploadIsDroppedWhenItsClientGoesAwayOrFallsSilent) {
  struct Case {
    const char* name;
    void (*end)();
  };
  const Case cases[] = {
      {"its client went away", [] { Update::clientGone(21); }},
      {"its client fell silent", [] {
         fakeNow += Update::silenceUs + 1;
         Update::dropSilent(fakeNow);
       }},
  };
  for (const Case& c : cases) {
    HeldClock clock;
    writeFile(home.file("app_run"), "installed");
    ASSERT_EQ(Update::update_start("5", 21), "2048") << c.name;
    ASSERT_EQ(Update::update_data("0102", 21), "2") << c.name;
    // Another client leaving, or a pause shorter than the time-out, drops nothing.
    Update::clientGone(22);
    fakeNow += Update::silenceUs;
    Update::dropSilent(fakeNow);
    EXPECT_EQ(Update::update_start("5", 22), "0") << c.name;
    ASSERT_EQ(Update::update_data("03", 21), "3") << c.name;
    c.end();
    EXPECT_FALSE(Update::uploading()) << c.name;
    EXPECT_EQ(Update::update_data("0405", 21), "0") << c.name << ": nothing pending";
    EXPECT_EQ(image(), "installed") << c.name;
    // Another client may upload now.
    EXPECT_EQ(Update::update_start("1", 22), "2048") << c.name;
    EXPECT_EQ(Update::update_data("09", 22), "1") << c.name;
    EXPECT_EQ(image(), "\x09") << c.name;
  }
  EXPECT_NE(testing::internal::GetCapturedStdout().find("W (Update): upload of 5 bytes dropped after 3: its client fell silent"),
            std::string::npos);
  testing::internal::CaptureStdout();
}

namespace {
int countOf(const std::string& text, const std::string& part) {
  int found = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
  return found;
}

// What stands at a name, told apart without following a link.
std::string kindAt(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return "nothing";
  if (S_ISLNK(st.st_mode)) return "link";
  if (S_ISFIFO(st.st_mode)) return "pipe";
  if (S_ISDIR(st.st_mode)) return "folder";
  return S_ISREG(st.st_mode) ? "file" : "other";
}

mode_t modeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Puts `kind` at `path`: a link or a pipe, a folder with content, a file.
void place(const std::string& kind, const std::string& path, const std::string& linkTarget) {
  if (kind == "link") {
    ASSERT_EQ(symlink(linkTarget.c_str(), path.c_str()), 0);
  } else if (kind == "pipe") {
    ASSERT_EQ(mkfifo(path.c_str(), 0666), 0);
  } else if (kind == "folder") {
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    writeFile(path + "/inside", "kept");
  } else {
    writeFile(path, "half an image");
  }
}
}  // namespace

// Whatever stands at the temporary name or at the image's own name (a link out of the home, a
// pipe nobody reads, a folder) is never opened, followed or given the image's mode: the upload is
// installed as a new regular file, and the file outside the home keeps its bytes and its mode.
TEST_F(UpdateTest, WhateverStandsAtTheImageNamesIsReplacedUnopened) {
  TempDir outside;
  const std::string victim = outside.file("victim");
  const struct {
    const char* what;
    const char* at;  // "app_run.new" or "app_run"
  } cases[] = {
      {"link", "app_run.new"}, {"pipe", "app_run.new"}, {"folder", "app_run.new"},
      {"file", "app_run.new"}, {"link", "app_run"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " at " + c.at);
    writeFile(victim, "outside");
    ASSERT_EQ(chmod(victim.c_str(), 0640), 0);
    unlink(home.file("app_run").c_str());
    place(c.what, home.file(c.at), victim);

    ASSERT_EQ(Update::update_start("5"), "2048");
    EXPECT_EQ(Update::update_data("0102030405"), "5");
    EXPECT_EQ(kindAt(home.file("app_run")), "file");
    EXPECT_EQ(image(), std::string("\x01\x02\x03\x04\x05", 5));
    EXPECT_EQ(modeOf(home.file("app_run")), 0777u);
    EXPECT_EQ(readFile(victim), "outside");
    EXPECT_EQ(modeOf(victim), 0640u);
    EXPECT_EQ(kindAt(home.file("app_run.new")), "nothing");
    if (std::string(c.what) == "folder") {
      EXPECT_EQ(readFile(home.file("app_run.new.bad/inside")), "kept");
    }
  }
}

namespace {
// Records the steps of a write and may make the flush of the directory fail.
class RecordingFileSystem : public FileSystem {
 public:
  RecordingFileSystem() { FileSystem::install(this); }
  ~RecordingFileSystem() override { FileSystem::install(nullptr); }

  int rename(const char* from, const char* to) override {
    const std::string target = to;
    steps.push_back("rename " + target.substr(target.rfind('/') + 1));
    return FileSystem::rename(from, to);
  }
  int syncDirectory(const char* dir) override {
    steps.push_back(std::string("sync ") + dir);
    if (failSync != 0) {
      errno = failSync;
      return -1;
    }
    return FileSystem::syncDirectory(dir);
  }

  std::vector<std::string> steps;
  int failSync = 0;
};
}  // namespace

// An upload is told done only once the home holding the new image has been flushed after the
// rename: a power cut after "done" keeps the image. A flush that fails is no "done".
TEST_F(UpdateTest, DoneIsToldOnlyOnceTheHomeIsFlushedAfterTheRename) {
  {
    RecordingFileSystem fs;
    ASSERT_EQ(Update::update_start("2"), "2048");
    EXPECT_EQ(Update::update_data("6869"), "2");
    EXPECT_EQ(fs.steps, (std::vector<std::string>{"rename app_run", "sync " + HostProfile::home()}));
  }
  RecordingFileSystem fs;
  fs.failSync = EIO;
  ASSERT_EQ(Update::update_start("2"), "2048");
  EXPECT_EQ(Update::update_data("6a6b"), "0");
  const std::string out = testing::internal::GetCapturedStdout();
  testing::internal::CaptureStdout();
  EXPECT_NE(out.find("ERROR (Update): error syncing the directory " + home.file("app_run") + ": "), std::string::npos)
      << out;
  EXPECT_EQ(countOf(out, "I (Update): done 2 bytes"), 1) << out;
}

// A temporary image that a kill left behind, whatever it is, goes at the next start; a link's
// target stays as it was.
TEST_F(UpdateTest, ALeftoverTemporaryImageIsRemovedAtStart) {
  TempDir outside;
  const std::string victim = outside.file("victim");
  for (const char* what : {"file", "link", "pipe", "folder"}) {
    SCOPED_TRACE(what);
    writeFile(victim, "outside");
    place(what, home.file("app_run.new"), victim);
    Update::resetForTest();
    Update::initialize();
    EXPECT_EQ(kindAt(home.file("app_run.new")), "nothing");
    EXPECT_EQ(readFile(victim), "outside");
  }
  const std::string out = testing::internal::GetCapturedStdout();
  testing::internal::CaptureStdout();
  EXPECT_NE(out.find("I (Update): " + home.file("app_run.new") + " left by an upload cut short removed"),
            std::string::npos)
      << out;
}

// Each line a client can make the unit repeat as fast as it sends (a refusal, a start, a failed
// write, even a whole upload) is told at once, then at most once a second with the number of
// times it stands for.
TEST_F(UpdateTest, LinesAClientCanRepeatAreToldOnceASecond) {
  HeldClock clock;
  const struct {
    const char* line;
    std::function<void()> step;
    bool otherUpload;  // another client's upload runs
    bool homeMissing;  // no image can be written
  } cases[] = {
      {"ERROR (Update): failed", [] { Update::update_data("zz", 5); }, false, false},
      {"I (Update): start: x", [] { Update::update_start("x", 5); }, false, false},
      {"ERROR (Update): invalid image size", [] { Update::update_start("x", 5); }, false, false},
      {"W (Update): refused: another client's upload", [] { Update::update_start("1", 6); }, true, false},
      {"I (Update): done 1 bytes",
       [] {
         Update::update_start("1", 5);
         Update::update_data("00", 5);
       },
       false, false},
      {"W (Update): upload of 1 bytes dropped after 0: its client went away",
       [] {
         Update::update_start("1", 5);
         Update::clientGone(5);
       },
       false, false},
      {"ERROR (Update): error opening file",
       [] {
         Update::update_start("1", 5);
         Update::update_data("00", 5);
       },
       false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    setenv("PEDALYARD_HOME", (c.homeMissing ? home.file("no/such/dir") : home.path()).c_str(), 1);
    HostProfile::reload();
    Update::resetForTest();
    if (c.otherUpload) {
      ASSERT_EQ(Update::update_start("9", 7), "2048");
    }
    testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    for (int i = 0; i < 100; ++i) c.step();
    fakeNow += 1000000;
    c.step();
    const std::string out = testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    EXPECT_EQ(countOf(out, c.line), 2) << out;
    EXPECT_NE(out.find(" (100 times)\n"), std::string::npos) << out;
    Update::update_abort();
  }
  setenv("PEDALYARD_HOME", home.path().c_str(), 1);
  HostProfile::reload();
}
