// The running unit answering remote clients: the same requests over TCP and over the serial
// pseudo-terminal, against the real process in the host profile.
#include <gtest/gtest.h>

#include "tests/support/HexText.h"
#include "tests/support/ReplyLines.h"

#include <set>
#include <sys/stat.h>
#include <thread>

#include "nodes/Security.h"
#include "tests/com/ProtocolText.h"
#include "tests/com/UnitHarness.h"

using namespace std::chrono_literals;

namespace {
const std::string kVer = "root\\sys\\_ver:{\"value\":\"1.2.0\"}";
const std::string kArch = "root\\sys\\_arch:{\"value\":\"CM4\"}";


std::string slotRequest(const char* command, int index, int chunk, const std::string& hex = "") {
  std::string text = std::string(command) + " root\\presets:{\"index\":" + std::to_string(index) +
                     ",\"chunk\":" + std::to_string(chunk);
  return text + (hex.empty() && std::string(command) == "dread" ? "}" : ",\"value\":\"" + hex + "\"}");
}

std::string writeState(int index, int chunk) {
  return "dwrite root\\presets:{\"index\":" + std::to_string(index) + ",\"chunk\":" + std::to_string(chunk) + "}";
}

class UnitRemote : public testing::TestWithParam<Link> {
 protected:
  void SetUp() override {
    client = unit.client(GetParam());
    ASSERT_TRUE(client && client->valid());
  }
  void TearDown() override { unit.expectHealthy(); }
  std::string request(const std::string& text) { return client->request(text); }

  RunningUnit unit;
  std::unique_ptr<FramedClient> client;
};
}  // namespace

TEST_P(UnitRemote, BrowseAndReadTheWholeTree) {
  // The first poll of the transport reports every node (all changed since start), values only.
  const std::vector<std::string> values = splitLines(request("read root"));
  std::set<std::string> polled;
  for (const std::string& line : values) {
    EXPECT_TRUE(isNodeLine(line, "\"value\":")) << line;
    polled.insert(pathOf(line));
  }
  EXPECT_EQ(polled.size(), values.size()) << "each node once";

  const std::vector<std::string> described = splitLines(request("browse root"));
  std::set<std::string> paths;
  for (const std::string& line : described) {
    EXPECT_TRUE(isNodeLine(line, "\"desc\":\"") && line.find("\",\"value\":") != std::string::npos &&
                line.find(",\"type\":\"") != std::string::npos)
        << line;
    paths.insert(pathOf(line));
  }
  EXPECT_EQ(paths, polled);
  for (const char* path : {"root", "root\\app", "root\\sys", "root\\sys\\_name", "root\\sys\\pwd",
                           "root\\sys\\wifi\\ssid", "root\\sys\\wifi\\password", "root\\sys\\wifi\\state"})
    EXPECT_EQ(paths.count(path), 1u) << path;

  EXPECT_EQ(request("read root"), "\r\n") << "nothing changed since the browse";
  EXPECT_EQ(request("read root\\sys\\_ver"), kVer) << "a leaf is always answered";
}

TEST_P(UnitRemote, WriteReadBackAndPollOnlyWhatChanged) {
  request("read root");
  const std::string alias = "root\\sys\\alias:{\"value\":\"Stage left\"}";
  EXPECT_EQ(request("write " + alias), alias + "\r\n");
  EXPECT_EQ(request("read root"), alias);
  EXPECT_EQ(request("read root"), "\r\n");

  struct Refused {
    std::string line;
    std::string readBack;
  } refused[] = {
      {"root\\sys\\_name:{\"value\":\"Mine\"}", "root\\sys\\_name:{\"value\":\"Pedalyard PRO\"}"},
      {"root\\sys\\_ver:{\"value\":\"9.9\"}", kVer},
      {"root\\sys\\temp_unit:{\"value\":\"K\"}", "root\\sys\\temp_unit:{\"value\":\"C\"}"},
      {"root\\sys\\alias:{\"value\":\"quote\"here\"}", alias},
      {"root\\sys\\alias:{\"value\":12}", alias},
      {"root\\sys\\nothing:{\"value\":\"x\"}", "\r\n"},
      // Persisted texts the store could not keep (more than 4095 bytes).
      {"root\\sys\\alias:{\"value\":\"" + std::string(5000, 'A') + "\"}", alias},
      {"root\\sys\\wifi\\ssid:{\"value\":\"" + std::string(4096, 'S') + "\"}", "root\\sys\\wifi\\ssid:{\"value\":\"\"}"},
  };
  for (const Refused& r : refused) {
    EXPECT_EQ(request("write " + r.line), r.line + "\r\n");
    EXPECT_EQ(request("read " + pathOf(r.line)), r.readBack) << r.line;
  }
  EXPECT_EQ(request("read root"), "\r\n") << "refused writes change nothing";
  const std::string longest = "root\\sys\\alias:{\"value\":\"" + std::string(4095, 'A') + "\"}";
  EXPECT_EQ(request("write " + longest), longest + "\r\n");
  EXPECT_EQ(request("read root\\sys\\alias"), longest);
  // The list requests refuse a node that is not a list.
  EXPECT_EQ(request("dread root\\sys:{\"index\":0,\"chunk\":1}\r\ndswap root\\sys:{\"index\":0,\"index2\":1}"), "\r\n");
}

TEST_P(UnitRemote, ImageUploadWritesTheApplicationImage) {
  std::string image;
  for (int i = 0; i < 5000; ++i) image += static_cast<char>(i * 7);
  std::string hex;
  for (unsigned char c : image) {
    static const char digits[] = "0123456789abcdef";
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  EXPECT_EQ(request("supd 5000"), "2048");
  EXPECT_EQ(request("upd " + hex.substr(0, 4096)), "2048");
  EXPECT_EQ(request("upd " + hex.substr(4096, 4096)), "4096");
  EXPECT_EQ(request("upd " + hex.substr(8192)), "5000");
  const std::string path = unit.unit.home.file("app_run");
  EXPECT_EQ(readFile(path), image);
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0777u);
}

TEST_P(UnitRemote, PasswordTokenRule) {
  request("write root\\sys\\pwd:{\"value\":\"gig night\"}");
  auto token = [&](const std::string& reply, char verdict) {
    std::string found = tokenOf(reply, verdict);
    EXPECT_FALSE(found.empty()) << reply;
    return found;
  };

  // Without a token only browse and read work; every reply carries a new token.
  std::string reply = request("read root\\sys\\_ver\r\nwrite root\\sys\\alias:{\"value\":\"x\"}");
  std::string first = token(reply, 'n');
  EXPECT_EQ(reply.substr(26), kVer);
  reply = request("browse root\\sys\\_ver");
  std::string second = token(reply, 'n');
  EXPECT_NE(second, first);
  EXPECT_EQ(reply.substr(26).rfind("root\\sys\\_ver:{\"desc\":\"Version\"", 0), 0u) << reply;
  EXPECT_EQ(request("supd 5").substr(22), " n\r\n");

  // The hash of the last token opens everything for that request.
  std::string third = token(request("read root\\sys\\alias"), 'n');
  reply = request("token " + Security::generateHash("gig night" + third) +
                  "\r\nwrite root\\sys\\alias:{\"value\":\"ok\"}\r\nsupd 5");
  std::string fourth = token(reply, 'y');
  EXPECT_EQ(reply.substr(26), "root\\sys\\alias:{\"value\":\"ok\"}\r\n2048");
  // The same answer again is stale, and so is the hash of an older token.
  token(request("token " + Security::generateHash("gig night" + third)), 'n');
  token(request("token " + Security::generateHash("gig night" + fourth)), 'n');
  EXPECT_EQ(request(""), "\r\n") << "the empty request gets no token";
}

TEST_P(UnitRemote, PresetSlotWrittenReadBackAndSwapped) {
  std::string data(16384, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
  std::string name = "Clean";
  ASSERT_EQ(request(slotRequest("dwrite", 2, 0, hexOf(name + std::string(128 - name.size(), '\0')))), writeState(2, 1));
  for (int c = 1; c <= 128; ++c) {
    ASSERT_EQ(request(slotRequest("dwrite", 2, c, hexOf(data.substr(static_cast<size_t>(c - 1) * 128, 128)))),
              writeState(2, c == 128 ? -1 : c + 1));
  }
  std::string back;
  for (int c = 1; c <= 128; ++c) {
    const std::string reply = request(slotRequest("dread", 2, c));
    const std::string head = "dread root\\presets:{\"index\":2,\"chunk\":" + std::to_string(c) + ",\"value\":\"";
    ASSERT_EQ(reply.rfind(head, 0), 0u) << reply.substr(0, 80);
    back += reply.substr(head.size(), 256);
  }
  EXPECT_EQ(back, hexOf(data));

  const std::string swap = "dswap root\\presets:{\"index\":2,\"index2\":5}";
  EXPECT_EQ(request(swap), swap);
  EXPECT_EQ(request(slotRequest("dread", 2, 1)), "\r\n") << "slot 2 is empty now";
  EXPECT_NE(request(slotRequest("dread", 5, 1)).find(hexOf(data.substr(0, 128))), std::string::npos);
  // A preset selector is no list: the transfer commands refuse it.
  EXPECT_EQ(request("dswap root\\app\\preset:{\"index\":2,\"index2\":5}"), "\r\n");
}

INSTANTIATE_TEST_SUITE_P(Links, UnitRemote, testing::Values(Link::Tcp, Link::Serial), linkName);

TEST(UnitSerial, RequestsTogetherAndARequestInManyWrites) {
  RunningUnit unit;
  auto client = unit.client(Link::Serial);
  ASSERT_TRUE(client->sendBytes(std::string("read root\\sys\\_ver") + '\0' + "read root\\sys\\_arch" + '\0'));
  std::string first, second;
  ASSERT_TRUE(client->readReply(first));
  ASSERT_TRUE(client->readReply(second));
  EXPECT_EQ(first, kVer);
  EXPECT_EQ(second, kArch);

  const std::string request = std::string("read root\\sys\\_arch") + '\0';
  for (char c : request) {
    ASSERT_TRUE(client->sendBytes(std::string(1, c)));
    std::this_thread::sleep_for(3ms);
  }
  std::string reply;
  ASSERT_TRUE(client->readReply(reply));
  EXPECT_EQ(reply, kArch);
  EXPECT_FALSE(client->readReply(reply, 300ms)) << "one request, one reply";
  unit.expectHealthy();
}
