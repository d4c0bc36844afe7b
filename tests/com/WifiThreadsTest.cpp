// The Wi-Fi transport with its threads running at once: the communication thread serving three
// clients, the connection handler joining and checking, and a settings writer standing for the
// screens. Every reply must be right, and ThreadSanitizer watches the shared state.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "com/Wifi.h"
#include "nodes/NodeItem.h"
#include "tests/com/ComClients.h"
#include "tests/nodes/SystemFixture.h"

using namespace std::chrono_literals;

namespace {
// Answers the state query alternately connected and not; everything else succeeds.
class FlippingRunner : public CommandRunner {
 public:
  int run(const std::string& command) override {
    if (command.find("grep '^wlan0:connected'") == std::string::npos) return 0;
    return flips.fetch_add(1) % 2;
  }
  bool readFirstLine(const std::string&, std::string&, size_t) override { return false; }
  int runScript(const std::string&, const std::string&) override { return 0; }
  std::atomic<int> flips{0};
};
}  // namespace

TEST(WifiThreads, ClientsHandlerAndSettingsWritersTogether) {
  TempDir home;
  setenv("PEDALYARD_HOME", home.path().c_str(), 1);
  setenv("APP_CALLED", "1", 1);
  HostProfile::reload();
  FlippingRunner runner;
  setCommandRunner(&runner);
  System::resetForTest();
  System::initialize("kt0712");
  Wifi::setHandlerThreadEnabled(false);
  for (const char* key : {"c0", "c1", "c2"}) new NodeItem(System::appNode(), key, key, "", "string");

  const int port = freeTcpPort();
  Node* root = System::rootNode();
  {
    Wifi wifi(root, root->pathToNode("root\\sys\\_name"), port);
    wifi.initialize();
    std::atomic<bool> stop{false};
    std::thread server([&] {
      while (!stop.load()) {
        wifi.tasks();
        std::this_thread::sleep_for(1ms);
      }
    });
    // The handler's passes, back to back: the settings keep changing, so each one rejoins.
    std::thread handler([&] {
      while (!stop.load()) {
        wifi.connectionsPass();
        std::this_thread::sleep_for(1ms);
      }
    });
    std::thread settings([&] {
      auto* ssid = static_cast<NodeItem*>(root->pathToNode("root\\sys\\wifi\\ssid"));
      for (int i = 0; !stop.load(); ++i) {
        ssid->setValue("net" + std::to_string(i % 50));
        std::this_thread::sleep_for(200us);
      }
    });

    std::atomic<int> wrong{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < 3; ++c) {
      clients.emplace_back([&, c] {
        TcpClient client(port);
        const std::string path = "root\\app\\c" + std::to_string(c);
        for (int i = 0; i < 150; ++i) {
          const std::string line = path + ":{\"value\":\"" + std::to_string(i) + "\"}";
          if (client.request("write " + line + "\r\nread " + path) != line + "\r\n" + line) ++wrong;
          std::string state = client.request("read root\\sys\\wifi\\state");
          if (state.rfind("root\\sys\\wifi\\state:{\"value\":\"", 0) != 0) ++wrong;
        }
      });
    }
    for (std::thread& t : clients) t.join();
    stop.store(true);
    server.join();
    handler.join();
    settings.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GT(runner.flips.load(), 0);
  }
  Wifi::setHandlerThreadEnabled(true);
  System::resetForTest();
  setCommandRunner(nullptr);
  unsetenv("APP_CALLED");
  unsetenv("PEDALYARD_HOME");
  HostProfile::reload();
}
