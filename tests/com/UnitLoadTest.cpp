// The running unit under requests whose replies are long or slow to make: the reply goes out as it
// is produced, the unit's memory stays flat, and the other clients are answered meanwhile.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <poll.h>
#include <thread>
#include <unistd.h>

#include "tests/com/UnitHarness.h"
#include "tests/support/GzipText.h"
#include "tests/support/HexText.h"

using namespace std::chrono_literals;

namespace {
using Clock = std::chrono::steady_clock;

// The next reply of a long answer: like FramedClient::readReply, but each byte is looked at once,
// so that a reply of tens of MB is read as fast as it comes.
bool readLongReply(FramedClient& client, std::string& reply, std::chrono::seconds timeout) {
  reply = client.pending();
  if (reply.find('\0') != std::string::npos) return false;  // not expected: nothing was left over
  const auto end = Clock::now() + timeout;
  std::string buffer(1 << 20, '\0');
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{client.fd(), POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    const ssize_t n = ::read(client.fd(), buffer.data(), buffer.size());
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return false;
    if (n < 0) continue;
    const char* nul = static_cast<const char*>(memchr(buffer.data(), 0, static_cast<size_t>(n)));
    if (nul != nullptr) {
      reply.append(buffer.data(), static_cast<size_t>(nul - buffer.data()));
      return true;
    }
    reply.append(buffer.data(), static_cast<size_t>(n));
  }
}

// A reply without the token line a password puts first (a new token each time).
std::string withoutToken(const std::string& reply) {
  if (reply.rfind("token ", 0) != 0) return reply;
  const size_t end = reply.find("\r\n");
  return end == std::string::npos ? reply : reply.substr(end + 2);
}

// A second client asking its question over and over while the first one's long request runs: the
// longest wait for an answer, the answers that were not the expected one, and the unit's largest
// resident memory seen meanwhile.
class Bystander {
 public:
  Bystander(RunningUnit& unit, std::string question, std::chrono::milliseconds pause)
      : unit_(unit), question_(std::move(question)), pause_(pause), client_(unit.client(Link::Tcp)) {
    expected_ = withoutToken(client_->request(question_));
    thread_ = std::thread([this] { run(); });
    // Running before the long request starts: it is then asked throughout.
    while (answers_.load() == 0 && !stop_.load()) std::this_thread::yield();
  }
  ~Bystander() { finish(); }

  void finish() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  Clock::duration longestWait() const { return longest_; }
  int answers() const { return answers_.load(); }
  int wrongAnswers() const { return wrong_; }
  long peakKb() const { return peakKb_; }

 private:
  void run() {
    while (!stop_.load()) {
      const auto asked = Clock::now();
      const std::string answer = withoutToken(client_->request(question_, 30s));
      longest_ = std::max(longest_, Clock::now() - asked);
      if (answer != expected_) ++wrong_;
      peakKb_ = std::max(peakKb_, unit_.residentKb());
      ++answers_;
      // Pacing of the questions, as a client polling a value would; nothing waits on it.
      if (pause_.count() > 0) std::this_thread::sleep_for(pause_);
    }
  }

  RunningUnit& unit_;
  const std::string question_;
  const std::chrono::milliseconds pause_;
  std::unique_ptr<FramedClient> client_;
  std::string expected_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> answers_{0};
  Clock::duration longest_{};
  int wrong_ = 0;
  long peakKb_ = 0;
};

// The other client is answered within a second, about 30 ms here; the bound leaves a loaded
// machine room for a hiccup, yet a client held up for the whole long request waits longer.
constexpr auto kLongestWait = 2s;

std::string repeatLines(const std::string& line, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += (i > 0 ? "\r\n" : "") + line;
  return text;
}

// True when `text` from `offset` on is `piece` repeated `times` times and nothing else.
bool isRepeated(const std::string& text, size_t offset, const std::string& piece, int times) {
  if (text.size() != offset + piece.size() * static_cast<size_t>(times)) return false;
  for (int i = 0; i < times; ++i)
    if (text.compare(offset + piece.size() * static_cast<size_t>(i), piece.size(), piece) != 0) return false;
  return true;
}

struct BrowseFlood {
  Link link;
  int lines;
  // Below what the whole reply would take (about 40 kB a browse); the serial port, slow as it is,
  // gets a shorter request and a bound to match.
  long growthKb;
};

class UnitLongBrowse : public testing::TestWithParam<BrowseFlood> {};
}  // namespace

TEST_P(UnitLongBrowse, ReplyStreamsWithFlatMemoryWhileAnotherClientIsAnswered) {
  RunningUnit unit;
  auto asker = unit.client(GetParam().link);
  ASSERT_EQ(asker->request("write root\\sys\\pwd:{\"value\":\"stage\"}"), "root\\sys\\pwd:{\"value\":\"stage\"}\r\n");
  // "browse" needs no token; the reply of a request without one starts with the token line.
  std::string one = asker->request("browse root");
  const size_t tokenEnd = one.find(" n\r\n");
  ASSERT_EQ(one.rfind("token ", 0), 0u) << one.substr(0, 80);
  ASSERT_NE(tokenEnd, std::string::npos);
  one.erase(0, tokenEnd + 4);
  ASSERT_GT(one.size(), 10000u) << "a whole tree";

  const long baseKb = unit.residentKb();
  Bystander other(unit, "read root\\sys\\_name", 0ms);
  ASSERT_TRUE(asker->sendRequest(repeatLines("browse root", GetParam().lines)));
  std::string reply;
  ASSERT_TRUE(readLongReply(*asker, reply, 600s)) << reply.size() << " bytes came";
  other.finish();

  const size_t replyTokenEnd = reply.find(" n\r\n");
  ASSERT_EQ(reply.rfind("token ", 0), 0u);
  ASSERT_NE(replyTokenEnd, std::string::npos);
  EXPECT_TRUE(isRepeated(reply, replyTokenEnd + 4, one, GetParam().lines))
      << "the long reply is every browse, whole, in order: " << reply.size() << " bytes";
  EXPECT_GT(other.answers(), 1);
  EXPECT_EQ(other.wrongAnswers(), 0);
  RecordProperty("longest_wait_ms",
                 static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(other.longestWait()).count()));
  EXPECT_LT(other.longestWait(), kLongestWait) << "another client waited this long for an answer";
  RecordProperty("rss_growth_kb", static_cast<int>(other.peakKb() - baseKb));
#ifndef PEDALYARD_SANITIZED
  // Sanitizer builds keep freed memory in quarantine, so only the plain build is measured.
  EXPECT_LT(other.peakKb() - baseKb, GetParam().growthKb) << "resident memory from " << baseKb << " kB";
#endif
  EXPECT_NE(asker->request("read root\\sys\\_ver").find("root\\sys\\_ver:"), std::string::npos) << "served on";
  unit.expectHealthy();
}

INSTANTIATE_TEST_SUITE_P(Links, UnitLongBrowse,
                         testing::Values(BrowseFlood{Link::Tcp, 2000, 64 * 1024},
                                         BrowseFlood{Link::Serial, 256, 4 * 1024}),
                         [](const testing::TestParamInfo<BrowseFlood>& info) {
                           return info.param.link == Link::Tcp ? "Tcp" : "Serial";
                         });

namespace {
// A model-like text of about `size` bytes: numbers that compress about as a real model's do.
std::string modelText(size_t size, unsigned seed) {
  std::string text = "{\"version\": \"0.5.4\", \"architecture\": \"WaveNet\", \"weights\": [";
  unsigned x = seed;
  while (text.size() < size - 32) {
    x = x * 1103515245u + 12345u;
    text += std::to_string(static_cast<double>(x >> 8) / 16777216.0 - 0.5) + ", ";
  }
  return text + "0.0]}";
}

std::string paddedNameHex(const std::string& name) { return hexOf(name + std::string(128 - name.size(), '\0')); }

// Writes a model slot of the amp player's list as a client does, one chunk per request.
void uploadModel(FramedClient& client, int slot, const std::string& name, const std::string& text) {
  const std::string list = "dwrite root\\nam_amp:{\"index\":" + std::to_string(slot) + ",\"chunk\":";
  ASSERT_EQ(client.request(list + "0,\"value\":\"" + paddedNameHex(name) + "\"}"),
            "dwrite root\\nam_amp:{\"index\":" + std::to_string(slot) + ",\"chunk\":1}");
  const std::string data = hexOf(gzipText(text)) + "gz";
  std::string reply;
  for (size_t c = 1; (c - 1) * 2048 < data.size(); ++c) {
    std::string piece = data.substr((c - 1) * 2048, 2048);
    piece.resize(2048, '0');
    reply = client.request(list + std::to_string(c) + ",\"value\":\"" + piece + "\"}");
  }
  ASSERT_EQ(reply, "dwrite root\\nam_amp:{\"index\":" + std::to_string(slot) + ",\"chunk\":-1}");
}

std::string chunkOneRead(int slot) {
  return "dread root\\nam_amp:{\"index\":" + std::to_string(slot) + ",\"chunk\":1}";
}
}  // namespace

TEST(UnitLongRead, ChunkOneReadsOfTwoModelSlotsTakeTurnsWithAnotherClient) {
  RunningUnit unit;
  auto asker = unit.client(Link::Tcp);
  uploadModel(*asker, 2, "first", modelText(400000, 1));
  uploadModel(*asker, 3, "second", modelText(400000, 2));
  const std::string first = asker->request(chunkOneRead(2));
  const std::string second = asker->request(chunkOneRead(3));
  ASSERT_EQ(first.rfind("dread root\\nam_amp:{\"index\":2,\"size\":", 0), 0u) << first.substr(0, 80);
  ASSERT_EQ(second.rfind("dread root\\nam_amp:{\"index\":3,\"size\":", 0), 0u) << second.substr(0, 80);
  ASSERT_NE(first, second);

  constexpr int kPairs = 300;
  Bystander other(unit, "read root\\sys\\_name", 200ms);
  ASSERT_TRUE(asker->sendRequest(repeatLines(chunkOneRead(2) + "\r\n" + chunkOneRead(3), kPairs)));
  std::string reply;
  ASSERT_TRUE(readLongReply(*asker, reply, 600s)) << reply.size() << " bytes came";
  other.finish();

  // The reads' replies carry no line end: they follow each other directly.
  EXPECT_TRUE(isRepeated(reply, 0, first + second, kPairs)) << reply.size() << " bytes";
  EXPECT_GT(other.answers(), 0);
  EXPECT_EQ(other.wrongAnswers(), 0);
  RecordProperty("longest_wait_ms",
                 static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(other.longestWait()).count()));
  EXPECT_LT(other.longestWait(), kLongestWait) << "another client waited this long for an answer";
  unit.expectHealthy();
}
