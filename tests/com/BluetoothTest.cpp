// The Bluetooth glue without a bus: how written bytes become requests and how a reply is cut into
// notifications.
#include <gtest/gtest.h>

#include <numeric>

#include "com/Bluetooth.h"

namespace {
struct Write {
  std::string device;
  std::string bytes;
};

// Hands one write to the glue as the given central would make it; the device string is what keeps
// each central's half-written request apart from the others'.
void write(const Write& w) {
  on_local_char_write(w.device, reinterpret_cast<const uint8_t*>(w.bytes.data()), w.bytes.size());
}

// Drains the queue until ble_get_rx gives an empty string, so an empty request could not be told
// from an empty queue.
std::vector<std::string> queued() {
  std::vector<std::string> requests;
  for (std::string request = ble_get_rx(); !request.empty(); request = ble_get_rx()) requests.push_back(request);
  return requests;
}

// Adds the NUL that ends a request; z("") is a lone NUL.
std::string z(const std::string& text) { return text + std::string(1, '\0'); }

// The text of the n-th request of a flood (appended, not "r" + ...: GCC 12 warns falsely there).
std::string nth(size_t n) {
  std::string text = "r";
  text += std::to_string(n);
  return text;
}

class BluetoothRequests : public ::testing::Test {
 protected:
  // ble_stop clears queued and half-assembled requests, so no test sees another's leftovers.
  void TearDown() override { ble_stop(); }
};
}  // namespace

TEST_F(BluetoothRequests, WritesAreAssembledIntoRequestsAtEachNul) {
  const std::string longest(BLE_REQUEST_MAX, 'x');
  const struct {
    const char* name;
    std::vector<Write> writes;
    std::vector<std::string> requests;
  } cases[] = {
      {"two requests in one write", {{"", z("browse root") + z("read root")}}, {"browse root", "read root"}},
      {"one request in three writes", {{"", "read ro"}, {"", "ot\\s"}, {"", z("ys")}}, {"read root\\sys"}},
      {"no NUL yet", {{"", "read root"}}, {}},
      {"a lone NUL is no request", {{"", z("")}, {"", z("read root")}}, {"read root"}},
      {"the longest request", {{"", z(longest)}}, {longest}},
      {"an overlong request is dropped whole, the next one kept",
       {{"", longest}, {"", "yy"}, {"", z("tail") + z("read root")}},
       {"read root"}},
      {"two centrals writing by turns",
       {{"/dev_a", "read ro"}, {"/dev_b", "browse ro"}, {"/dev_a", z("ot")}, {"/dev_b", z("ot")}},
       {"read root", "browse root"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const Write& w : c.writes) write(w);
    EXPECT_EQ(queued(), c.requests);
    // Resetting after each case keeps its unfinished bytes, as in "no NUL yet", from prefixing the
    // next case's first request.
    ble_stop();
  }
}

TEST_F(BluetoothRequests, WaitingRequestsAreBounded) {
  std::string flood;
  for (size_t i = 0; i < BLE_QUEUE_CAPACITY + 100; ++i) flood += z(nth(i));
  write({"", flood});
  std::vector<std::string> requests = queued();
  // Any count from 32 below the capacity up to it passes, so the test does not fix exactly where
  // dropping starts.
  ASSERT_GE(requests.size(), BLE_QUEUE_CAPACITY - 32);
  ASSERT_LE(requests.size(), BLE_QUEUE_CAPACITY);
  // The oldest are kept, in order.
  for (size_t i = 0; i < requests.size(); ++i) EXPECT_EQ(requests[i], nth(i));
}

// The reply plus its NUL is cut into pieces of MTU minus eight: 300 bytes at MTU 128 make 301,
// sent as 120, 120 and 61, and 120 bytes leave the NUL alone in a second piece.
TEST(BluetoothReply, IsCutIntoNotificationsOfMtuMinusEightBytes) {
  const struct {
    size_t length;
    int mtu;
    std::vector<size_t> sizes;
  } cases[] = {
      {300, 128, {120, 120, 61}},
      {500, 247, {239, 239, 23}},
      {119, 128, {120}},
      {120, 128, {120, 1}},
      {0, 128, {1}},
      // A small MTU is honoured: a notification never exceeds what the link carries.
      {30, 23, {15, 15, 1}},
      {30, 5, {15, 15, 1}},
      {1000, 9999, {509, 492}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.length << " bytes, MTU " << c.mtu);
    std::string reply;
    for (size_t i = 0; i < c.length; ++i) reply += static_cast<char>('a' + i % 26);
    std::vector<std::string> chunks = ble_reply_chunks(reply, c.mtu);
    std::vector<size_t> sizes;
    for (const auto& chunk : chunks) sizes.push_back(chunk.size());
    EXPECT_EQ(sizes, c.sizes);
    // The joined pieces must equal the reply with its NUL at the end, so no bytes are lost,
    // doubled or reordered.
    EXPECT_EQ(std::accumulate(chunks.begin(), chunks.end(), std::string()), z(reply));
  }
}
