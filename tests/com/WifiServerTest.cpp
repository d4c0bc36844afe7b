// The TCP server of the Wi-Fi transport, driven pass by pass from the test thread while real
// loopback clients talk to it; the clock is the test's, so idle times pass at once.
#include <gtest/gtest.h>

#include <deque>

#include "com/Wifi.h"
#include "nodes/NodeItem.h"
#include "tests/com/ComClients.h"
#include "tests/nodes/SystemFixture.h"
#include "tests/nodes/TreeHelpers.h"

using namespace std::chrono_literals;

namespace {
const std::string kVer = "root\\sys\\_ver:{\"value\":\"1.0\"}";
const std::string kArch = "root\\sys\\_arch:{\"value\":\"CM4\"}";

std::string z(const std::string& text) { return text + std::string(1, '\0'); }

class WifiServer : public SystemFixture {
 protected:
  void SetUp() override {
    SystemFixture::SetUp();
    Wifi::setHandlerThreadEnabled(false);
    initialize(false);
    port = freeTcpPort();
    Node* root = System::rootNode();
    wifi = std::make_unique<Wifi>(root, root->pathToNode("root\\sys\\_name"), port);
    wifi->initialize();
    pump(2);  // create the listen socket, then bind and listen
  }
  void TearDown() override {
    wifi.reset();
    Wifi::setHandlerThreadEnabled(true);
    SystemFixture::TearDown();
  }

  void pump(int passes = 1) {
    for (int i = 0; i < passes; ++i) wifi->tasks();
  }
  void advance(int64_t us) { clock.set(clock.get() + us); }
  // A connected client, accepted by the next pass.
  std::unique_ptr<TcpClient> connect(int receiveBuffer = 0) {
    auto client = std::make_unique<TcpClient>(port, 2s, receiveBuffer);
    EXPECT_TRUE(client->valid());
    pump();
    return client;
  }
  // The next reply, letting the server run between looks; "<no reply>" after `passes` passes.
  std::string reply(FramedClient& client, int passes = 50) {
    std::string text;
    for (int i = 0; i < passes; ++i) {
      if (client.readReply(text, 2ms)) return text;
      pump();
    }
    return "<no reply>";
  }
  std::string exchange(FramedClient& client, const std::string& request) {
    if (!client.sendRequest(request)) return "<not sent>";
    return reply(client);
  }
  bool closedByServer(FramedClient& client) {
    for (int i = 0; i < 50; ++i) {
      pump();
      if (client.waitClosed(2ms)) return true;
    }
    return false;
  }

  FakeClock clock{1000000};
  int port = 0;
  std::unique_ptr<Wifi> wifi;
};

// Enough nodes under "app" that a browse of the root is a large reply.
void addItems(int count) {
  static std::deque<std::string> keys;  // keys must outlive their nodes
  for (int i = 0; i < count; ++i)
    new NodeItem(System::appNode(), keys.emplace_back("item" + std::to_string(i)).c_str(),
                 "An item with a label", "value", "string");
}
}  // namespace

TEST_F(WifiServer, RequestInTwoSegmentsGetsOneReplyAfterItsNul) {
  auto client = connect();
  ASSERT_TRUE(client->sendBytes("read root\\sys"));
  EXPECT_EQ(reply(*client, 5), "<no reply>");
  ASSERT_TRUE(client->sendBytes(z("\\_ver")));
  EXPECT_EQ(reply(*client), kVer);
  EXPECT_EQ(reply(*client, 5), "<no reply>") << "answered once";
}

TEST_F(WifiServer, RequestsInOneSegmentAllRunInOrder) {
  auto client = connect();
  std::string batch;
  std::vector<std::string> expected;
  for (int i = 0; i < 60; ++i) {
    const std::string line = "root\\sys\\alias:{\"value\":\"v" + std::to_string(i) + "\"}";
    batch += z("write " + line + "\r\nread root\\sys\\alias");
    expected.push_back(line + "\r\n" + line);
  }
  batch += z("") + "read root\\sys\\_v";  // an empty request, then the start of one more
  ASSERT_TRUE(client->sendBytes(batch));
  for (const std::string& e : expected) EXPECT_EQ(reply(*client), e);
  EXPECT_EQ(reply(*client), "\r\n");
  ASSERT_TRUE(client->sendBytes(z("er")));
  EXPECT_EQ(reply(*client), kVer);
}

// A client that sends many requests at once gets a turn of a few milliseconds per pass: another
// client's request runs in the same pass. One that then ends its side still gets every answer.
TEST_F(WifiServer, ManyRequestsAtOnceTakeTurnsWithTheOtherClients) {
  for (bool endsItsSide : {false, true}) {
    SCOPED_TRACE(endsItsSide ? "ends its side" : "stays");
    auto many = connect();
    auto other = connect();
    std::string batch;
    for (int i = 0; i < 20; ++i) batch += z("read root\\sys\\_ver");
    ASSERT_TRUE(many->sendBytes(batch));
    if (endsItsSide) many->shutdownSend();
    ASSERT_TRUE(other->sendRequest("read root\\sys\\_arch"));
    // Each look at the clock takes a millisecond.
    clock.setStep(1000);
    pump();
    clock.setStep(0);
    std::string text;
    EXPECT_TRUE(other->readReply(text, 100ms));
    EXPECT_EQ(text, kArch) << "served in the same pass";
    int answered = 0;
    while (many->readReply(text, 10ms)) ++answered;
    EXPECT_GT(answered, 0);
    EXPECT_LT(answered, 20) << "the rest wait for its next turns";
    for (; answered < 20; ++answered) ASSERT_EQ(reply(*many), kVer) << answered;
    if (endsItsSide) {
      EXPECT_TRUE(closedByServer(*many));
    }
  }
}

TEST_F(WifiServer, EachClientCollectsItsOwnRequest) {
  auto a = connect();
  auto b = connect();
  ASSERT_TRUE(a->sendBytes("read root\\sys\\_v"));
  ASSERT_TRUE(b->sendBytes("read root\\sys\\_a"));
  pump(3);
  ASSERT_TRUE(b->sendBytes(z("rch")));
  ASSERT_TRUE(a->sendBytes(z("er")));
  EXPECT_EQ(reply(*a), kVer);
  EXPECT_EQ(reply(*b), kArch);
}

TEST_F(WifiServer, FourthClientIsServedOnceASlotFrees) {
  enum Leave { Close, Reset, Idle };
  for (Leave leave : {Close, Reset, Idle}) {
    std::vector<std::unique_ptr<TcpClient>> three;
    for (int i = 0; i < Wifi::clientSlots; ++i) {
      three.push_back(connect());
      EXPECT_EQ(exchange(*three.back(), "read root\\sys\\_ver"), kVer);
    }
    auto fourth = connect();
    ASSERT_TRUE(fourth->sendRequest("read root\\sys\\_arch"));
    EXPECT_EQ(reply(*fourth, 10), "<no reply>") << "waits in the backlog";
    if (leave == Close) three[1]->closeNow();
    if (leave == Reset) three[1]->abort();
    if (leave == Idle) {
      // The others stay active; the second one makes no progress.
      advance(3000000);
      for (int i : {0, 2}) EXPECT_EQ(exchange(*three[static_cast<size_t>(i)], "read root\\sys\\_ver"), kVer);
      advance(2500000);
    }
    EXPECT_EQ(reply(*fourth), kArch) << "leave " << leave;
    for (int i : {0, 2}) EXPECT_EQ(exchange(*three[static_cast<size_t>(i)], "read root\\sys\\_ver"), kVer);
  }
}

TEST_F(WifiServer, ClientCompletingNoRequestForFiveSecondsIsDropped) {
  auto active = connect();
  auto silent = connect();
  auto partial = connect();
  for (int second = 1; second <= 6; ++second) {
    advance(1000000);
    EXPECT_EQ(exchange(*active, "read root\\sys\\_ver"), kVer) << second;
    ASSERT_TRUE(partial->sendBytes("read ")) << "bytes, but never a complete request";
    pump();
  }
  EXPECT_TRUE(closedByServer(*silent));
  EXPECT_TRUE(closedByServer(*partial));
  EXPECT_EQ(exchange(*active, "read root\\sys\\_ver"), kVer);
}

TEST_F(WifiServer, ClientThatNeverReadsHoldsUpOnlyItself) {
  addItems(3000);
  auto greedy = connect(4096);
  auto other = connect();
  std::string many;
  for (int i = 0; i < 100; ++i) many += z("browse root");
  ASSERT_TRUE(greedy->sendBytes(many));
  // The server fills what the greedy client's connection takes and keeps serving the other.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(exchange(*other, "read root\\sys\\_ver"), kVer);
  // Once nothing more moves for 5 s the greedy client is dropped; the other stays served. The
  // kernel may still take a few reply bytes after this point, each counting as progress, so the
  // drop is looked for second by second.
  bool dropped = false;
  for (int second = 0; second < 30 && !dropped; ++second) {
    advance(1000000);
    EXPECT_EQ(exchange(*other, "read root\\sys\\_ver"), kVer) << second;
    dropped = wifi->connectedClients() == 1;
  }
  EXPECT_TRUE(dropped);
  EXPECT_TRUE(closedByServer(*greedy));
}

// Another server holds the port (here the fixture's): the bind is retried every few passes but told
// at most once a second, the first time with the port and the reason, later with how many
// failures the line stands for. Once the port is free the server says so and serves.
TEST_F(WifiServer, PortInUseIsToldOnceASecondAndServedOnceFree) {
  Node* root = System::rootNode();
  auto second = std::make_unique<Wifi>(root, root->pathToNode("root\\sys\\_name"), port);
  second->initialize();
  testing::internal::CaptureStdout();
  // Three seconds of passes 20 ms apart; an attempt takes three (socket, bind, close).
  for (int pass = 0; pass < 150; ++pass) {
    second->tasks();
    advance(20000);
  }
  const std::string p = std::to_string(port);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "I (Wifi): Listen socket created\n"
            "ERROR (Wifi): Listen socket unable to bind: errno 98 (port " + p + ": Address already in use; trying again)\n"
            "ERROR (Wifi): Listen socket unable to bind: errno 98 (17 times)\n"
            "ERROR (Wifi): Listen socket unable to bind: errno 98 (17 times)\n");

  wifi = std::move(second);  // the fixture's server goes, and with it the port's holder
  testing::internal::CaptureStdout();
  pump(3);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "I (Wifi): Listen socket bound to port " + p + " after 50 failed attempts\n");
  auto client = connect();
  EXPECT_EQ(exchange(*client, "read root\\sys\\_ver"), kVer);
}

TEST_F(WifiServer, ClientEndingItsSideGetsItsRepliesThenTheSlotFrees) {
  auto client = connect();
  ASSERT_TRUE(client->sendBytes(z("read root\\sys\\_ver") + z("read root\\sys\\_arch") + "read root"));
  client->shutdownSend();
  EXPECT_EQ(reply(*client), kVer);
  EXPECT_EQ(reply(*client), kArch);
  EXPECT_TRUE(closedByServer(*client)) << "the unfinished request is dropped with the slot";
  EXPECT_EQ(client->pending(), "");
}

TEST_F(WifiServer, GarbageOverlongRequestsAndResetsLeaveTheServerServing) {
  auto good = connect();
  std::string garbage;
  uint32_t seed = 12345;
  for (int i = 0; i < 5000; ++i) {
    seed = seed * 1664525u + 1013904223u;
    garbage += static_cast<char>(seed >> 24);
  }
  {
    auto noise = connect();
    ASSERT_TRUE(noise->sendBytes(garbage + z("")));
    pump(5);
    noise->abort();
  }
  // Requests that never end: once the slot's buffer is full none of it can run, and the client
  // is told at once, its connection closing, without waiting for the idle rule. The log says so
  // once, and the count of the rest once their second is over.
  const std::string line = "W (Wifi): request longer than 65534 bytes, connection closed";
  testing::internal::CaptureStdout();
  for (int i = 0; i < 3; ++i) {
    auto endless = connect();
    endless->sendBytes(std::string(Wifi::maxRequestBytes + 1, 'x'), 1s);
    EXPECT_TRUE(closedByServer(*endless));
    EXPECT_EQ(endless->pending(), "") << "nothing of it ran";
  }
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find(line + "\n"), std::string::npos) << log;
  EXPECT_EQ(log.find(line, log.find(line) + 1), std::string::npos) << log;
  advance(1000001);
  testing::internal::CaptureStdout();
  pump();
  log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(log, line + " (2 times)\n");
  EXPECT_EQ(exchange(*good, "read root\\sys\\_ver"), kVer);
}
