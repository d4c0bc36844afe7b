#pragma once
// What the Bluetooth LE layer shares: its logger and the GIO calls every part of it makes. All of
// the layer (BleAdapter, BleAdvertisement, BleApplication) runs on the BLE thread: its objects are
// created there, D-Bus calls into them are dispatched there and its asynchronous replies arrive
// there, so none of it needs a lock.
#include <gio/gio.h>

#include <functional>
#include <string>

// Log levels of the layer; lines below the level set are not printed.
enum BleLogLevel { BLE_LOG_DEBUG = 0, BLE_LOG_INFO = 1, BLE_LOG_WARN = 2, BLE_LOG_ERROR = 3 };

void ble_log_set_level(int level);
bool ble_log_enabled(int level);
// What a line of that level starts with: "ERROR", "W", "I" or "D".
const char* ble_log_prefix(int level);
// One log line: "I (tag): ...", "W (tag): ...", "ERROR (tag): ..." and, when enabled, "D (tag): ...".
void ble_log(int level, const char* tag, const char* format, ...) __attribute__((format(printf, 3, 4)));

// A connection of its own to the system bus (DBUS_SYSTEM_BUS_ADDRESS or the standard socket).
// Unlike the shared bus connection it does not end the process when the bus goes away, and it
// reads the bus address anew each time. Null, with `error` set, when there is no system bus.
GDBusConnection* ble_connect_system_bus(GError** error);
// The same without waiting: `done` runs on the calling thread with the connection (owned by the
// callee) or null and the error; it does not run once `cancellable` is cancelled.
void ble_connect_system_bus_async(GCancellable* cancellable,
                                  std::function<void(GDBusConnection* connection, const GError* error)> done);

// The part of a D-Bus error that says what went wrong, without GIO's remote-error prefix.
std::string ble_error_text(const GError* error);

// Calls a method of BlueZ without waiting. `done` runs on the calling thread with null on success
// or the error; it does not run once `cancellable` is cancelled, so it may hold `this` of an
// object that cancels before it goes. `done` may be empty.
void ble_call(GDBusConnection* connection, GCancellable* cancellable, const std::string& path,
              const char* interface, const char* method, GVariant* parameters,
              std::function<void(GVariant* reply, const GError* error)> done);

// Sets one property of a BlueZ object without waiting; a failure is logged.
void ble_set_property(GDBusConnection* connection, GCancellable* cancellable, const std::string& path,
                      const char* interface, const char* name, GVariant* value);

// Hex text of bytes ("0a1b"), for trace lines.
std::string ble_hex(const unsigned char* data, size_t size);

// BlueZ's bus name.
inline constexpr const char* BLUEZ_NAME = "org.bluez";
