// The running unit's serial port when a client leaves with replies still on their way: the unit
// sees the port hang up, as it does when a host closes the board's device port, and the next
// client gets only the replies to its own requests.
#include <gtest/gtest.h>

#include <poll.h>
#include <thread>

#include "tests/com/UnitHarness.h"

using namespace std::chrono_literals;

namespace {
// A write's echo names the request it answers.
std::string aliasLine(const std::string& text) { return "root\\sys\\alias:{\"value\":\"" + text + "\"}"; }

// The times the serial transport has opened its port: it closes it when it sees the hang-up (on a
// read or on a write) and opens it again.
int serialOpens(ChildProcess& process) {
  const std::string out = process.output();
  // Whole lines only: the newest may still be arriving.
  const std::string prefix = "I (Serial): ", suffix = " - load complete";
  int opens = 0;
  for (size_t at = 0, end; (end = out.find('\n', at)) != std::string::npos; at = end + 1)
    opens += end - at > prefix.size() + suffix.size() && out.compare(at, prefix.size(), prefix) == 0 &&
             out.compare(end - suffix.size(), suffix.size(), suffix) == 0;
  return opens;
}

// Waits until the transport has opened its port more than `opens` times.
bool reopened(ChildProcess& process, int opens) {
  for (int i = 0; i < 500; ++i) {
    if (serialOpens(process) > opens) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}
}  // namespace

TEST(UnitSerialHangUp, NextClientGetsNoneOfTheRepliesOfTheClientThatLeft) {
  RunningUnit unit;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    int before = 0;
    {
      auto leaving = unit.client(Link::Serial);
      ASSERT_EQ(leaving->request("write " + aliasLine("leaving")), aliasLine("leaving") + "\r\n");
      before = serialOpens(*unit.process);
      // Far more reply bytes than the terminal holds, none of them read.
      std::string requests;
      for (int i = 0; i < 8; ++i) requests += std::string("browse root") + '\0';
      ASSERT_TRUE(leaving->sendBytes(requests));
      std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(reopened(*unit.process, before)) << unit.process->output();

    auto next = unit.client(Link::Serial);
    std::string reply;
    const std::string mine = aliasLine("next " + std::to_string(round));
    ASSERT_TRUE(next->sendRequest("write " + mine));
    ASSERT_TRUE(next->readReply(reply, 10s)) << unit.process->output();
    EXPECT_EQ(reply.substr(0, 200), mine + "\r\n") << "the first reply is the answer to this client's request";
    EXPECT_FALSE(next->readReply(reply, 500ms)) << "and nothing follows it: " << reply.substr(0, 200);
    EXPECT_EQ(next->pending(), "");
    // It leaves too, before the next round's client comes.
    const int served = serialOpens(*unit.process);
    next.reset();
    EXPECT_TRUE(reopened(*unit.process, served)) << unit.process->output();
  }
  unit.expectHealthy();
}

namespace {
// True once reply bytes wait to be read, none of them read.
bool replyWaiting(FramedClient& client, std::chrono::milliseconds timeout) {
  pollfd p{client.fd(), POLLIN, 0};
  return poll(&p, 1, static_cast<int>(timeout.count())) > 0 && (p.revents & POLLIN) != 0;
}
}  // namespace

// Client A leaves, B opens the port at once and asks: B gets exactly the reply to its own request,
// whether A left a long reply unread or half a request unsent. A's half request ends where B's
// first line could complete it ("read root\sys\_na" + "me"); joined, B's reply would carry the
// name line.
TEST(UnitSerialHangUp, EveryCloseIsAHangUpHoweverSoonTheNextClientOpens) {
  RunningUnit unit;
  struct Leaving {
    const char* what;
    std::string bytes;
    bool waitsForReply;
  } const kinds[] = {
      {"a whole request, its long reply unread", std::string("browse root") + '\0', true},
      {"half a request", "read root\\sys\\_na", false},
  };
  // The client that leaves next; it has been answered, so the unit serves its terminal.
  auto leaving = unit.client(Link::Serial);
  ASSERT_EQ(leaving->request("write " + aliasLine("first")), aliasLine("first") + "\r\n") << unit.process->output();
  for (int attempt = 0; attempt < 24; ++attempt) {
    for (const Leaving& kind : kinds) {
      SCOPED_TRACE(std::string(kind.what) + ", attempt " + std::to_string(attempt));
      ASSERT_TRUE(leaving->sendBytes(kind.bytes));
      if (kind.waitsForReply) {
        ASSERT_TRUE(replyWaiting(*leaving, 20s)) << unit.process->output();
      }
      leaving->closeNow();

      auto next = unit.client(Link::Serial);
      const std::string mine = aliasLine("next " + std::to_string(attempt));
      ASSERT_TRUE(next->sendRequest("me\r\nwrite " + mine));
      std::string reply;
      ASSERT_TRUE(next->readReply(reply, 20s)) << unit.process->output();
      EXPECT_EQ(reply.substr(0, 300), mine + "\r\n");
      // Nothing of A's comes after it either.
      EXPECT_EQ(next->request("write " + aliasLine("again")).substr(0, 300), aliasLine("again") + "\r\n");
      EXPECT_EQ(next->pending(), "");
      leaving = std::move(next);
    }
  }
  unit.expectHealthy();
}
