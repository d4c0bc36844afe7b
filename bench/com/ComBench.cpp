// Remote protocol speed: the handler's own cost per request, and whole requests over loopback TCP
// to the Wi-Fi transport served by the real communication thread ("comTasks", a pass every 20 ms).
// Over loopback a lone client waits for the next pass, so its latency is set by the pass period;
// pipelined requests show how many one pass can serve.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "com/Com.h"
#include "com/ComInterface.h"
#include "com/Wifi.h"
#include "nodes/NodeItem.h"
#include "nodes/System.h"
#include "porting/CommandRunner.h"
#include "porting/HostProfile.h"
#include "porting/RecordingCommandRunner.h"
#include "porting/Task.h"

namespace {

int g_port = 0;

// The unit's system tree and its Wi-Fi transport on a temporary home, served by "comTasks", once.
void startUnit() {
  static bool done = [] {
    std::string dir = (std::filesystem::temp_directory_path() / "pedalyard-bench-XXXXXX").string();
    if (mkdtemp(dir.data()) == nullptr) abort();
    setenv("PEDALYARD_HOME", dir.c_str(), 1);
    setenv("APP_CALLED", "1", 1);
    HostProfile::reload();
    // Nothing may reach this PC's network settings.
    static RecordingCommandRunner runner;
    setCommandRunner(&runner);
    Wifi::setHandlerThreadEnabled(false);
    System::initialize("kt0712");
    Node* root = System::rootNode();

    int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    g_port = ntohs(address.sin_port);
    close(probe);

    new Wifi(root, root->pathToNode("root\\sys\\_name"), g_port);
    xTaskCreatePinnedToCore(Com::com_tasks, "comTasks", 0, nullptr, 0, nullptr, 0);
    std::atexit([] { std::filesystem::remove_all(HostProfile::home()); });
    return true;
  }();
  (void)done;
}

// A transport that is never polled, for the handler's own cost.
ComInterface& handler() {
  startUnit();
  static ComInterface* com = [] {
    auto* c = new ComInterface(System::rootNode());
    Com::removeIface(c);
    return c;
  }();
  return *com;
}

// Adds `count` text items under "app" (once per count), standing for a larger tree.
void growTree(int count) {
  static std::deque<std::string> keys;
  static int added = 0;
  for (; added < count; ++added)
    new NodeItem(System::appNode(), keys.emplace_back("item" + std::to_string(added)).c_str(),
                 "An item with a label", "value", "string");
}

class Client {
 public:
  Client() {
    using namespace std::chrono_literals;
    for (int i = 0; i < 200 && fd_ < 0; ++i) {
      int s = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      address.sin_port = htons(static_cast<uint16_t>(g_port));
      if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
        int on = 1;
        setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
        fd_ = s;
      } else {
        close(s);
        std::this_thread::sleep_for(20ms);
      }
    }
  }
  ~Client() {
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  bool send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }
  // Reads until `replies` NULs arrived; false on error.
  bool receive(int replies) {
    while (replies > 0) {
      char buffer[65536];
      ssize_t n = ::recv(fd_, buffer, sizeof(buffer), 0);
      if (n <= 0) return false;
      replies -= static_cast<int>(std::count(buffer, buffer + n, '\0'));
    }
    return true;
  }

 private:
  int fd_ = -1;
};

const char* requestText(int which) {
  switch (which) {
    case 0: return "write root\\sys\\alias:{\"value\":\"bench\"}";
    case 1: return "read root";
    default: return "browse root";
  }
}

void setLabel(benchmark::State& state, int which) {
  state.SetLabel(which == 0 ? "write" : which == 1 ? "read root" : "browse root");
}

// The handler alone: text in, text out, no transport.
void BM_Handler(benchmark::State& state) {
  ComInterface& com = handler();
  growTree(static_cast<int>(state.range(1)));
  const std::string request = requestText(static_cast<int>(state.range(0)));
  size_t bytes = 0;
  for (auto _ : state) {
    std::string reply = com.processRequest(request);
    bytes += reply.size();
    benchmark::DoNotOptimize(reply);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["reply_bytes"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
  setLabel(state, static_cast<int>(state.range(0)));
}
BENCHMARK(BM_Handler)->ArgsProduct({{0, 1, 2}, {0, 1000}})->ArgNames({"request", "extra_nodes"});

// One client, one request at a time over loopback: requests per second and the median latency.
void BM_Loopback(benchmark::State& state) {
  startUnit();
  Client client;
  if (!client.ok()) {
    state.SkipWithError("no connection");
    return;
  }
  const std::string request = std::string(requestText(static_cast<int>(state.range(0)))) + '\0';
  std::vector<double> latencies;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    if (!client.send(request) || !client.receive(1)) {
      state.SkipWithError("connection lost");
      break;
    }
    latencies.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  if (latencies.empty()) return;
  std::nth_element(latencies.begin(), latencies.begin() + latencies.size() / 2, latencies.end());
  state.counters["median_us"] = latencies[latencies.size() / 2];
  state.SetItemsProcessed(state.iterations());
  setLabel(state, static_cast<int>(state.range(0)));
}
BENCHMARK(BM_Loopback)->Arg(0)->Arg(1)->Arg(2)->ArgName("request")->UseRealTime()->MinTime(2.0);

// One client sending 32 requests before reading the 32 replies: what one pass serves.
void BM_LoopbackPipelined(benchmark::State& state) {
  startUnit();
  Client client;
  if (!client.ok()) {
    state.SkipWithError("no connection");
    return;
  }
  constexpr int kBatch = 32;
  std::string batch;
  for (int i = 0; i < kBatch; ++i) batch += std::string(requestText(static_cast<int>(state.range(0)))) + '\0';
  for (auto _ : state) {
    if (!client.send(batch) || !client.receive(kBatch)) {
      state.SkipWithError("connection lost");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  setLabel(state, static_cast<int>(state.range(0)));
}
BENCHMARK(BM_LoopbackPipelined)->Arg(0)->Arg(1)->ArgName("request")->UseRealTime()->MinTime(2.0);

}  // namespace
