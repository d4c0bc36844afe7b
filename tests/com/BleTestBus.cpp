/*
 * Runs a private D-Bus daemon in a temporary directory and, on request, a python-dbusmock process.
 * That process uses a BlueZ-like template and is bound to this daemon as its system bus, so tests
 * can talk to the Bluetooth layer without an adapter. Client calls go through one GDBusConnection.
 * Its async replies and signal handlers are attached to context_, which pump and stopDaemon
 * dispatch, so callAsync results and notifications arrive only while a test pumps. Methods of the
 * mock's own interface report what was registered. BleGattView and bleProperties turn those
 * replies into plain C++ maps. restart stops the client, the mock and the daemon, then starts
 * afresh.
 */
#include "tests/com/BleTestBus.h"

#include <cstdlib>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {
// Absolute paths. bleBusMissing checks that both exist and can be run.
constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kDaemon = "/usr/bin/dbus-daemon";

// The mock's template is taken from the source tree, through the build's source directory macro.
std::string mockTemplate() { return std::string(PEDALYARD_SOURCE_DIR) + "/tests/com/bluez_le_mock.py"; }

// How long a call waits for its answer. An emulated unit on a loaded machine, its D-Bus threads
// sharing one processor with the rest of it, takes seconds for what takes milliseconds here; the
// answer is what the caller waits for, and this bound only keeps a unit that never answers from
// holding the test forever.
constexpr gint kCallTimeoutMs = 60000;

// Carries the caller's callback through GDBus's gpointer. callFinished takes ownership and frees
// it.
struct PendingCall {
  std::function<void(GVariant*, const std::string&)> done;
};

// A failed call's D-Bus error name, or the message of a failure that has none; frees `failure`.
std::string takeError(GError* failure) {
  // The remote name is preferred when the failure came from the peer. Local failures such as
  // timeouts have none, so their message is used.
  gchar* remote = g_dbus_error_get_remote_error(failure);
  std::string error = remote != nullptr ? remote : failure->message;
  g_free(remote);
  g_error_free(failure);
  return error;
}

void callFinished(GObject* source, GAsyncResult* result, gpointer data) {
  // The unique_ptr frees the PendingCall on every path. `done` gets a null reply and the error
  // text on failure, or a reply and an empty string on success. The reply is unreferenced right
  // after, so `done` must take its own reference to keep it.
  std::unique_ptr<PendingCall> pending(static_cast<PendingCall*>(data));
  GError* failure = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &failure);
  pending->done(reply, failure != nullptr ? takeError(failure) : std::string());
  if (reply != nullptr) g_variant_unref(reply);
}
}  // namespace

std::string bleBusMissing() {
  // Worked out once per process. An empty string means both tools are there; otherwise it says
  // which is missing. The dbusmock check runs an import whose output is discarded.
  static const std::string missing = [] {
    if (access(kDaemon, X_OK) != 0) return std::string("dbus-daemon is not installed");
    if (access(kPython, X_OK) != 0 ||
        std::system((std::string(kPython) + " -c 'import dbusmock' > /dev/null 2>&1").c_str()) != 0)
      return std::string("python3-dbusmock is not installed");
    return std::string();
  }();
  return missing;
}

BleRegistration::~BleRegistration() {
  // objects holds its own reference, taken out of the mock's reply in application or
  // advertisement.
  if (objects != nullptr) g_variant_unref(objects);
}

BleTestBus::BleTestBus() {
  const std::string socket = dir_.file("bus");
  // A session-type bus listening on a socket in the temporary directory. It lets any client own
  // any name, so the mock can take org.bluez, and lets it send anywhere.
  writeFile(dir_.file("bus.conf"),
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig>\n"
            "  <type>session</type>\n"
            "  <listen>unix:path=" + socket + "</listen>\n"
            "  <auth>EXTERNAL</auth>\n"
            "  <policy context=\"default\">\n"
            "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
            "    <allow eavesdrop=\"true\"/>\n"
            "    <allow own=\"*\"/>\n"
            "  </policy>\n"
            "</busconfig>\n");
  // Created before startDaemon, because the connection and every later async call are tied to this
  // context.
  context_ = g_main_context_new();
  startDaemon();
}

void BleTestBus::startDaemon() {
  daemon_ = std::make_unique<ChildProcess>(
      kDaemon, std::map<std::string, std::string>{},
      std::vector<std::string>{"--config-file=" + dir_.file("bus.conf"), "--nofork", "--print-address"});
  // --print-address makes the daemon print its address once it listens. If that does not show
  // within 30 s, no client connection is made.
  if (!daemon_->waitForOutput("unix:path=", 30s)) return;
  address_ = "unix:path=" + dir_.file("bus");
  // This context is made the thread default, as around the other GDBus calls here, so that GDBus
  // records context_ for later dispatch.
  g_main_context_push_thread_default(context_);
  client_ = g_dbus_connection_new_for_address_sync(
      address_.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  // So that losing the daemon, as stopDaemon and restart cause, cannot end the test process.
  if (client_ != nullptr) g_dbus_connection_set_exit_on_close(client_, FALSE);
  g_main_context_pop_thread_default(context_);
}

void BleTestBus::stopDaemon() {
  // Order matters: the signal is unsubscribed and the connection closed first. Then the context is
  // drained, so pending callFinished calls run and free their PendingCall before the connection is
  // released. The mock, a client of this daemon, is stopped before the daemon.
  if (client_ != nullptr) {
    if (subscription_ != 0) g_dbus_connection_signal_unsubscribe(client_, subscription_);
    subscription_ = 0;
    g_dbus_connection_close_sync(client_, nullptr, nullptr);
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_object_unref(client_);
    client_ = nullptr;
  }
  stopBlueZ();
  if (daemon_) daemon_->stop(SIGTERM);
  daemon_.reset();
}

BleTestBus::~BleTestBus() {
  stopDaemon();
  if (context_ != nullptr) g_main_context_unref(context_);
}

bool BleTestBus::restart(bool withBlueZ) {
  stopDaemon();
  // A daemon's socket left behind would be in the new one's way.
  unlink(dir_.file("bus").c_str());
  startDaemon();
  return valid() && (!withBlueZ || startBlueZ());
}

bool BleTestBus::startBlueZ(bool withAdapter) {
  if (!valid()) return false;
  // DBUS_SYSTEM_BUS_ADDRESS points the mock's --system bus at this daemon.
  mock_ = std::make_unique<ChildProcess>(
      kPython, std::map<std::string, std::string>{{"DBUS_SYSTEM_BUS_ADDRESS", address_}},
      std::vector<std::string>{"-m", "dbusmock", "--system", "--template", mockTemplate()});
  // Asks the bus every 20 ms whether org.bluez has an owner yet, for up to 60 s. The mock takes
  // that name once it has started.
  bool up = pump(
      [this] {
        GVariant* owned = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                               g_variant_new("(s)", "org.bluez"));
        gboolean has = FALSE;
        if (owned != nullptr) {
          g_variant_get(owned, "(b)", &has);
          g_variant_unref(owned);
        }
        if (!has) std::this_thread::sleep_for(20ms);
        return has != FALSE;
      },
      60s);
  if (!up) return false;
  if (!withAdapter) return true;
  // Adds the adapter hci0, which the queries below name.
  GVariant* added = mock("AddAdapter", g_variant_new("(ss)", "hci0", "pedal host"));
  if (added == nullptr) return false;
  g_variant_unref(added);
  return true;
}

void BleTestBus::stopBlueZ() {
  if (mock_) mock_->stop(SIGTERM);
  mock_.reset();
}

GVariant* BleTestBus::call(const std::string& destination, const std::string& path, const char* interface,
                           const char* method, GVariant* parameters, std::string* error) {
  GError* failure = nullptr;
  // Blocks until a reply or kCallTimeoutMs. On failure it returns null and stores the error text
  // in *error when one is given. The caller owns the returned reply.
  GVariant* reply = g_dbus_connection_call_sync(client_, destination.c_str(), path.c_str(), interface, method,
                                                parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr,
                                                &failure);
  if (failure != nullptr) {
    std::string text = takeError(failure);
    if (error != nullptr) *error = text;
  }
  return reply;
}

void BleTestBus::callAsync(const std::string& destination, const std::string& path, const char* interface,
                           const char* method, GVariant* parameters,
                           std::function<void(GVariant*, const std::string&)> done) {
  g_main_context_push_thread_default(context_);
  // Returns at once. callFinished runs only when context_ is iterated, as pump does.
  g_dbus_connection_call(client_, destination.c_str(), path.c_str(), interface, method, parameters, nullptr,
                         G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, callFinished, new PendingCall{std::move(done)});
  g_main_context_pop_thread_default(context_);
}

GVariant* BleTestBus::mock(const char* method, GVariant* parameters) {
  // The methods of the mock's control interface, on the root object of org.bluez.
  return call("org.bluez", "/", "org.bluez.Mock", method, parameters);
}

std::unique_ptr<BleRegistration> BleTestBus::application() {
  auto registration = std::make_unique<BleRegistration>();
  GVariant* reply = mock("GetApplication", g_variant_new("(s)", "hci0"));
  if (reply == nullptr) return registration;
  const gchar* owner = nullptr;
  const gchar* path = nullptr;
  // The &s and &o strings point into the reply, so they are copied into std::string before it is
  // released. @ hands the object map over with a reference that registration now owns. If the call
  // fails, an empty registration is returned.
  g_variant_get(reply, "(&s&o@a{oa{sa{sv}}})", &owner, &path, &registration->objects);
  registration->owner = owner;
  registration->path = path;
  g_variant_unref(reply);
  return registration;
}

std::unique_ptr<BleRegistration> BleTestBus::advertisement(unsigned* registrations) {
  auto registration = std::make_unique<BleRegistration>();
  GVariant* reply = mock("GetAdvertisement", g_variant_new("(s)", "hci0"));
  if (reply == nullptr) return registration;
  const gchar* owner = nullptr;
  const gchar* path = nullptr;
  guint32 count = 0;
  // Same layout as application, except the properties are one dictionary and a count of
  // registrations follows. The count is passed on only if asked for.
  g_variant_get(reply, "(&s&o@a{sv}u)", &owner, &path, &registration->objects, &count);
  registration->owner = owner;
  registration->path = path;
  if (registrations != nullptr) *registrations = count;
  g_variant_unref(reply);
  return registration;
}

std::vector<std::string> BleTestBus::managerCalls() {
  std::vector<std::string> calls;
  GVariant* reply = mock("GetManagerCalls", g_variant_new("(s)", "hci0"));
  if (reply == nullptr) return calls;
  GVariantIter* iter = nullptr;
  const gchar* name = nullptr;
  // Each name is copied before the reply holding it is released. On failure the list is empty.
  g_variant_get(reply, "(as)", &iter);
  while (g_variant_iter_next(iter, "&s", &name)) calls.push_back(name);
  g_variant_iter_free(iter);
  g_variant_unref(reply);
  return calls;
}

GVariant* BleTestBus::adapterProperty(const char* name) {
  GVariant* reply = call("org.bluez", "/org/bluez/hci0", "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", "org.bluez.Adapter1", name));
  if (reply == nullptr) return nullptr;
  GVariant* value = nullptr;
  // Properties.Get wraps the value in a variant. The inner value is returned, owned by the caller,
  // or null if the call failed.
  g_variant_get(reply, "(v)", &value);
  g_variant_unref(reply);
  return value;
}

bool BleTestBus::startNotify(const std::string& owner, const std::string& path, std::string* error) {
  GVariant* reply = call(owner, path, "org.bluez.GattCharacteristic1", "StartNotify", nullptr, error);
  if (reply == nullptr) return false;
  g_variant_unref(reply);
  return true;
}

bool BleTestBus::writeValue(const std::string& owner, const std::string& path, const std::string& bytes, int mtu,
                            const std::string& device, std::string* error) {
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  // mtu is sent only when positive and device only when named. type is always "request".
  if (mtu > 0) g_variant_builder_add(&options, "{sv}", "mtu", g_variant_new_uint16(static_cast<guint16>(mtu)));
  if (!device.empty()) g_variant_builder_add(&options, "{sv}", "device", g_variant_new_object_path(device.c_str()));
  g_variant_builder_add(&options, "{sv}", "type", g_variant_new_string("request"));
  GVariant* reply = call(owner, path, "org.bluez.GattCharacteristic1", "WriteValue",
                         g_variant_new("(@ay@a{sv})",
                                       g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes.data(), bytes.size(), 1),
                                       g_variant_builder_end(&options)),
                         error);
  if (reply == nullptr) return false;
  g_variant_unref(reply);
  return true;
}

std::string BleTestBus::connectDevice(const std::string& address) {
  // Adds the device at `address` and connects it through the mock. Its object path is returned, or
  // an empty string if either step fails.
  GVariant* added = mock("AddDevice", g_variant_new("(sss)", "hci0", address.c_str(), "central"));
  if (added == nullptr) return "";
  const gchar* path = nullptr;
  g_variant_get(added, "(&s)", &path);
  std::string device = path;
  g_variant_unref(added);
  GVariant* connected = mock("ConnectDevice", g_variant_new("(ss)", "hci0", address.c_str()));
  if (connected == nullptr) return "";
  g_variant_unref(connected);
  return device;
}

void BleTestBus::watchNotifications(const std::string& owner, const std::string& path) {
  g_main_context_push_thread_default(context_);
  // Subscribed with context_ as thread default, so `notified` runs while pump iterates it.
  subscription_ = g_dbus_connection_signal_subscribe(client_, owner.c_str(), "org.freedesktop.DBus.Properties",
                                                     "PropertiesChanged", path.c_str(), "org.bluez.GattCharacteristic1",
                                                     G_DBUS_SIGNAL_FLAGS_NONE, notified, this, nullptr);
  g_main_context_pop_thread_default(context_);
  // The match rule is in place once a round trip to the bus has been made after it.
  GVariant* id = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId", nullptr);
  if (id != nullptr) g_variant_unref(id);
}

void BleTestBus::notified(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                          GVariant* parameters, gpointer data) {
  // Only changes to Value that are byte strings are recorded, each as the raw bytes in a
  // std::string. Other property changes are ignored, and nullptr skips the fields not needed.
  auto* self = static_cast<BleTestBus*>(data);
  GVariant* changed = nullptr;
  g_variant_get(parameters, "(&s@a{sv}@as)", nullptr, &changed, nullptr);
  GVariant* value = g_variant_lookup_value(changed, "Value", G_VARIANT_TYPE_BYTESTRING);
  if (value != nullptr) {
    gsize size = 0;
    const char* bytes = static_cast<const char*>(g_variant_get_fixed_array(value, &size, 1));
    self->notifications_.emplace_back(bytes, size);
    g_variant_unref(value);
  }
  g_variant_unref(changed);
}

bool BleTestBus::pump(const std::function<bool()>& done, std::chrono::milliseconds timeout,
                      const std::function<void()>& tick) {
  // Each round runs tick, dispatches everything ready on context_, then asks `done`. Asking after
  // the dispatch lets a callback just run satisfy it. `done` is asked at least once. The result is
  // false once the timeout has passed with `done` still false, with 1 ms between rounds.
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (tick) tick();
    while (g_main_context_iteration(context_, FALSE)) {
    }
    if (done()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
}

BleGattView::BleGattView(GVariant* objects) {
  // A null object map, as from a failed query, leaves the view empty.
  if (objects == nullptr) return;
  GVariantIter iter;
  const gchar* path = nullptr;
  GVariant* interfaces = nullptr;
  g_variant_iter_init(&iter, objects);
  while (g_variant_iter_next(&iter, "{&o@a{sa{sv}}}", &path, &interfaces)) {
    // If several objects carry a service, the last one walked sets servicePath, serviceUuid and
    // primary. A missing Primary reads as false.
    GVariant* service = g_variant_lookup_value(interfaces, "org.bluez.GattService1", G_VARIANT_TYPE_VARDICT);
    if (service != nullptr) {
      servicePath = path;
      const gchar* uuid = nullptr;
      if (g_variant_lookup(service, "UUID", "&s", &uuid)) serviceUuid = uuid;
      gboolean isPrimary = FALSE;
      g_variant_lookup(service, "Primary", "b", &isPrimary);
      primary = isPrimary;
      g_variant_unref(service);
    }
    GVariant* characteristic =
        g_variant_lookup_value(interfaces, "org.bluez.GattCharacteristic1", G_VARIANT_TYPE_VARDICT);
    if (characteristic != nullptr) {
      Char c;
      c.path = path;
      const gchar* text = nullptr;
      if (g_variant_lookup(characteristic, "Service", "&o", &text)) c.service = text;
      GVariantIter* flags = nullptr;
      if (g_variant_lookup(characteristic, "Flags", "as", &flags)) {
        while (g_variant_iter_next(flags, "&s", &text)) c.flags.push_back(text);
        g_variant_iter_free(flags);
      }
      const gchar* uuid = nullptr;
      // Characteristics are keyed by UUID. One without a UUID is dropped, and a repeated UUID
      // keeps the last one.
      if (g_variant_lookup(characteristic, "UUID", "&s", &uuid)) chars[uuid] = c;
      g_variant_unref(characteristic);
    }
    g_variant_unref(interfaces);
  }
}

std::map<std::string, std::string> bleProperties(GVariant* dict) {
  std::map<std::string, std::string> properties;
  if (dict == nullptr) return properties;
  GVariantIter iter;
  const gchar* key = nullptr;
  GVariant* value = nullptr;
  g_variant_iter_init(&iter, dict);
  while (g_variant_iter_next(&iter, "{&sv}", &key, &value)) {
    // Each value is printed with its type, so an uint16 23 reads "uint16 23". That lets tests
    // compare both type and value as text. A null dictionary gives an empty map.
    gchar* text = g_variant_print(value, TRUE);
    properties[key] = text;
    g_free(text);
    g_variant_unref(value);
  }
  return properties;
}
