#include "com/Bluetooth.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <sys/eventfd.h>
#include <unistd.h>

#include <concurrentqueue/concurrentqueue.h>
#include <gio/gio.h>
#include <glib-unix.h>

#include "com/BleAdapter.h"
#include "com/BleAdvertisement.h"
#include "com/BleApplication.h"
#include "com/BleCentralMtus.h"
#include "com/BleDbus.h"
#include "com/BleRepeatedLine.h"
#include "nodes/Node.h"
#include "porting/Clock.h"
#include "porting/CommandRunner.h"
#include "porting/DeviceIdentity.h"
#include "porting/LogText.h"
#include "porting/Task.h"

namespace {
constexpr const char* TAG = "BLE";
constexpr const char* kApplicationPath = "/com/pedalyard/gatt";
constexpr const char* kAdvertisementPath = "/com/pedalyard/advertisement0";
constexpr int64_t kSupervisorUs = 5000000;
// Centrals whose partial requests are kept apart; BlueZ connects far fewer.
constexpr size_t kMaxCentrals = BleCentralMtus::kMaxCentrals;
// How often the BLE thread tells held-back counts and, while the system bus is gone, tries it again.
constexpr guint kHousekeepingMs = 1000;
// Notifications sent per pass of the BLE thread's loop. A whole-tree browse at the smallest MTU is
// thousands of them, and the loop serves nothing else while it sends: BlueZ's calls (a second
// central's StartNotify, the next write), the adapter's signals and the bus's loss would wait for
// every queued reply to have gone out - seconds on a busy board.
constexpr size_t kNotificationsPerPass = 32;

// A request being collected from one central.
struct ReceivePacket {
  std::string text;
  // The request outgrew BLE_REQUEST_MAX: its bytes are dropped up to its NUL.
  bool discarding = false;
};

// Shared by the two threads.
char ble_device_name[20];
std::atomic<int> ble_mtu{BLE_MTU_DEFAULT};
std::atomic<int64_t> supervisor_time{0};
std::atomic<bool> ble_initialized{false};
std::atomic<bool> ble_started{false};
std::atomic<bool> ble_advertisment{false};
moodycamel::ConcurrentQueue<std::string> rxQueue(BLE_QUEUE_CAPACITY);
moodycamel::ConcurrentQueue<std::string> txQueue(BLE_QUEUE_CAPACITY);
std::atomic<bool> adapterPresent{false};
std::atomic<bool> advertisementExists{false};
std::atomic<bool> applicationExists{false};
// Requests from the communication thread to the BLE thread, with the eventfd that wakes it.
std::atomic<bool> advertiseRequest{false};
std::atomic<bool> stopRequest{false};
// The signal that ends the process (0: none, an end asked for by a test), for the log.
std::atomic<int> stopSignal{0};
int wakeFd = -1;
std::once_flag wakeOnce;

// Lets ble_stop wait for the thread.
std::mutex threadMutex;
std::condition_variable threadEnded;
bool threadRunning = false;

// Communication thread only.
bool supervisorErrorLogged = false;
BleRepeatedLine replyDropped(BLE_LOG_WARN, TAG);

// BLE thread only (and the thread calling on_local_char_write in tests, while none runs).
BleRepeatedLine requestDropped(BLE_LOG_WARN, TAG);
BleRepeatedLine requestTooLong(BLE_LOG_WARN, TAG);
BleRepeatedLine tooManyCentrals(BLE_LOG_WARN, TAG, "writes of further centrals dropped: too many centrals");
BleRepeatedLine notificationFailed(BLE_LOG_WARN, TAG, "notification not sent: another cause");

// BLE thread only.
GMainLoop* loop = nullptr;
// Cancels the answers still due to the objects of one connection to the bus; a new one per connection.
GCancellable* cancellable = nullptr;
// The system bus; null while it is gone (and a new connection is being tried).
GDBusConnection* bus = nullptr;
gulong busClosedHandler = 0;
bool reconnecting = false;
bool shuttingDown = false;
BleCentralMtus centralMtus;
BleAdapter* default_adapter = nullptr;
BleAdvertisement* advertisement = nullptr;
BleApplication* app = nullptr;
// ble_device_name made valid UTF-8: anything else cannot travel in a D-Bus string.
std::string advertisedName;
std::map<std::string, ReceivePacket> ble_receive_packet;
// The notifications of the reply being sent, across passes, and how many of them have gone.
std::vector<std::string> replyChunks;
size_t replyChunksSent = 0;

void wake() {
  if (wakeFd < 0) return;
  uint64_t one = 1;
  // A full counter still wakes the loop; nothing to do about a failed write.
  ssize_t written = write(wakeFd, &one, sizeof(one));
  (void)written;
}

void drop_reply_in_progress() {
  replyChunks.clear();
  replyChunksSent = 0;
}

// Sends the waiting replies' notifications, at most kNotificationsPerPass of them; while more are
// left, the loop is woken again and the next pass goes on after whatever else came meanwhile.
// A reply dropped whole counts as one notification.
void send_replies() {
  for (size_t budget = kNotificationsPerPass; budget > 0; --budget) {
    if (replyChunksSent == replyChunks.size()) {
      drop_reply_in_progress();
      std::string reply;
      if (!txQueue.try_dequeue(reply)) return;
      if (app == nullptr) continue;
      // Every subscribed central gets each notification: it has to fit the smallest of them.
      replyChunks = ble_reply_chunks(reply, centralMtus.smallest());
    }
    const std::string& chunk = replyChunks[replyChunksSent];
    std::string error;
    if (app == nullptr ||
        !app->notify(BLE_UART_TX_UUID, reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size(), &error)) {
      if (error.empty())
        ble_log(BLE_LOG_DEBUG, TAG, "reply dropped: no central subscribed");
      else
        notificationFailed.occurred("notification not sent: " + error);
      drop_reply_in_progress();
      continue;
    }
    ++replyChunksSent;
  }
  wake();
}

const char* signal_name(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGHUP:
      return "SIGHUP";
    case SIGTERM:
      return "SIGTERM";
    default:
      return "a signal";
  }
}

// The application, the advertisement and the adapter object go (their calls already cancelled).
void deleteObjects() {
  // What is left of a reply was for the centrals of this application.
  drop_reply_in_progress();
  delete app;
  app = nullptr;
  delete advertisement;
  advertisement = nullptr;
  delete default_adapter;
  default_adapter = nullptr;
}

// Everything registered is withdrawn and the main loop ends: the process is stopping.
void ble_shutdown() {
  shuttingDown = true;
  applicationExists.store(false);
  advertisementExists.store(false);
  adapterPresent.store(false);
  if (app != nullptr) app->unregister();
  if (advertisement != nullptr) {
    advertisement->stop();
    supervisor_time.store(esp_timer_get_time());
    ble_advertisment.store(false);
  }
  // The calls above have left; their answers, and those to earlier calls, now find nothing to
  // call back into.
  if (cancellable != nullptr) g_cancellable_cancel(cancellable);
  deleteObjects();
  if (loop != nullptr) g_main_loop_quit(loop);
}

gboolean on_wake(gint fd, GIOCondition, gpointer) {
  uint64_t count = 0;
  ssize_t got = read(fd, &count, sizeof(count));
  (void)got;
  if (stopRequest.exchange(false)) {
    if (const int signal = stopSignal.load(); signal != 0) ble_log(BLE_LOG_ERROR, TAG, "received %s", signal_name(signal));
    ble_shutdown();
    return G_SOURCE_CONTINUE;
  }
  if (advertiseRequest.exchange(false) && advertisement != nullptr && default_adapter != nullptr)
    advertisement->start(default_adapter->path());
  send_replies();
  return G_SOURCE_CONTINUE;
}

void adapter_found() {
  const std::string& path = default_adapter->path();
  adapterPresent.store(true);
  if (!default_adapter->powered()) default_adapter->powerOn();
  default_adapter->setAlias(advertisedName);
  default_adapter->discoverableOn();
  default_adapter->pairableOff();
  advertisement->start(path);
  ble_advertisment.store(true);
  app->registerWith(path);
}

void adapter_lost() {
  adapterPresent.store(false);
  advertisement->forget();
  ble_advertisment.store(false);
  app->forget();
  ble_receive_packet.clear();
  centralMtus.clear();
}

void remote_central_changed(const std::string& device, const std::string& address, bool connected) {
  ble_log(BLE_LOG_DEBUG, TAG, "remote central %s is %s", address.empty() ? device.c_str() : address.c_str(),
          connected ? "CONNECTED" : "DISCONNECTED");
  if (connected) {
    centralMtus.connected(device);
    ble_log(BLE_LOG_DEBUG, TAG, "MTU = %d", ble_mtu.load());
    advertisement->stop();
    supervisor_time.store(esp_timer_get_time());
    ble_advertisment.store(false);
  } else {
    // What a central left half-written must not become the start of the next one's request.
    ble_receive_packet.erase(device);
    centralMtus.disconnected(device);
    advertisement->start(default_adapter->path());
    ble_advertisment.store(true);
  }
}

void local_char_write(const std::string& uuid, const uint8_t* data, size_t size,
                      const BleApplication::WriteOptions& options) {
  if (uuid != BLE_UART_RX_UUID) return;
  supervisor_time.store(esp_timer_get_time());
  if (options.mtu > 0) ble_mtu.store(std::clamp(options.mtu, BLE_MTU_MIN, BLE_MTU_MAX));
  centralMtus.wrote(options.device, options.mtu);
  on_local_char_write(options.device, data, size);
}

void start_notify(const std::string& uuid) {
  ble_log(BLE_LOG_DEBUG, TAG, "on start notify <%s> <%s>", BLE_UART_SERVICE_UUID, uuid.c_str());
  if (uuid == BLE_UART_TX_UUID) set_ble_conn_params(64, 12, 12, 0, 500);
}

void create_objects(GDBusConnection* connection) {
  gchar* valid = g_utf8_make_valid(ble_device_name, -1);
  advertisedName = valid;
  g_free(valid);

  default_adapter = new BleAdapter(connection, cancellable);
  default_adapter->onAdapter = adapter_found;
  default_adapter->onLost = adapter_lost;
  default_adapter->onNoAdapter = [] { ble_log(BLE_LOG_WARN, TAG, "No default_adapter found"); };
  default_adapter->onPowered = [](bool powered) {
    ble_log(BLE_LOG_DEBUG, TAG, "powered '%s' (%s)", powered ? "on" : "off", default_adapter->path().c_str());
  };
  default_adapter->onCentral = remote_central_changed;

  advertisement = new BleAdvertisement(connection, cancellable, kAdvertisementPath);
  advertisement->setGeneralDiscoverable(true);
  advertisement->setInterval(100, 200);
  uint8_t mac[6];
  DeviceIdentity::address(mac, 2);
  advertisement->setManufacturerData(0xFFFF, std::vector<uint8_t>(mac, mac + 6));
  advertisement->setLocalName(advertisedName);
  // A refused or dropped advertisement is off: the supervisor tries again.
  advertisement->onFailed = [](const std::string&) { ble_advertisment.store(false); };
  advertisement->onReleased = [] { ble_advertisment.store(false); };
  advertisementExists.store(advertisement->exported());

  app = new BleApplication(connection, cancellable, kApplicationPath);
  app->addService(BLE_UART_SERVICE_UUID);
  app->addCharacteristic(BLE_UART_SERVICE_UUID, BLE_UART_RX_UUID, BLE_CHAR_WRITE | BLE_CHAR_WRITE_WITHOUT_RESPONSE);
  app->addCharacteristic(BLE_UART_SERVICE_UUID, BLE_UART_TX_UUID, BLE_CHAR_READ | BLE_CHAR_NOTIFY);
  app->onWrite = local_char_write;
  app->onStartNotify = start_notify;
  app->onStopNotify = [](const std::string&) { ble_log(BLE_LOG_DEBUG, TAG, "on stop notify"); };
  app->onUpdated = [](const std::string& uuid, const uint8_t* data, size_t size) {
    if (ble_log_enabled(BLE_LOG_DEBUG))
      ble_log(BLE_LOG_DEBUG, TAG, "characteristic <%s> updated to <%s>", uuid.c_str(), ble_hex(data, size).c_str());
  };
  app->onRegistered = [](bool ok, const std::string& reason) {
    if (ok)
      ble_log(BLE_LOG_INFO, TAG, "GATT application registered");
    else
      ble_log(BLE_LOG_ERROR, TAG, "GATT application not registered: %s", reason.c_str());
  };
  applicationExists.store(app->exportObjects());
}

void thread_ended() {
  std::lock_guard lock(threadMutex);
  threadRunning = false;
  threadEnded.notify_all();
}

void bus_closed(GDBusConnection*, gboolean, GError*, gpointer);

// Bluetooth on this connection to the system bus: the objects exported and BlueZ watched.
void attach(GDBusConnection* connection) {
  bus = connection;
  busClosedHandler = g_signal_connect(bus, "closed", G_CALLBACK(bus_closed), nullptr);
  create_objects(bus);
  default_adapter->start();
}

// The objects of a connection that has gone, dropped without a call: whatever was registered went
// with the bus. Answers still due to them find nothing to call back into.
void detach() {
  applicationExists.store(false);
  advertisementExists.store(false);
  adapterPresent.store(false);
  ble_advertisment.store(false);
  g_cancellable_cancel(cancellable);
  g_object_unref(cancellable);
  cancellable = g_cancellable_new();
  deleteObjects();
  g_signal_handler_disconnect(bus, busClosedHandler);
  busClosedHandler = 0;
  g_object_unref(bus);
  bus = nullptr;
  ble_receive_packet.clear();
  centralMtus.clear();
}

void bus_closed(GDBusConnection*, gboolean, GError* error, gpointer) {
  ble_log(BLE_LOG_WARN, TAG, "system bus lost (%s): Bluetooth is off until the bus is back",
          error != nullptr ? error->message : "closed");
  detach();
}

// Tried every housekeeping pass while the bus is gone; silent until it succeeds, when BlueZ and
// its adapter are picked up as after their own return.
void reconnect() {
  if (bus != nullptr || reconnecting || shuttingDown) return;
  reconnecting = true;
  ble_connect_system_bus_async(cancellable, [](GDBusConnection* connection, const GError*) {
    reconnecting = false;
    if (connection == nullptr) return;
    if (shuttingDown) {
      g_object_unref(connection);
      return;
    }
    attach(connection);
  });
}

gboolean housekeeping(gpointer) {
  requestDropped.flush();
  requestTooLong.flush();
  tooManyCentrals.flush();
  notificationFailed.flush();
  reconnect();
  return G_SOURCE_CONTINUE;
}
}  // namespace

Bluetooth::Bluetooth(Node* root, Node* nameNode) : ComInterface(root), nameNode(nameNode) {}

void Bluetooth::initialize() {
  std::string name = nameNode != nullptr ? nameNode->toString() : std::string();
  ble_start(nameNode != nullptr ? name.c_str() : nullptr);
}

void Bluetooth::tasks() {
  ble_supervisor();
  if (!run.active) {
    std::string request = ble_get_rx();
    if (request.empty()) return;
    run.start(std::move(request), ownClient);
    reply.clear();
  }
  // A long request takes turns with the other transports' clients, as theirs do; its reply still
  // goes out whole, and no larger than a whole reply may grow.
  if (!runRequest(run, reply, wholeReplyLimit, esp_timer_get_time() + turnUs)) {
    if (reply.size() < wholeReplyLimit) return;
    tellReplyCut();
    run.clear();
  }
  ble_set_tx(std::exchange(reply, std::string()));
}

void ble_start(const char* name) {
  if (name == nullptr || ble_initialized.load()) {
    printf("ERROR (%s): Already initialized\n", TAG);
    return;
  }
  // At most 19 bytes, never ending inside a multi-byte character.
  size_t length = strnlen(name, sizeof(ble_device_name) - 1);
  if (name[length] != '\0')
    while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) --length;
  memcpy(ble_device_name, name, length);
  ble_device_name[length] = '\0';
  printf("I (%s): %s\n", TAG, logText(ble_device_name).c_str());
  std::call_once(wakeOnce, [] { wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); });
  {
    std::lock_guard lock(threadMutex);
    threadRunning = true;
  }
  if (xTaskCreatePinnedToCore(ble_event_loop, "nimble_tasks", 0, nullptr, 0, nullptr, 0) != 0) {
    printf("ERROR (%s): thread not started\n", TAG);
    thread_ended();
    return;
  }
  ble_initialized.store(true);
}

std::string ble_get_rx() {
  std::string request;
  rxQueue.try_dequeue(request);
  return request;
}

void ble_set_tx(std::string reply) {
  if (!applicationExists.load()) return;
  if (!txQueue.try_enqueue(std::move(reply))) {
    replyDropped.occurred("reply dropped, " + std::to_string(BLE_QUEUE_CAPACITY) + " replies waiting");
    return;
  }
  wake();
}

void ble_supervisor() {
  replyDropped.flush();
  if (!ble_started.load()) return;
  const int64_t now = esp_timer_get_time();
  if (now - supervisor_time.load() <= kSupervisorUs) return;
  supervisor_time.store(now);
  const bool ready = adapterPresent.load() && advertisementExists.load();
  if (ready) supervisorErrorLogged = false;
  if (ble_advertisment.load()) return;
  if (!ready) {
    // Once per absence: without BlueZ this would repeat every 5 s for as long as the unit runs.
    if (!supervisorErrorLogged) printf("ERROR (%s): Error in adapter or advertisment\n", "Ble Supervisor");
    supervisorErrorLogged = true;
    return;
  }
  ble_advertisment.store(true);
  advertiseRequest.store(true);
  wake();
  printf("W (%s): Started advertising\n", "Ble Supervisor");
}

void set_ble_conn_params(int handle, int min, int max, int latency, int timeout) {
  char command[160];
  snprintf(command, sizeof(command), "sudo hcitool lecup --handle=%d --min=%d --max=%d --latency=%d --timeout=%d",
           handle, min, max, latency, timeout);
  int result = commandRunner().run(command);
  if (result != 0) fprintf(stderr, "hcitool lecup failed with code %d\n", result);
}

void ble_event_loop(void*) {
  ble_log_set_level(BLE_LOG_INFO);
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  GError* error = nullptr;
  GDBusConnection* connection = ble_connect_system_bus(&error);
  if (connection == nullptr) {
    ble_log(BLE_LOG_WARN, TAG, "Bluetooth off: no system bus (%s)", error->message);
    g_error_free(error);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    thread_ended();
    return;
  }
  // No signal handler of its own: the process's stop (SIGINT, SIGHUP, SIGTERM) ends Bluetooth
  // through ble_end, after the pending values are stored.
  shuttingDown = false;
  reconnecting = false;
  cancellable = g_cancellable_new();
  loop = g_main_loop_new(context, FALSE);
  GSource* waker = g_unix_fd_source_new(wakeFd, G_IO_IN);
  g_source_set_callback(waker, G_SOURCE_FUNC(on_wake), nullptr, nullptr);
  g_source_attach(waker, context);
  GSource* timer = g_timeout_source_new(kHousekeepingMs);
  g_source_set_callback(timer, housekeeping, nullptr, nullptr);
  g_source_attach(timer, context);

  attach(connection);

  supervisor_time.store(esp_timer_get_time());
  ble_started.store(true);
  g_main_loop_run(loop);

  g_main_loop_unref(loop);
  loop = nullptr;
  ble_started.store(false);
  printf("ERROR (%s): Terminated\n", TAG);
  // Late answers find nothing to call back into; the unregistrations leave before the close.
  g_cancellable_cancel(cancellable);
  if (bus != nullptr) {
    g_signal_handler_disconnect(bus, busClosedHandler);
    busClosedHandler = 0;
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
  }
  g_source_destroy(timer);
  g_source_unref(timer);
  g_source_destroy(waker);
  g_source_unref(waker);
  for (int i = 0; i < 1000 && g_main_context_iteration(context, FALSE); ++i) {
  }
  if (bus != nullptr) g_object_unref(bus);
  bus = nullptr;
  g_object_unref(cancellable);
  cancellable = nullptr;
  ble_receive_packet.clear();
  drop_reply_in_progress();
  centralMtus.clear();
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  thread_ended();
}

void on_local_char_write(const std::string& device, const uint8_t* data, size_t size) {
  auto it = ble_receive_packet.find(device);
  if (it == ble_receive_packet.end()) {
    if (ble_receive_packet.size() >= kMaxCentrals) {
      tooManyCentrals.occurred("write of " + device + " dropped: too many centrals");
      return;
    }
    it = ble_receive_packet.emplace(device, ReceivePacket{}).first;
  }
  ReceivePacket& packet = it->second;
  for (size_t i = 0; i < size; ++i) {
    const char c = static_cast<char>(data[i]);
    if (c == '\0') {
      if (!packet.discarding && !packet.text.empty() && !rxQueue.try_enqueue(std::move(packet.text)))
        requestDropped.occurred("request dropped, " + std::to_string(BLE_QUEUE_CAPACITY) + " requests waiting");
      packet.text.clear();
      packet.discarding = false;
    } else if (!packet.discarding) {
      if (packet.text.size() < BLE_REQUEST_MAX) {
        packet.text += c;
      } else {
        // None of an overlong request may run, not even its first part.
        requestTooLong.occurred("request longer than " + std::to_string(BLE_REQUEST_MAX) + " bytes discarded");
        packet.text = std::string();
        packet.discarding = true;
      }
    }
  }
}

std::vector<std::string> ble_reply_chunks(const std::string& reply, int mtu) {
  mtu = std::clamp(mtu, BLE_MTU_MIN, BLE_MTU_MAX);
  const size_t chunk = static_cast<size_t>(mtu - 8);
  // The reply travels with its NUL, which c_str() provides.
  const size_t total = reply.size() + 1;
  std::vector<std::string> chunks;
  chunks.reserve(total / chunk + 1);
  for (size_t sent = 0; sent < total; sent += chunk) chunks.emplace_back(reply.c_str() + sent, std::min(chunk, total - sent));
  return chunks;
}

bool ble_is_started() { return ble_started.load(); }

bool ble_is_advertising() { return ble_advertisment.load(); }

bool ble_end(int signal, std::chrono::milliseconds timeout) {
  std::unique_lock lock(threadMutex);
  if (!threadRunning) return true;
  stopSignal.store(signal);
  stopRequest.store(true);
  wake();
  return threadEnded.wait_for(lock, timeout, [] { return !threadRunning; });
}

void ble_stop() {
  stopSignal.store(0);
  stopRequest.store(true);
  wake();
  {
    std::unique_lock lock(threadMutex);
    threadEnded.wait(lock, [] { return !threadRunning; });
  }
  stopRequest.store(false);
  std::string drop;
  while (rxQueue.try_dequeue(drop)) {
  }
  while (txQueue.try_dequeue(drop)) {
  }
  advertiseRequest.store(false);
  ble_advertisment.store(false);
  ble_mtu.store(BLE_MTU_DEFAULT);
  supervisorErrorLogged = false;
  ble_receive_packet.clear();
  for (BleRepeatedLine* line : {&replyDropped, &requestDropped, &requestTooLong, &tooManyCentrals, &notificationFailed})
    line->reset();
  ble_initialized.store(false);
}
