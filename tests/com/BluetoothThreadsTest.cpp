// The Bluetooth LE transport against a mocked BlueZ on a private bus: registration, requests
// written to RX and answered on TX, advertising around connections, refusals, BlueZ or the whole
// bus leaving and coming back, no bus at all, several centrals, floods, and the process's stop. The test thread plays the communication thread; the
// client connection plays BlueZ's side of the GATT exchange.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <ctime>
#include <functional>
#include <thread>
#include <unistd.h>

#include "com/Bluetooth.h"
#include "nodes/NodeItem.h"
#include "nodes/System.h"
#include "porting/Clock.h"
#include "porting/DeviceIdentity.h"
#include "tests/com/BleTestBus.h"
#include "tests/nodes/SystemFixture.h"

using namespace std::chrono_literals;

namespace {
const std::string kHcitool = "sudo hcitool lecup --handle=64 --min=12 --max=12 --latency=0 --timeout=500";

std::atomic<int64_t> clockOffset{0};
int64_t steppedClock() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000000LL + now.tv_nsec / 1000 + clockOffset.load();
}

std::string z(const std::string& text) { return text + std::string(1, '\0'); }

GVariant* writeOptions(int mtu, const std::string& device) {
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  if (mtu > 0) g_variant_builder_add(&options, "{sv}", "mtu", g_variant_new_uint16(static_cast<guint16>(mtu)));
  if (!device.empty()) g_variant_builder_add(&options, "{sv}", "device", g_variant_new_object_path(device.c_str()));
  g_variant_builder_add(&options, "{sv}", "type", g_variant_new_string("request"));
  return g_variant_builder_end(&options);
}

// The replies carried by notifications: split at each NUL; a trailing piece without NUL is left out.
std::vector<std::string> replies(const std::vector<std::string>& notifications) {
  std::string all;
  for (const auto& n : notifications) all += n;
  std::vector<std::string> out;
  for (size_t end = all.find('\0'), start = 0; end != std::string::npos; start = end + 1, end = all.find('\0', start))
    out.push_back(all.substr(start, end - start));
  return out;
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// Standard output into a file while it lives, readable as it grows (the BLE thread's lines
// included) without letting any of them past.
class StdoutFile {
 public:
  StdoutFile() {
    fflush(stdout);
    fd_ = fileno(tmpfile_);
    saved_ = dup(STDOUT_FILENO);
    dup2(fd_, STDOUT_FILENO);
  }
  ~StdoutFile() {
    fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
    fclose(tmpfile_);
  }
  std::string text() {
    fflush(stdout);
    std::string all;
    char buffer[4096];
    for (off_t at = 0;;) {
      const ssize_t n = pread(fd_, buffer, sizeof buffer, at);
      if (n <= 0) break;
      all.append(buffer, static_cast<size_t>(n));
      at += n;
    }
    return all;
  }

 private:
  FILE* tmpfile_ = tmpfile();
  int fd_ = -1;
  int saved_ = -1;
};

class BluetoothThreads : public SystemFixture {
 protected:
  void SetUp() override {
    if (std::string missing = bleBusMissing(); !missing.empty()) GTEST_SKIP() << missing;
    SystemFixture::SetUp();
    initialize(false);
    root = System::rootNode();
    nameNode = root->pathToNode("root\\sys\\_name");
    bus = std::make_unique<BleTestBus>();
    ASSERT_TRUE(bus->valid());
    clockOffset.store(0);
    setTimeSource(steppedClock);
    ready = true;
  }
  void TearDown() override {
    if (!ready) return;
    ble_stop();
    bt.reset();
    other.reset();
    setTimeSource(nullptr);
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    bus.reset();
    SystemFixture::TearDown();
  }

  void start(const std::string& address = "") {
    setenv("DBUS_SYSTEM_BUS_ADDRESS", address.empty() ? bus->address().c_str() : address.c_str(), 1);
    bt = std::make_unique<Bluetooth>(root, nameNode);
    other = std::make_unique<ComInterface>(root);
    bt->initialize();
  }
  void tick() { bt->tasks(); }
  bool pump(const std::function<bool()>& done, std::chrono::milliseconds timeout = 60s) {
    return bus->pump(
        [&] {
          if (done()) return true;
          std::this_thread::sleep_for(5ms);
          return false;
        },
        timeout, [this] { tick(); });
  }
  bool registered() {
    return pump([this] { return !bus->application()->owner.empty() && !bus->advertisement()->owner.empty(); });
  }
  // Registered, the GATT objects read back and TX notifications watched.
  void startServing() {
    ASSERT_TRUE(bus->startBlueZ());
    start();
    ASSERT_TRUE(registered());
    auto application = bus->application();
    owner = application->owner;
    BleGattView view(application->objects);
    rx = view.chars[BLE_UART_RX_UUID].path;
    tx = view.chars[BLE_UART_TX_UUID].path;
    ASSERT_FALSE(rx.empty() || tx.empty());
    bus->watchNotifications(owner, tx);
    GVariant* started = bus->call(owner, tx, "org.bluez.GattCharacteristic1", "StartNotify", nullptr);
    ASSERT_NE(started, nullptr);
    g_variant_unref(started);
  }
  void writeRx(const std::string& bytes, int mtu = 0, const std::string& device = "", const std::string& path = "") {
    std::string error;
    GVariant* reply = bus->call(owner, path.empty() ? rx : path, "org.bluez.GattCharacteristic1", "WriteValue",
                                g_variant_new("(@ay@a{sv})",
                                              g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes.data(), bytes.size(), 1),
                                              writeOptions(mtu, device)),
                                &error);
    ASSERT_NE(reply, nullptr) << error;
    g_variant_unref(reply);
  }
  // Waits for `count` complete replies on TX.
  std::vector<std::string> awaitReplies(size_t count) {
    EXPECT_TRUE(pump([&] { return replies(bus->notifications()).size() >= count; })) << "replies missing";
    return replies(bus->notifications());
  }
  std::string expected(const std::string& request) { return other->processRequest(request); }
  void advanceClock(int64_t us) { clockOffset.fetch_add(us); }
  bool advertising() { return !bus->advertisement()->owner.empty(); }

  bool ready = false;
  Node* root = nullptr;
  Node* nameNode = nullptr;
  std::unique_ptr<BleTestBus> bus;
  std::unique_ptr<Bluetooth> bt;
  std::unique_ptr<ComInterface> other;
  std::string owner, rx, tx;
};
}  // namespace

TEST_F(BluetoothThreads, RegistersTheUartServiceAndAdvertisesTheName) {
  ASSERT_TRUE(bus->startBlueZ());
  GVariant* off = bus->call("org.bluez", "/org/bluez/hci0", "org.freedesktop.DBus.Properties", "Set",
                            g_variant_new("(ssv)", "org.bluez.Adapter1", "Powered", g_variant_new_boolean(FALSE)));
  ASSERT_NE(off, nullptr);
  g_variant_unref(off);
  start();
  ASSERT_TRUE(registered());

  auto application = bus->application();
  BleGattView view(application->objects);
  EXPECT_EQ(view.serviceUuid, BLE_UART_SERVICE_UUID);
  EXPECT_TRUE(view.primary);
  ASSERT_EQ(view.chars.size(), 2u);
  auto rxFlags = view.chars[BLE_UART_RX_UUID].flags;
  auto txFlags = view.chars[BLE_UART_TX_UUID].flags;
  std::sort(rxFlags.begin(), rxFlags.end());
  std::sort(txFlags.begin(), txFlags.end());
  EXPECT_EQ(rxFlags, (std::vector<std::string>{"write", "write-without-response"}));
  EXPECT_EQ(txFlags, (std::vector<std::string>{"notify", "read"}));
  EXPECT_EQ(view.chars[BLE_UART_RX_UUID].service, view.servicePath);
  EXPECT_EQ(view.chars[BLE_UART_TX_UUID].service, view.servicePath);

  auto advertisement = bus->advertisement();
  EXPECT_EQ(advertisement->owner, application->owner);
  auto properties = bleProperties(advertisement->objects);
  EXPECT_EQ(properties["Type"], "'peripheral'");
  EXPECT_EQ(properties["LocalName"], "'Kavro Device'");
  EXPECT_EQ(properties["Discoverable"], "true");
  EXPECT_EQ(properties["MinInterval"], "uint32 100");
  EXPECT_EQ(properties["MaxInterval"], "uint32 200");
  // The unit's published address (the one the service record and the default password use), two
  // added to its last byte.
  uint8_t mac[6];
  ASSERT_TRUE(DeviceIdentity::parse(DeviceIdentity::addressText(), mac));
  mac[5] = static_cast<uint8_t>(mac[5] + 2);
  char manufacturer[128];
  snprintf(manufacturer, sizeof(manufacturer),
           "{uint16 65535: <[byte 0x%02x, 0x%02x, 0x%02x, 0x%02x, 0x%02x, 0x%02x]>}", mac[0], mac[1], mac[2], mac[3],
           mac[4], mac[5]);
  EXPECT_EQ(properties["ManufacturerData"], manufacturer);

  const struct {
    const char* name;
    const char* value;
  } adapter[] = {{"Powered", "true"}, {"Alias", "'Kavro Device'"}, {"Discoverable", "true"}, {"Pairable", "false"}};
  for (const auto& a : adapter) {
    GVariant* value = bus->adapterProperty(a.name);
    ASSERT_NE(value, nullptr) << a.name;
    gchar* text = g_variant_print(value, TRUE);
    EXPECT_STREQ(text, a.value) << a.name;
    g_free(text);
    g_variant_unref(value);
  }
  EXPECT_TRUE(ble_is_started());
  EXPECT_TRUE(ble_is_advertising());
}

TEST_F(BluetoothThreads, LongNameIsCutToNineteenBytesBetweenCharacters) {
  // The third "ü" would take bytes 19 and 20.
  ASSERT_TRUE(static_cast<NodeItem*>(nameNode)->setValue("Kavro Device Müüüüü"));
  ASSERT_TRUE(bus->startBlueZ());
  start();
  ASSERT_TRUE(registered());
  EXPECT_EQ(bleProperties(bus->advertisement()->objects)["LocalName"], "'Kavro Device Müü'");
  GVariant* alias = bus->adapterProperty("Alias");
  ASSERT_NE(alias, nullptr);
  EXPECT_STREQ(g_variant_get_string(alias, nullptr), "Kavro Device Müü");
  g_variant_unref(alias);
}

TEST_F(BluetoothThreads, WritesOnRxAreAnsweredAsNotificationsOnTx) {
  ASSERT_NO_FATAL_FAILURE(startServing());
  EXPECT_TRUE(pump([&] { return contains(runner.commands(), kHcitool); })) << "connection parameters not set";

  for (const std::string& path : {tx, rx}) {
    std::string error;
    GVariant* read = bus->call(owner, path, "org.bluez.GattCharacteristic1", "ReadValue",
                               g_variant_new("(@a{sv})", writeOptions(0, "")), &error);
    EXPECT_EQ(read, nullptr);
    EXPECT_EQ(error, "org.bluez.Error.Rejected");
  }

  // Two requests in one write, then a lone NUL and bytes written to TX, neither answered.
  writeRx(z("read root\\sys\\_ver") + z("read root\\sys\\_arch"), 247);
  writeRx(z(""));
  writeRx(z("read root\\sys\\_name"), 247, "", tx);
  writeRx(z("read root\\sys\\_name"));
  auto got = awaitReplies(3);
  EXPECT_EQ(got, (std::vector<std::string>{expected("read root\\sys\\_ver"), expected("read root\\sys\\_arch"),
                                           expected("read root\\sys\\_name")}));
  for (int i = 0; i < 20; ++i) tick();
  EXPECT_EQ(replies(bus->notifications()).size(), 3u);
}

TEST_F(BluetoothThreads, RequestsAreAssembledPerCentralUpToTheirNul) {
  ASSERT_NO_FATAL_FAILURE(startServing());
  const std::string a = "/org/bluez/hci0/dev_11_22_33_44_55_66";
  const std::string b = "/org/bluez/hci0/dev_66_55_44_33_22_11";
  writeRx("read root\\s", 0, a);
  writeRx("read root\\sys\\_a", 0, b);
  writeRx("ys\\_v", 0, a);
  // Requests are queued before a write is answered: nothing complete, nothing to run.
  pump([] { return false; }, 200ms);
  EXPECT_TRUE(bus->notifications().empty());
  writeRx(z("rch"), 0, b);
  writeRx(z("er"), 0, a);
  EXPECT_EQ(awaitReplies(2), (std::vector<std::string>{expected("read root\\sys\\_arch"), expected("read root\\sys\\_ver")}));

  // What a central left half-written when it went does not prefix the next central's request.
  GVariant* device = bus->mock("AddDevice", g_variant_new("(sss)", "hci0", "11:22:33:44:55:66", "phone"));
  ASSERT_NE(device, nullptr);
  g_variant_unref(device);
  g_variant_unref(bus->mock("ConnectDevice", g_variant_new("(ss)", "hci0", "11:22:33:44:55:66")));
  ASSERT_TRUE(pump([&] { return !advertising(); }));
  writeRx("write root\\sys\\_na", 0, a);
  g_variant_unref(bus->mock("DisconnectDevice", g_variant_new("(ss)", "hci0", "11:22:33:44:55:66")));
  ASSERT_TRUE(pump([&] { return advertising(); }));
  writeRx(z("read root\\sys\\_ver"), 0, a);
  EXPECT_EQ(awaitReplies(3).back(), expected("read root\\sys\\_ver"));
}

TEST_F(BluetoothThreads, LongRepliesAreCutAtTheReportedMtu) {
  ASSERT_NO_FATAL_FAILURE(startServing());
  const std::string reply = expected("browse root");
  ASSERT_GT(reply.size(), 600u) << "several notifications even at the largest MTU";
  // MTU as written (0: none reported) and the notification size it gives.
  const struct {
    int mtu;
    size_t chunk;
  } cases[] = {{0, 120}, {247, 239}, {23, 15}, {517, 509}, {100, 92}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "MTU " << c.mtu);
    bus->notifications().clear();
    writeRx(z("browse root"), c.mtu);
    ASSERT_EQ(awaitReplies(1).size(), 1u);
    const auto& notes = bus->notifications();
    for (size_t i = 0; i + 1 < notes.size(); ++i) ASSERT_EQ(notes[i].size(), c.chunk) << "notification " << i;
    EXPECT_LE(notes.back().size(), c.chunk);
    EXPECT_EQ(replies(notes).front(), reply);
  }
}

// Long replies at the smallest MTU are thousands of notifications. A call that comes while they go
// out (a second central subscribing, the next write) is answered between them, not after the last.
TEST_F(BluetoothThreads, ACallIsAnsweredBetweenTheNotificationsOfLongReplies) {
  ASSERT_NO_FATAL_FAILURE(startServing());
  writeRx(z(""), 23);
  std::string reply;
  while (reply.size() < 10000) reply += expected("browse root");
  const size_t perReply = ble_reply_chunks(reply, 23).size();
  // All queued before the call is made: sent in one go, every notification would be out before
  // its answer.
  constexpr size_t kReplies = 6;
  for (size_t i = 0; i < kReplies; ++i) ble_set_tx(reply);
  // Shared with the callback, which a failed test's bus may still call while it closes.
  struct Answer {
    bool came = false;
    std::string error;
    size_t notesBefore = 0;
  };
  auto answer = std::make_shared<Answer>();
  std::vector<std::string>* notes = &bus->notifications();
  bus->callAsync(owner, tx, "org.bluez.GattCharacteristic1", "ReadValue", g_variant_new("(@a{sv})", writeOptions(0, "")),
                 [answer, notes](GVariant*, const std::string& error) {
                   *answer = {true, error, notes->size()};
                 });
  const auto got = awaitReplies(kReplies);
  ASSERT_TRUE(answer->came);
  EXPECT_EQ(answer->error, "org.bluez.Error.Rejected");
  // Before the last reply has begun, with room for a test thread slow to make the call.
  EXPECT_LT(answer->notesBefore, (kReplies - 1) * perReply) << "of " << kReplies * perReply;
  ASSERT_EQ(got.size(), kReplies);
  for (const std::string& r : got) ASSERT_EQ(r, reply);
}

TEST_F(BluetoothThreads, ARequestOfManyLinesIsAnsweredWholeAcrossItsTurns) {
  ASSERT_NO_FATAL_FAILURE(startServing());
  // Long enough to outlast a client's turn, so its lines run over several passes.
  std::string request = "browse root\\sys";
  for (int i = 0; i < 150; ++i) request += "\r\nbrowse root\\sys";
  writeRx(z(request) + z("read root\\sys\\_ver"), 517);
  const auto got = awaitReplies(2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], expected(request));
  EXPECT_EQ(got[1], expected("read root\\sys\\_ver"));
}

TEST_F(BluetoothThreads, ConnectedCentralStopsAdvertisingUntilTheSupervisorRestartsIt) {
  ASSERT_NO_FATAL_FAILURE(startServing());
  GVariant* device = bus->mock("AddDevice", g_variant_new("(sss)", "hci0", "11:22:33:44:55:66", "phone"));
  ASSERT_NE(device, nullptr);
  g_variant_unref(device);
  auto connect = [&](bool on) {
    g_variant_unref(bus->mock(on ? "ConnectDevice" : "DisconnectDevice", g_variant_new("(ss)", "hci0", "11:22:33:44:55:66")));
  };

  connect(true);
  ASSERT_TRUE(pump([&] { return !advertising() && !ble_is_advertising(); }));
  connect(false);
  ASSERT_TRUE(pump([&] { return advertising() && ble_is_advertising(); }));

  // Silent connected central: advertising is back 5 s after the connect.
  connect(true);
  ASSERT_TRUE(pump([&] { return !advertising(); }));
  advanceClock(4000000);
  for (int i = 0; i < 5; ++i) tick();
  // A write 4 s after the connect: the 5 s count from it.
  writeRx(z("read root\\sys\\_ver"));
  advanceClock(2000000);
  for (int i = 0; i < 5; ++i) tick();
  EXPECT_FALSE(ble_is_advertising());
  EXPECT_TRUE(pump([&] { return !advertising(); }, 300ms));
  advanceClock(3100000);
  ASSERT_TRUE(pump([&] { return advertising() && ble_is_advertising(); }));
  unsigned registrations = 0;
  bus->advertisement(&registrations);
  EXPECT_EQ(registrations, 3u);
}

TEST_F(BluetoothThreads, RefusedRegistrationsLeaveItRunningAndAdvertisingIsRetried) {
  ASSERT_TRUE(bus->startBlueZ());
  for (const char* what : {"application", "advertisement"})
    g_variant_unref(bus->mock("Refuse", g_variant_new("(ssb)", "hci0", what, TRUE)));
  start();
  ASSERT_TRUE(pump([&] {
    auto calls = bus->managerCalls();
    return contains(calls, "RegisterApplication") && contains(calls, "RegisterAdvertisement") && !ble_is_advertising();
  }));
  EXPECT_TRUE(bus->application()->owner.empty());
  ble_set_tx("nobody listens");
  for (int i = 0; i < 5; ++i) tick();
  EXPECT_FALSE(advertising());

  g_variant_unref(bus->mock("Refuse", g_variant_new("(ssb)", "hci0", "advertisement", FALSE)));
  advanceClock(5100000);
  EXPECT_TRUE(pump([&] { return advertising() && ble_is_advertising(); }));
}

TEST_F(BluetoothThreads, BlueZLeavingAndComingBackIsFollowed) {
  ASSERT_NO_FATAL_FAILURE(startServing());
  bus->stopBlueZ();
  ASSERT_TRUE(pump([&] { return !ble_is_advertising(); }));
  advanceClock(5100000);
  ble_set_tx("nobody listens");
  for (int i = 0; i < 5; ++i) tick();
  EXPECT_TRUE(ble_is_started());

  ASSERT_TRUE(bus->startBlueZ());
  ASSERT_TRUE(registered());
  EXPECT_EQ(bus->application()->owner, owner);
  GVariant* started = bus->call(owner, tx, "org.bluez.GattCharacteristic1", "StartNotify", nullptr);
  ASSERT_NE(started, nullptr);
  g_variant_unref(started);
  writeRx(z("read root\\sys\\_ver"));
  EXPECT_EQ(awaitReplies(1).front(), expected("read root\\sys\\_ver"));
}

TEST_F(BluetoothThreads, WithoutBlueZItLogsOnceAndPicksBlueZUpWhenItComes) {
  testing::internal::CaptureStdout();
  start();
  ASSERT_TRUE(pump([] { return ble_is_started(); }));
  for (int i = 0; i < 3; ++i) {
    advanceClock(5100000);
    tick();
  }
  ASSERT_TRUE(bus->startBlueZ());
  bool up = registered();
  ble_set_tx("late");
  ble_stop();
  fflush(stdout);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(up);
  EXPECT_NE(out.find("W (BLE): No default_adapter found"), std::string::npos) << out;
  size_t first = out.find("ERROR (Ble Supervisor): Error in adapter or advertisment");
  EXPECT_NE(first, std::string::npos) << out;
  EXPECT_EQ(out.find("ERROR (Ble Supervisor): Error in adapter", first + 1), std::string::npos) << "logged once per absence";
}

TEST_F(BluetoothThreads, WithoutSystemBusBluetoothStaysOff) {
  testing::internal::CaptureStdout();
  start("unix:path=" + bus->address().substr(10) + ".none");
  ble_stop();  // returns once the thread has ended by itself
  tick();
  ble_set_tx("nobody listens");
  EXPECT_FALSE(ble_is_started());
  fflush(stdout);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("W (BLE): Bluetooth off: no system bus"), std::string::npos) << out;
}

// The process's stop ends Bluetooth: the registrations are withdrawn and the loop ends, told with
// the signal. Bluetooth takes no signal for itself, so a Ctrl-C reaches the whole unit.
TEST_F(BluetoothThreads, TheProcessStopWithdrawsTheRegistrationsAndEndsTheLoop) {
  struct sigaction before {};
  ASSERT_EQ(sigaction(SIGINT, nullptr, &before), 0);
  ASSERT_NO_FATAL_FAILURE(startServing());
  struct sigaction after {};
  ASSERT_EQ(sigaction(SIGINT, nullptr, &after), 0);
  EXPECT_EQ(after.sa_handler, before.sa_handler) << "Bluetooth installed a SIGINT handler";

  testing::internal::CaptureStdout();
  const bool ended = ble_end(SIGINT, 60s);
  bool withdrawn = pump([&] { return bus->application()->owner.empty() && !advertising(); });
  ble_set_tx("after the end");
  tick();
  ble_start("again");
  fflush(stdout);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(ended);
  EXPECT_FALSE(ble_is_started());
  EXPECT_TRUE(withdrawn);
  auto calls = bus->managerCalls();
  EXPECT_TRUE(contains(calls, "UnregisterApplication") && contains(calls, "UnregisterAdvertisement"));
  EXPECT_NE(out.find("ERROR (BLE): received SIGINT"), std::string::npos) << out;
  EXPECT_NE(out.find("ERROR (BLE): Terminated"), std::string::npos) << out;
  EXPECT_NE(out.find("ERROR (BLE): Already initialized"), std::string::npos) << out;
  // Ended already: nothing to wait for.
  EXPECT_TRUE(ble_end(SIGTERM, 0ms));
}

// The system bus going away in the middle of replies and coming back at the same address: one line
// for the loss (however many notifications were under way), and the advertisement and the
// application are registered again on the new bus, serving as before.
TEST_F(BluetoothThreads, TheSystemBusComingBackBringsBluetoothBack) {
  ASSERT_NO_FATAL_FAILURE(startServing());
  std::string out;
  const auto count = [&out](const std::string& text) {
    int n = 0;
    for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++n;
    return n;
  };
  {
    StdoutFile log;
    for (int i = 0; i < 1000; ++i) ble_set_tx("a reply under way when the bus goes");
    ASSERT_TRUE(bus->restart());
    // The loss as the unit tells it: while the mock starts again on the new bus, the unit may
    // already be back on it and advertising, so advertising being off is a moment it can miss.
    const bool lost = pump([&] {
      out = log.text();
      return count("W (BLE): system bus lost") >= 1;
    });
    // The mock holds the registration a moment before its answer reaches the unit.
    const bool back = registered() && pump([&] {
                        out = log.text();
                        return count("I (BLE): GATT application registered") >= 1;
                      });
    out = log.text();
    ASSERT_TRUE(lost);
    ASSERT_TRUE(back) << out;
  }
  EXPECT_TRUE(ble_is_started());
  EXPECT_EQ(count("W (BLE): system bus lost"), 1) << out;
  // At once, then at most once a second with a count while replies fail: a few lines at any speed.
  EXPECT_LE(count("notification not sent"), 5) << out;
  EXPECT_EQ(count("I (BLE): adapter /org/bluez/hci0"), 1) << out;
  EXPECT_EQ(count("I (BLE): GATT application registered"), 1) << out;

  auto application = bus->application();
  owner = application->owner;
  bus->notifications().clear();
  bus->watchNotifications(owner, tx);
  GVariant* started = bus->call(owner, tx, "org.bluez.GattCharacteristic1", "StartNotify", nullptr);
  ASSERT_NE(started, nullptr);
  g_variant_unref(started);
  writeRx(z("read root\\sys\\_ver"));
  EXPECT_EQ(awaitReplies(1).front(), expected("read root\\sys\\_ver"));
}

// Each notification goes to every subscribed central, so it fits the smallest MTU among them; a
// central alone keeps its own size, also after the other one has left.
TEST_F(BluetoothThreads, NotificationsFitTheSmallestCentral) {
  ASSERT_NO_FATAL_FAILURE(startServing());
  const std::string a = "/org/bluez/hci0/dev_11_22_33_44_55_66", b = "/org/bluez/hci0/dev_66_55_44_33_22_11";
  // B first: the unit has seen it connect once it stops advertising.
  for (const char* address : {"66:55:44:33:22:11", "11:22:33:44:55:66"}) {
    g_variant_unref(bus->mock("AddDevice", g_variant_new("(sss)", "hci0", address, "phone")));
    g_variant_unref(bus->mock("ConnectDevice", g_variant_new("(ss)", "hci0", address)));
    ASSERT_TRUE(pump([] { return !ble_is_advertising(); }));
  }
  const std::string reply = expected("browse root");
  ASSERT_GT(reply.size(), 600u) << "several notifications even at the largest MTU";
  const struct {
    const char* name;
    std::function<void()> steps;
    int chunk;
  } cases[] = {
      {"B connected and silent: the default MTU is assumed for it",
       [&] { writeRx(z("browse root"), 517, a); }, BLE_MTU_DEFAULT - 8},
      {"B asked with 23, then A wrote one byte with 517",
       [&] {
         writeRx(z("browse root"), 23, b);
         writeRx(z(""), 517, a);
       },
       15},
      {"B has left: A alone keeps its own size",
       [&] {
         g_variant_unref(bus->mock("DisconnectDevice", g_variant_new("(ss)", "hci0", "66:55:44:33:22:11")));
         ASSERT_TRUE(pump([&] { return advertising(); }));
         writeRx(z("browse root"), 517, a);
       },
       509},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bus->notifications().clear();
    c.steps();
    ASSERT_EQ(awaitReplies(1).size(), 1u);
    const auto& notes = bus->notifications();
    for (size_t i = 0; i + 1 < notes.size(); ++i) ASSERT_EQ(notes[i].size(), size_t(c.chunk)) << "notification " << i;
    EXPECT_LE(notes.back().size(), size_t(c.chunk));
    EXPECT_EQ(replies(notes).front(), reply);
  }
}

// A write of 3000 requests overflows the waiting requests: the drops are told in a first line and,
// a second later, one line with their count; none of them runs, every kept one does.
TEST_F(BluetoothThreads, AFloodOfRequestsIsToldInAFewLines) {
  ASSERT_NO_FATAL_FAILURE(startServing());
  std::string flood;
  for (int i = 0; i < 3000; ++i) flood += z("read root\\sys\\_ver");
  StdoutFile log;
  writeRx(flood);
  advanceClock(1100000);
  const std::string told = "W (BLE): request dropped, 1024 requests waiting";
  // The held-back count is told by the BLE thread's next pass of its one-second housekeeping. No
  // communication pass runs meanwhile: every request kept is still waiting afterwards.
  std::string out;
  const bool counted = bus->pump(
      [&] {
        out = log.text();
        return out.find(" times)") != std::string::npos;
      },
      60s);
  ASSERT_TRUE(counted) << out;
  int lines = 0;
  unsigned dropped = 0;
  for (size_t at = out.find(told); at != std::string::npos; at = out.find(told, at + 1)) {
    ++lines;
    unsigned times = 1;
    sscanf(out.c_str() + at + told.size(), " (%u times)", &times);
    dropped += times;
  }
  EXPECT_EQ(lines, 2) << out;
  size_t kept = 0;
  for (std::string request = ble_get_rx(); !request.empty(); request = ble_get_rx()) ++kept;
  EXPECT_EQ(kept + dropped, 3000u) << out;
  EXPECT_LE(kept, BLE_QUEUE_CAPACITY);
}
