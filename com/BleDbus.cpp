/*
 * Implements the layer's logger, its own system-bus connections and its asynchronous BlueZ calls.
 * Each asynchronous operation allocates a Pending record that holds the caller's callback and
 * passes it as user data. The finishing function then takes the result and calls the callback
 * unless the operation was cancelled. It then frees the result it owns and deletes the record. The
 * level sits in an atomic, so any thread may check it.
 */
#include "com/BleDbus.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "porting/LogText.h"

namespace {
// Relaxed ordering is enough because no other data depends on the level that is read.
std::atomic<int> logLevel{BLE_LOG_INFO};

// Client authentication and the message-bus handshake give the connection its unique name on the
// bus.
constexpr GDBusConnectionFlags kBusFlags = static_cast<GDBusConnectionFlags>(
    G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);

struct PendingConnection {
  std::function<void(GDBusConnection*, const GError*)> done;
};

void connection_made(GObject*, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<PendingConnection*>(data);
  GError* error = nullptr;
  GDBusConnection* connection = g_dbus_connection_new_for_address_finish(result, &error);
  bool cancelled = error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  // Exit-on-close is turned off before the connection reaches anyone else.
  if (connection != nullptr) g_dbus_connection_set_exit_on_close(connection, FALSE);
  if (!cancelled && pending->done) {
    pending->done(connection, error);
  } else if (connection != nullptr) {
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
  }
  if (error != nullptr) g_error_free(error);
  delete pending;
}

struct PendingCall {
  std::function<void(GVariant*, const GError*)> done;
};

void call_finished(GObject* source, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<PendingCall*>(data);
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  // A cancelled call belongs to a layer that is gone: nothing of it may be touched.
  bool cancelled = error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  // The reply and the error stay owned here and are freed after the call, so `done` must copy
  // whatever it keeps.
  if (!cancelled && pending->done) pending->done(reply, error);
  if (reply != nullptr) g_variant_unref(reply);
  if (error != nullptr) g_error_free(error);
  delete pending;
}
}  // namespace

void ble_log_set_level(int level) { logLevel.store(level, std::memory_order_relaxed); }

bool ble_log_enabled(int level) { return level >= logLevel.load(std::memory_order_relaxed); }

const char* ble_log_prefix(int level) {
  // Anything at ERROR or above reads "ERROR", and any level other than WARN or INFO below that
  // reads "D": 7 gives "ERROR" and -1 gives "D".
  return level >= BLE_LOG_ERROR ? "ERROR" : level == BLE_LOG_WARN ? "W" : level == BLE_LOG_INFO ? "I" : "D";
}

void ble_log(int level, const char* tag, const char* format, ...) {
  if (!ble_log_enabled(level)) return;
  const char* prefix = ble_log_prefix(level);
  char text[512];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  // The texts come from other processes (BlueZ's error messages, device names and addresses).
  printf("%s (%s): %s\n", prefix, tag, logText(text).c_str());
}

GDBusConnection* ble_connect_system_bus(GError** error) {
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, error);
  if (address == nullptr) return nullptr;
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(address, kBusFlags, nullptr, nullptr, error);
  g_free(address);
  if (connection != nullptr) g_dbus_connection_set_exit_on_close(connection, FALSE);
  return connection;
}

void ble_connect_system_bus_async(GCancellable* cancellable,
                                  std::function<void(GDBusConnection*, const GError*)> done) {
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
  if (address == nullptr) {
    // The failure is reported before this returns, on the calling thread.
    if (done) done(nullptr, error);
    g_error_free(error);
    return;
  }
  g_dbus_connection_new_for_address(address, kBusFlags, nullptr, cancellable, connection_made,
                                    new PendingConnection{std::move(done)});
  g_free(address);
}

std::string ble_error_text(const GError* error) {
  if (error == nullptr) return "";
  // The copy has its message stripped of the remote-error prefix, while the remote name is read
  // from the untouched original. The result is "name: message", or just the message for a local
  // error.
  GError* copy = g_error_copy(error);
  g_dbus_error_strip_remote_error(copy);
  gchar* remote = g_dbus_error_get_remote_error(error);
  std::string text = remote != nullptr ? std::string(remote) + ": " + copy->message : std::string(copy->message);
  g_free(remote);
  g_error_free(copy);
  return text;
}

void ble_call(GDBusConnection* connection, GCancellable* cancellable, const std::string& path,
              const char* interface, const char* method, GVariant* parameters,
              std::function<void(GVariant*, const GError*)> done) {
  auto* pending = new PendingCall{std::move(done)};
  // NO_AUTO_START makes the call fail when BlueZ is not running, instead of having the bus start
  // it. A timeout of -1 means the default timeout.
  g_dbus_connection_call(connection, BLUEZ_NAME, path.c_str(), interface, method, parameters, nullptr,
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, cancellable, call_finished, pending);
}

void ble_set_property(GDBusConnection* connection, GCancellable* cancellable, const std::string& path,
                      const char* interface, const char* name, GVariant* value) {
  // The name is copied because the callback runs after this function returns, when `name` may no
  // longer be valid.
  std::string property = name;
  ble_call(connection, cancellable, path, "org.freedesktop.DBus.Properties", "Set",
           g_variant_new("(ssv)", interface, name, value), [property](GVariant*, const GError* error) {
             if (error != nullptr)
               ble_log(BLE_LOG_WARN, "BLE", "setting %s failed: %s", property.c_str(), ble_error_text(error).c_str());
           });
}

std::string ble_hex(const unsigned char* data, size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    // The high nibble comes first, so 0x0a gives "0a".
    text += digits[data[i] >> 4];
    text += digits[data[i] & 15];
  }
  return text;
}
