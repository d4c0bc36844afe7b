#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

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
