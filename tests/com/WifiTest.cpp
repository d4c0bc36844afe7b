// The Wi-Fi settings nodes, the joining passes of the connection handler and the mDNS service
// file, all through a scripted command runner.
#include <gtest/gtest.h>

#include <mutex>

#include "com/Wifi.h"
#include "nodes/NodeItem.h"
#include "nodes/Storage.h"
#include "porting/DeviceIdentity.h"
#include "tests/nodes/SystemFixture.h"
#include "tests/nodes/TreeHelpers.h"

namespace {
// The state query; the scripted runner matches it exactly, and an exit status of 0 (grep found the
// line) is what marks the interface as connected.
const std::string kCheck = "sudo nmcli -g DEVICE,STATE device | grep '^wlan0:connected' > /dev/null 2>&1";
// Restart of the mDNS daemon, expected after a new connection and after each service-file write,
// but never on a pass that only checks.
const std::string kRestart = "sudo systemctl restart avahi-daemon > /dev/null";

// The exact join command the handler is expected to run: disconnect, delete the profile of that
// name, then join while waiting up to 10 s. The arguments must already be quoted for the shell,
// each ' written as '\'', as the rejoin test passes them.
std::string connectCommand(const std::string& quotedSsid, const std::string& quotedPassword) {
  return "{ sudo nmcli device disconnect wlan0; sudo nmcli connection delete '" + quotedSsid +
         "'; sudo nmcli --wait 10 device wifi connect '" + quotedSsid + "' password '" + quotedPassword +
         "' ifname wlan0; } > /dev/null 2>&1";
}

// Records commands; the state query answers `connected`, everything else succeeds unless told.
class ScriptedRunner : public CommandRunner {
 public:
  // Records every command, under the lock so that run and take may be called from different
  // threads.
  int run(const std::string& command) override {
    std::lock_guard lock(mutex);
    commands.push_back(command);
    if (command == kCheck) return connected ? 0 : 1;
    // Starts-with test: only the service-file writes through tee can be made to fail; every other
    // command succeeds.
    return command.rfind("sudo tee", 0) == 0 ? teeStatus : 0;
  }
  bool readFirstLine(const std::string&, std::string&, size_t) override { return false; }
  int runScript(const std::string&, const std::string&) override { return 0; }
  // Hands back and clears the record, so each expectation sees only the commands run since the
  // last take.
  std::vector<std::string> take() {
    std::lock_guard lock(mutex);
    return std::exchange(commands, {});
  }

  std::mutex mutex;
  std::vector<std::string> commands;
  bool connected = true;
  int teeStatus = 0;
};

class WifiFixture : public SystemFixture {
 protected:
  // The runner goes in before the system and the Wifi object are built, so that none of their
  // commands reach a shell; with the handler thread off, the tests drive connectionsPass
  // themselves.
  void SetUp() override {
    SystemFixture::SetUp();
    setCommandRunner(&script);
    Wifi::setHandlerThreadEnabled(false);
    initialize(false);
    create();
  }
  void TearDown() override {
    wifi.reset();
    Wifi::setHandlerThreadEnabled(true);
    SystemFixture::TearDown();
  }
  // Port 8080 is the port the service-file test expects to see announced.
  void create() {
    Node* root = System::rootNode();
    wifi = std::make_unique<Wifi>(root, root->pathToNode("root\\sys\\_name"), 8080);
  }
  // Assumes the settings folder has the child; the cast relies on its nodes being NodeItems.
  NodeItem* node(const char* key) {
    return static_cast<NodeItem*>(System::rootNode()->pathToNode(std::string("root\\sys\\wifi\\") + key));
  }
  void advance(int64_t us) { clock.set(clock.get() + us); }

  FakeClock clock{1000000};
  ScriptedRunner script;
  std::unique_ptr<Wifi> wifi;
};
}  // namespace

// The password can be written and is kept in full, but reads and browses show it empty.
TEST_F(WifiFixture, SettingsNodesAndTheNetworkKeyIsNeverSent) {
  EXPECT_EQ(wifi->processRequest("browse root\\sys\\wifi"),
            "root\\sys\\wifi:{\"desc\":\"WiFi\",\"value\":\"\",\"type\":\"item\",\"item_type\":\"vfolder\",\"def\":\"\"}\r\n"
            "root\\sys\\wifi\\ssid:{\"desc\":\"SSID\",\"value\":\"\",\"type\":\"item\",\"item_type\":\"string\",\"def\":\"\"}\r\n"
            "root\\sys\\wifi\\password:{\"desc\":\"Password\",\"value\":\"\",\"type\":\"item\",\"item_type\":\"string\",\"def\":\"\"}\r\n"
            "root\\sys\\wifi\\state:{\"desc\":\"State\",\"value\":\"DISCONNECTED\",\"type\":\"item\",\"item_type\":\"string\",\"def\":\"DISCONNECTED\"}");

  wifi->processRequest("write root\\sys\\wifi\\ssid:{\"value\":\"Stage net\"}\r\n"
                       "write root\\sys\\wifi\\password:{\"value\":\"s3cret key\"}");
  EXPECT_EQ(node("password")->toString(), "s3cret key");
  EXPECT_EQ(wifi->processRequest("read root\\sys\\wifi\\password"), "root\\sys\\wifi\\password:{\"value\":\"\"}");
  std::string all = wifi->processRequest("browse root");
  EXPECT_EQ(all.find("s3cret"), std::string::npos);

  // Both settings are stored as text and come back with the next start.
  for (int i = 0; i < 20 * Storage::writeDelay; ++i) Storage::tasks();
  // Stands for a restart: the object and the system are rebuilt, so the values checked below can
  // only have come from storage.
  wifi.reset();
  System::resetForTest();
  initialize(false);
  create();
  EXPECT_EQ(node("ssid")->toString(), "Stage net");
  EXPECT_EQ(node("password")->toString(), "s3cret key");
}

TEST_F(WifiFixture, FirstPassJoinsWithTheStoredSettingsThenChecks) {
  node("ssid")->setValue("Stage net");
  node("password")->setValue("s3cret key");
  // The first pass joins at once, with no wait; because the check then finds a connection, mDNS is
  // restarted.
  wifi->connectionsPass();
  EXPECT_EQ(script.take(), (std::vector<std::string>{connectCommand("Stage net", "s3cret key"), kCheck, kRestart}));
  EXPECT_EQ(wifi->connectionState(), Wifi::CONNECTED);
  // The state node follows connectionState only when tasks runs, not during the handler's pass.
  wifi->tasks();
  EXPECT_EQ(node("state")->toString(), "CONNECTED");

  // Connected and unchanged: only the check every 10 s, and mDNS restarts only on a new connection.
  for (int i = 0; i < 4; ++i) {
    // Passes at 5, 10, 15 and 20 s after the first one run a single check between them and no
    // join.
    advance(5000000);
    wifi->connectionsPass();
  }
  EXPECT_EQ(script.take(), (std::vector<std::string>{kCheck}));
}

// The join command drops the connection wlan0 has: without a network name nothing is run, at
// start or later, and the state says so; a name written later is joined at the next pass.
TEST_F(WifiFixture, NoNetworkNameNoJoin) {
  node("password")->setValue("key without a network");
  // Fifteen passes over 75 s run nothing, not even the state check.
  for (int pass = 0; pass < 15; ++pass) {
    wifi->connectionsPass();
    advance(5000000);
  }
  EXPECT_EQ(script.take(), std::vector<std::string>{});
  wifi->tasks();
  EXPECT_EQ(node("state")->toString(), "DISCONNECTED");

  // A name written later is joined at the very next pass, whatever the time since the last one.
  node("ssid")->setValue("Stage net");
  wifi->connectionsPass();
  EXPECT_EQ(script.take(),
            (std::vector<std::string>{connectCommand("Stage net", "key without a network"), kCheck, kRestart}));
  wifi->tasks();
  EXPECT_EQ(node("state")->toString(), "CONNECTED");

  // Cleared again: the connection is left alone and nothing more is run.
  node("ssid")->setValue("");
  // Passes run 5 s apart for 75 s; no check runs either, so the state goes back to DISCONNECTED.
  for (int pass = 0; pass < 15; ++pass) {
    advance(5000000);
    wifi->connectionsPass();
  }
  EXPECT_EQ(script.take(), std::vector<std::string>{});
  wifi->tasks();
  EXPECT_EQ(node("state")->toString(), "DISCONNECTED");
}

TEST_F(WifiFixture, ChangedSettingsRejoinAtTheNextPassWithQuotesIntact) {
  node("ssid")->setValue("Home net");
  wifi->connectionsPass();
  script.take();
  // Both settings change between passes; a single rejoin covers them.
  node("ssid")->setValue("Bob's net");
  node("password")->setValue("it's 'quoted'");
  advance(5000000);
  wifi->connectionsPass();
  // Each ' becomes '\'' (close the quote, an escaped quote, reopen). Unlike the first pass, the
  // rejoin runs no check in the same pass, so the state stays CONNECTING.
  EXPECT_EQ(script.take(), (std::vector<std::string>{connectCommand("Bob'\\''s net", "it'\\''s '\\''quoted'\\''")}));
  EXPECT_EQ(wifi->connectionState(), Wifi::CONNECTING);
  wifi->tasks();
  EXPECT_EQ(node("state")->toString(), "CONNECTING");

  script.connected = false;
  // Six seconds later the check runs and fails, which takes the state straight to DISCONNECTED
  // without a new join.
  advance(6000000);
  wifi->connectionsPass();
  EXPECT_EQ(script.take(), (std::vector<std::string>{kCheck}));
  wifi->tasks();
  EXPECT_EQ(node("state")->toString(), "DISCONNECTED");
}

TEST_F(WifiFixture, StoredNamesThatAreNotUtf8AreJoinedByTheirBytesAndShownValid) {
  // Stored before texts were checked: clients see the name with '?', the join uses its bytes.
  testing::internal::CaptureStdout();
  // The raw byte is not valid UTF-8. The restore may log; that output is captured only so that it
  // is dropped.
  ASSERT_TRUE(node("ssid")->restoreStorageData("Caf\xe9 net"));
  ASSERT_TRUE(node("password")->restoreStorageData("cl\xe9"));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(node("ssid")->getValue(), "Caf? net");
  wifi->connectionsPass();
  const auto commands = script.take();
  ASSERT_FALSE(commands.empty());
  // The join passes the stored bytes through unchanged, although the node's value shows them
  // replaced by '?'.
  EXPECT_EQ(commands.front(), connectCommand("Caf\xe9 net", "cl\xe9"));
}

TEST_F(WifiFixture, TheNetworkIsJoinedByTheCharactersItsEscapedTextsStandFor) {
  // As a client writes them: a name with a quote, a key with a quote, a backslash and an é.
  ASSERT_TRUE(node("ssid")->fromString(R"("Joe\"s net")"));
  ASSERT_TRUE(node("password")->fromString(R"("k\"e\\y \u00e9")"));
  EXPECT_EQ(node("ssid")->getValue(), R"(Joe\"s net)") << "kept as written";
  wifi->connectionsPass();
  const auto commands = script.take();
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ(commands.front(), connectCommand("Joe\"s net", "k\"e\\y \xc3\xa9"));
}

TEST_F(WifiFixture, DisconnectedRetriesEveryThirtySeconds) {
  script.connected = false;
  node("ssid")->setValue("Stage net");
  wifi->connectionsPass();
  // Not connected after the join, so no mDNS restart follows the check.
  EXPECT_EQ(script.take(), (std::vector<std::string>{connectCommand("Stage net", ""), kCheck}));
  // Passes 5 s apart: a retry needs more than 30 s since the last attempt, so every seventh pass.
  std::vector<int> connectPasses;
  for (int pass = 1; pass <= 15; ++pass) {
    advance(5000000);
    wifi->connectionsPass();
    for (const std::string& command : script.take())
      if (command == connectCommand("Stage net", "")) connectPasses.push_back(pass);
  }
  // Pass 6 is exactly 30 s after the first join and runs none; pass 7 (35 s) does. Pass 13 is 30 s
  // after that one and runs none, and pass 14 does.
  EXPECT_EQ(connectPasses, (std::vector<int>{7, 14}));
}

TEST_F(WifiFixture, ServiceFileAnnouncesTheUnit) {
  // The service name and the MAC record come from the device identity, and the port from create.
  const std::string expected =
      "sudo tee /etc/avahi/services/http.service > /dev/null <<EOF\n"
      "<?xml version=\"1.0\" standalone='no'?>\n"
      "<!DOCTYPE service-group SYSTEM \"avahi-service.dtd\">\n"
      "<service-group>\n"
      "  <name replace-wildcards=\"yes\">kavro" + DeviceIdentity::id() + "</name>\n"
      "  <service>\n"
      "    <type>_http._tcp</type>\n"
      "    <port>8080</port>\n"
      "    <txt-record>id=kavro</txt-record>\n"
      "    <txt-record>MAC=" + DeviceIdentity::addressText() + "</txt-record>\n"
      "    <txt-record>name=Kavro Device</txt-record>\n"
      "  </service>\n"
      "</service-group>\n"
      "EOF";
  struct Case {
    int status;
    const char* log;
  } cases[] = {{0, "I (Wifi MDNS): Service file written successfully\n"},
               {1, "I (Wifi MDNS): Failed to write service file\n"}};
  // initialize is called again on the same object for each case, and every call writes the file
  // anew.
  for (const Case& c : cases) {
    // The write's status only picks the log line; the daemon is restarted either way.
    script.teeStatus = c.status;
    testing::internal::CaptureStdout();
    wifi->initialize();
    // Flushed so that everything printed reaches the capture before it is read.
    fflush(stdout);
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(script.take(), (std::vector<std::string>{expected, kRestart}));
    EXPECT_NE(log.find(c.log), std::string::npos) << log;
    EXPECT_NE(log.find("I (Wifi MDNS): Avahi daemon restarted\n"), std::string::npos);
  }
}
