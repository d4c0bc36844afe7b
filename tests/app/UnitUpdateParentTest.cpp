// The first process of a unit whose hardware line says "run the application" (PEDALYARD_GPIOGET=1)
// runs the installed image and waits for it. Whoever stops that process stops the application
// too: the stop signal is passed on, the application stores what it holds and ends, and only then
// does the first process end. The image's path is quoted, so any home runs it.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/app/UnitProcess.h"
#include "tests/com/ComClients.h"

namespace {
using namespace std::chrono_literals;

const std::string kAlias = "root\\sys\\alias";

std::string aliasWrite(const std::string& alias) { return "write " + kAlias + ":{\"value\":\"" + alias + "\"}"; }

// Kills a process the test made, should it still run when the test ends.
struct PidFile {
  std::string path;
  ~PidFile() {
    const pid_t pid = static_cast<pid_t>(std::atoi(readFile(path).c_str()));
    if (pid > 0 && ::kill(pid, 0) == 0) ::kill(pid, SIGKILL);
  }
};
}  // namespace

TEST(UnitUpdateParent, StopSignalsReachTheApplicationItRuns) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    UnitProcess unit;
    PidFile pid{unit.home.file("application.pid")};
    // The installed image is this unit's own executable (exec keeps the process the parent waits for).
    writeFile(unit.home.file("app_run"),
              "#!/bin/sh\necho $$ > '" + pid.path + "'\nexec '" + UnitProcess::executable() + "'\n");
    chmod(unit.home.file("app_run").c_str(), 0755);
    const int port = freeTcpPort();
    ChildProcess& parent = unit.start({{"PEDALYARD_GPIOGET", "1"}, {"PEDALYARD_TCP_PORT", std::to_string(port)}});
    ASSERT_TRUE(parent.waitForOutput("I (Update): Started main app", 60s)) << parent.output();
    ASSERT_TRUE(parent.waitForOutput("I (Thread): comTasks create success", 60s)) << parent.output();
    const std::string serial = waitSerialPort(parent, 60s);
    ASSERT_EQ(serial, unit.home.file("serial")) << parent.output();
    {
      TcpClient client(port, 20s);
      ASSERT_TRUE(client.valid());
      EXPECT_EQ(client.request(aliasWrite("stopped")), aliasWrite("stopped").substr(6) + "\r\n");
    }

    // Both end: the first process only after the application, as the signal asks.
    EXPECT_EQ(parent.stop(signal, 30s), 128 + signal) << parent.output();
    EXPECT_EQ(parent.output().find("running update app"), std::string::npos) << "ended, not the updater";
    const pid_t application = static_cast<pid_t>(std::atoi(readFile(pid.path).c_str()));
    ASSERT_GT(application, 0);
    EXPECT_NE(::kill(application, 0), 0) << "the application still runs";
    TcpClient late(port, 200ms);
    EXPECT_FALSE(late.valid()) << "its port is free";
    struct stat link {};
    EXPECT_NE(lstat(serial.c_str(), &link), 0) << "the application's serial link is gone";

    // SIGTERM stores what the application held; every stop leaves the home free for the next unit.
    UnitProcess next;
    const int nextPort = freeTcpPort();
    ChildProcess& again = next.start({{"PEDALYARD_HOME", unit.home.path()}, {"PEDALYARD_TCP_PORT", std::to_string(nextPort)}});
    ASSERT_TRUE(again.waitForOutput("I (Thread): comTasks create success", 60s)) << again.output();
    TcpClient client(nextPort, 20s);
    if (signal == SIGTERM) {
      EXPECT_NE(client.request("read " + kAlias).find("\"value\":\"stopped\""), std::string::npos);
    } else {
      EXPECT_NE(client.request("read " + kAlias).find(kAlias), std::string::npos);
    }
    again.stop(SIGTERM, 30s);
  }
}

// Homes whose paths hold blanks, quotes or shell words run their image like any other.
TEST(UnitUpdateParent, AnyHomePathRunsTheImage) {
  for (const char* name : {"my home", "it's home", "$(touch pwned) `touch pwned` ; touch pwned"}) {
    SCOPED_TRACE(name);
    TempDir base;
    const std::string home = base.file(name);
    ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
    writeFile(home + "/app_run", "#!/bin/sh\necho \"image ran APP_CALLED=$APP_CALLED\"\n");
    chmod((home + "/app_run").c_str(), 0755);
    UnitProcess unit;
    ChildProcess& p = unit.start({{"PEDALYARD_HOME", home}, {"PEDALYARD_GPIOGET", "1"}});
    ASSERT_TRUE(p.waitForOutput("I (Update): running update app", 30s)) << p.output();
    const std::string out = p.output();
    const size_t ran = out.find("image ran APP_CALLED=1");
    ASSERT_NE(ran, std::string::npos) << out;
    EXPECT_LT(ran, out.find("I (Update): running update app"));
    // The updater takes the home back once the image has ended.
    EXPECT_TRUE(p.waitForOutput("I (Thread): comTasks create success", 60s)) << p.output();
    EXPECT_EQ(p.output().find("ERROR (Home)"), std::string::npos) << p.output();
    struct stat st {};
    EXPECT_NE(stat(base.file("pwned").c_str(), &st), 0);
    EXPECT_NE(stat("pwned", &st), 0);
    p.stop(SIGTERM, 30s);
  }
}

// The application the first process runs uses the home under the first process's lock: the home is
// never free while the one hands over to the other, so a unit started on it meanwhile is refused
// with one line, and the application and the first process run on. Every other attempt the image
// holds the hand-over open until the other unit has ended; the rest start the other unit at
// different points of the application's own start.
TEST(UnitUpdateParent, AUnitStartedDuringTheHandOverIsRefused) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    const bool held = attempt % 2 == 0;
    UnitProcess unit;
    const std::string go = unit.home.file("go");
    writeFile(unit.home.file("app_run"), "#!/bin/sh\necho handing over\n" +
                                             (held ? "while [ ! -e '" + go + "' ]; do sleep 0.01; done\n" : "") +
                                             "exec '" + UnitProcess::executable() + "'\n");
    chmod(unit.home.file("app_run").c_str(), 0755);
    ChildProcess& parent =
        unit.start({{"PEDALYARD_GPIOGET", "1"}, {"PEDALYARD_TCP_PORT", std::to_string(freeTcpPort())}});
    ASSERT_TRUE(parent.waitForOutput("handing over", 60s)) << parent.output();
    if (!held) std::this_thread::sleep_for(std::chrono::milliseconds(attempt % 10 * 3));
    UnitProcess intruder;
    ChildProcess& other =
        intruder.start({{"PEDALYARD_HOME", unit.home.path()}, {"PEDALYARD_TCP_PORT", std::to_string(freeTcpPort())}});
    EXPECT_EQ(other.wait(30s), 1) << other.output();
    EXPECT_EQ(other.countInOutput("ERROR (Home): the home " + unit.home.path() + "/ is used by another unit"), 1)
        << other.output();
    other.stop(SIGKILL);
    writeFile(go, "");

    ASSERT_TRUE(parent.waitForOutput("I (Thread): comTasks create success", 60s)) << parent.output();
    EXPECT_EQ(parent.output().find("running update app"), std::string::npos) << parent.output();
    EXPECT_EQ(parent.countInOutput("ERROR (Home)"), 0) << parent.output();
    EXPECT_EQ(parent.stop(SIGTERM, 30s), 128 + SIGTERM) << parent.output();
  }
}
