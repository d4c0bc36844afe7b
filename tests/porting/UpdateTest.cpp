#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <sys/stat.h>

#include "porting/Clock.h"
#include "porting/CommandRunner.h"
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
