#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "porting/HostCommandRunner.h"
#include "porting/HostProfile.h"
#include "porting/RecordingCommandRunner.h"
#include "porting/ShellCommandRunner.h"
#include "tests/support/TempDir.h"

TEST(ShellCommandRunner, StatusFirstLineAndScript) {
  TempDir dir;
  ShellCommandRunner shell;
  EXPECT_EQ(shell.run("exit 3"), 3);
  EXPECT_EQ(shell.run("true"), 0);

  std::string line;
  ASSERT_TRUE(shell.readFirstLine("printf 'first\\nsecond\\n'", line, 9));
  EXPECT_EQ(line, "first\n");
  ASSERT_TRUE(shell.readFirstLine("echo 0123456789abc", line, 9));
  EXPECT_EQ(line, "012345678");
  EXPECT_FALSE(shell.readFirstLine("true", line, 9)) << "no output is no line";

  EXPECT_EQ(shell.runScript("/bin/sh", "echo scripted > " + dir.file("out") + "\nexit 4\n"), 4);
  EXPECT_EQ(readFile(dir.file("out")), "scripted\n");
}

TEST(HostCommandRunner, AnswersWithoutTouchingThePc) {
  TempDir dir;
  setenv("PEDALYARD_HOME", dir.path().c_str(), 1);
  unsetenv("PEDALYARD_GPIOGET");
  HostProfile::reload();
  HostCommandRunner host;

  testing::internal::CaptureStdout();
  EXPECT_EQ(host.run("touch " + dir.file("touched")), 0);
  std::string line;
  EXPECT_FALSE(host.readFirstLine("gpioget 0 40", line, 9));
  setenv("PEDALYARD_GPIOGET", "1", 1);
  EXPECT_TRUE(host.readFirstLine("gpioget 0 40", line, 9));
  EXPECT_EQ(line, "1\n");
  EXPECT_EQ(host.runScript("sudo /bin/bash", "touch " + dir.file("scripted") + "\n"), 0);
  std::string log = testing::internal::GetCapturedStdout();
  struct stat st;
  EXPECT_NE(stat(dir.file("touched").c_str(), &st), 0);
  EXPECT_NE(stat(dir.file("scripted").c_str(), &st), 0);
  EXPECT_NE(log.find("not run on this PC: touch"), std::string::npos);

  // Quoted client texts (a network key) never reach the log.
  testing::internal::CaptureStdout();
  host.run("nmcli dev wifi connect 'home net' password 'it'\\''s secret'");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "I (Host): not run on this PC: nmcli dev wifi connect '...' password '...''...'\n");

  // The application image in the profile's home directory does run.
  writeFile(dir.file("app_run"), "#!/bin/sh\necho ran > " + dir.file("ran") + "\n");
  chmod(dir.file("app_run").c_str(), 0755);
  testing::internal::CaptureStdout();
  host.run(HostProfile::homePath("app_run"));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(readFile(dir.file("ran")), "ran\n");

  unsetenv("PEDALYARD_GPIOGET");
  unsetenv("PEDALYARD_HOME");
  HostProfile::reload();
}

TEST(RecordingCommandRunner, ScriptedAnswersAndRecord) {
  RecordingCommandRunner rec;
  rec.answer("gpioget", 0, "1\nmore\n");
  rec.answer("nmcli", 1);
  rec.answer("broken", 0, "", true);
  std::string line;
  EXPECT_TRUE(rec.readFirstLine("gpioget 0 40", line, 9));
  EXPECT_EQ(line, "1\n");
  EXPECT_EQ(rec.run("nmcli device"), 1);
  EXPECT_EQ(rec.run("other"), 0);
  EXPECT_EQ(rec.run("broken"), -1);
  EXPECT_EQ(rec.runScript("sudo /bin/bash", "echo x\n"), 0);
  auto calls = rec.calls();
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[4].kind, RecordingCommandRunner::Call::Script);
  EXPECT_EQ(calls[4].script, "echo x\n");
}

// A program run in the foreground gets the stop signals this process gets, and is waited for:
// it may store what it holds before both end. A signal this process ignores stays ignored.
TEST(ShellCommandRunner, ForegroundProgramGetsTheStopSignalsAndIsWaitedFor) {
  struct Case {
    int signal;
    const char* trap;
  } cases[] = {{SIGTERM, "TERM"}, {SIGINT, "INT"}, {SIGHUP, "HUP"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trap);
    TempDir dir;
    // The program says it is ready, then on the signal takes its time before it ends on its own.
    writeFile(dir.file("program"), std::string("trap 'sleep 0.2; echo stopped > ") + dir.file("stopped") +
                                       "; exit 3' " + c.trap + "\necho > " + dir.file("ready") +
                                       "\nwhile :; do sleep 0.02; done\n");
    ShellCommandRunner shell;
    int status = -2, signal = -2;
    std::thread runner([&] { status = shell.runInForeground("/bin/sh '" + dir.file("program") + "'", signal); });
    struct stat st {};
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (stat(dir.file("ready").c_str(), &st) != 0 && std::chrono::steady_clock::now() < giveUp)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(stat(dir.file("ready").c_str(), &st), 0);
    kill(getpid(), c.signal);
    runner.join();
    EXPECT_EQ(status, 3);
    EXPECT_EQ(signal, c.signal);
    EXPECT_EQ(readFile(dir.file("stopped")), "stopped\n") << "waited for until it ended";
  }

  // No signal: the program's own status, and nothing reported.
  ShellCommandRunner shell;
  int signal = -2;
  EXPECT_EQ(shell.runInForeground("/bin/sh -c 'exit 5'", signal), 5);
  EXPECT_EQ(signal, 0);

  // Started under nohup: SIGHUP stays ignored, here and in the program.
  TempDir dir;
  writeFile(dir.file("program"), "kill -HUP $$\necho alive > " + dir.file("alive") + "\n");
  struct sigaction ignore {}, previous {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGHUP, &ignore, &previous);
  EXPECT_EQ(shell.runInForeground("/bin/sh '" + dir.file("program") + "'", signal), 0);
  struct sigaction after {};
  sigaction(SIGHUP, &previous, &after);
  EXPECT_EQ(after.sa_handler, SIG_IGN);
  EXPECT_EQ(readFile(dir.file("alive")), "alive\n");
}
