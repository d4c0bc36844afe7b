// Slot transfers end to end: a preset and a gzip-compressed model written, read back and swapped
// by a client over TCP and over the serial port, through the real transports of this process.
#include <gtest/gtest.h>

#include "tests/support/GzipText.h"
#include "tests/support/HexText.h"

#include <fcntl.h>
#include <zlib.h>

#include "com/Serial.h"
#include "com/Wifi.h"
#include "nodes/NodeList.h"
#include "tests/com/ComClients.h"
#include "tests/nodes/SystemFixture.h"
#include "tests/nodes/TreeHelpers.h"

using namespace std::chrono_literals;

namespace {
std::string nameHex(const std::string& name) {
  return hexOf(name + std::string(NodeList::nameAreaSize - name.size(), '\0'));
}

// The text between `key` and the next `end` in a reply.
std::string field(const std::string& reply, const std::string& key, const std::string& end) {
  size_t at = reply.find(key);
  if (at == std::string::npos) return "";
  at += key.size();
  return reply.substr(at, reply.find(end, at) - at);
}

std::string gunzip(const std::string& data, size_t limit) {
  z_stream z{};
  inflateInit2(&z, 47);
  std::string out(limit, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int result = inflate(&z, Z_FINISH);
  out.resize(result == Z_STREAM_END ? z.total_out : 0);
  inflateEnd(&z);
  return out;
}

class ListTransferLinks : public SystemFixture, public testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    SystemFixture::SetUp();
    Wifi::setHandlerThreadEnabled(false);
    initialize(false);
    Node* root = System::rootNode();
    presets = new NodeList(root, "presets", "Presets", "preset", 16384, 6);
    models = new NodeList(root, "nam_amp", "Amp models", "nam", 65536, 3, 1024, true);

    port = freeTcpPort();
    wifi = std::make_unique<Wifi>(root, root->pathToNode("root\\sys\\_name"), port);
    master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    grantpt(master);
    unlockpt(master);
    slave = ptsname(master);
    serial = std::make_unique<Serial>(root, slave.c_str(), 0, 0);
    wifi->initialize();
    serial->initialize();
    pump(2);
    clock.set(clock.get() + Serial::reopenDelayUs + 1);
    pump();
    ASSERT_TRUE(serial->isOpen());
    if (GetParam()) {
      client = std::make_unique<TcpClient>(port, 2s);
    } else {
      client = std::make_unique<FramedClient>(master);
      master = -1;
    }
    ASSERT_TRUE(client->valid());
  }
  void TearDown() override {
    client.reset();
    serial.reset();
    wifi.reset();
    if (master >= 0) close(master);
    Wifi::setHandlerThreadEnabled(true);
    SystemFixture::TearDown();
  }
  void pump(int passes = 1) {
    for (int i = 0; i < passes; ++i) {
      wifi->tasks();
      serial->tasks();
    }
  }
  std::string request(const std::string& text) {
    if (!client->sendRequest(text)) return "<not sent>";
    std::string reply;
    for (int i = 0; i < 500; ++i) {
      pump();
      if (client->readReply(reply, 1ms)) return reply;
    }
    return "<no reply>";
  }
  std::string dwrite(const char* list, int index, int chunk, const std::string& hex) {
    return request(std::string("dwrite root\\") + list + ":{\"index\":" + std::to_string(index) +
                   ",\"chunk\":" + std::to_string(chunk) + ",\"value\":\"" + hex + "\"}");
  }
  std::string dread(const char* list, int index, int chunk) {
    return request(std::string("dread root\\") + list + ":{\"index\":" + std::to_string(index) +
                   ",\"chunk\":" + std::to_string(chunk) + "}");
  }
  static std::string state(const char* list, int index, int chunk) {
    return std::string("dwrite root\\") + list + ":{\"index\":" + std::to_string(index) + ",\"chunk\":" +
           std::to_string(chunk) + "}";
  }

  FakeClock clock{1000000};
  NodeList* presets = nullptr;
  NodeList* models = nullptr;
  int port = 0;
  int master = -1;
  std::string slave;
  std::unique_ptr<Wifi> wifi;
  std::unique_ptr<Serial> serial;
  std::unique_ptr<FramedClient> client;
};
}  // namespace

TEST_P(ListTransferLinks, PresetWrittenReadBackAndSwapped) {
  std::string data;
  for (int i = 0; i < 16384; ++i) data += static_cast<char>((i * 7 + i / 256) & 0xFF);
  ASSERT_EQ(dwrite("presets", 2, 0, nameHex("Clean")), state("presets", 2, 1));
  for (int c = 1; c <= 128; ++c)
    ASSERT_EQ(dwrite("presets", 2, c, hexOf(data.substr(static_cast<size_t>(c - 1) * 128, 128))),
              state("presets", 2, c == 128 ? -1 : c + 1));
  EXPECT_EQ(presets->nameAt(2), "Clean");

  std::string back;
  for (int c = 1; c <= 128; ++c) {
    std::string reply = dread("presets", 2, c);
    ASSERT_EQ(reply.rfind("dread root\\presets:{\"index\":2,\"chunk\":" + std::to_string(c) + ",\"value\":\"", 0), 0u)
        << reply.substr(0, 80);
    back += bytesOf(field(reply, ",\"value\":\"", "\""));
  }
  EXPECT_EQ(back, data);

  const std::string swap = "dswap root\\presets:{\"index\":2,\"index2\":5}";
  EXPECT_EQ(request(swap), swap);
  EXPECT_EQ(presets->nameAt(5), "Clean");
  EXPECT_EQ(bytesOf(field(dread("presets", 5, 128), ",\"value\":\"", "\"")), data.substr(127 * 128));
  EXPECT_EQ(dread("presets", 2, 1), "\r\n");
}

TEST_P(ListTransferLinks, CompressedModelWrittenAndReadBack) {
  std::string model = "{\"version\": \"0.5.4\", \"architecture\": \"WaveNet\", \"weights\": [";
  for (int i = 0; i < 4000; ++i) model += std::to_string((i * 7919) % 1000 / 1000.0) + ", ";
  model += "0.0]}";
  ASSERT_LT(model.size(), 65536u);
  const std::string image = hexOf(gzipText(model)) + "gz";
  const size_t chunkHex = 2048;
  ASSERT_EQ(dwrite("nam_amp", 1, 0, nameHex("Tweed")), state("nam_amp", 1, 1));
  int chunks = static_cast<int>((image.size() + chunkHex - 1) / chunkHex);
  for (int c = 1; c <= chunks; ++c) {
    std::string piece = image.substr(static_cast<size_t>(c - 1) * chunkHex, chunkHex);
    piece.resize(chunkHex, '0');
    ASSERT_EQ(dwrite("nam_amp", 1, c, piece), state("nam_amp", 1, c == chunks ? -1 : c + 1)) << c;
  }
  EXPECT_EQ(models->nameAt(1), "Tweed");
  EXPECT_EQ(models->textAt(1), model);

  // Chunk 1 compresses the slot and tells the size of the image; the client reads what it needs.
  std::string first = dread("nam_amp", 1, 1);
  int size = std::stoi(field(first, ",\"size\":", ","));
  ASSERT_GT(size, 0) << first.substr(0, 80);
  std::string compressed = bytesOf(field(first, ",\"value\":\"", "\""));
  for (int c = 2; c <= (size + 1023) / 1024; ++c) compressed += bytesOf(field(dread("nam_amp", 1, c), ",\"value\":\"", "\""));
  compressed.resize(static_cast<size_t>(size));
  std::string slot = gunzip(compressed, 65536);
  ASSERT_EQ(slot.size(), 65536u);
  EXPECT_EQ(slot, model + std::string(65536 - model.size(), '\0'));
}

INSTANTIATE_TEST_SUITE_P(Links, ListTransferLinks, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Tcp" : "Serial"; });
