#pragma once
// A private message bus standing in for the system bus, with the mocked BlueZ of
// bluez_le_mock.py on it, and a client connection that plays BlueZ's part towards the unit's
// exported objects: it starts notifications, writes RX and collects the TX notifications.
#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

// Why the bus cannot be had here (empty when it can): dbus-daemon or python3-dbusmock missing.
std::string bleBusMissing();

// What the mocked BlueZ holds of one registration.
struct BleRegistration {
  std::string owner;  // unique bus name of the registering process; empty when none
  std::string path;
  // a{oa{sa{sv}}} of a GATT application, a{sv} of an advertisement.
  GVariant* objects = nullptr;
  ~BleRegistration();
};

class BleTestBus {
 public:
  // Starts the bus (not the mock).
  BleTestBus();
  ~BleTestBus();
  BleTestBus(const BleTestBus&) = delete;
  BleTestBus& operator=(const BleTestBus&) = delete;

  const std::string& address() const { return address_; }
  bool valid() const { return client_ != nullptr; }

  // Stops the bus (and the mock on it) and starts it again at the same address, with the mock and
  // its adapter when asked; false when it did not come back.
  bool restart(bool withBlueZ = true);

  // Starts the mocked BlueZ (adding adapter hci0 when asked); false when it did not come up.
  bool startBlueZ(bool withAdapter = true);
  void stopBlueZ();
  ChildProcess* blueZ() { return mock_.get(); }

  // A method call on the bus, waiting for the answer; null with `error` (when given) set on failure.
  GVariant* call(const std::string& destination, const std::string& path, const char* interface,
                 const char* method, GVariant* parameters, std::string* error = nullptr);
  // The same call without waiting: `done` gets the answer (null and the error's name or text on
  // failure) from pump, in the order it arrived among the notifications.
  void callAsync(const std::string& destination, const std::string& path, const char* interface, const char* method,
                 GVariant* parameters, std::function<void(GVariant*, const std::string&)> done);
  // A call to the mock's control interface on "/".
  GVariant* mock(const char* method, GVariant* parameters);

  // The registered GATT application and advertisement of hci0.
  std::unique_ptr<BleRegistration> application();
  std::unique_ptr<BleRegistration> advertisement(unsigned* registrations = nullptr);
  // The LE manager methods called on hci0 so far, in order.
  std::vector<std::string> managerCalls();
  // A property of the mocked adapter hci0.
  GVariant* adapterProperty(const char* name);

  // As BlueZ towards the unit's GATT objects (of `owner`): starts the notifications of `path`, and
  // writes `bytes` to `path` as a central of that MTU (0: none reported) and device path (may be
  // empty) would. False, with `error` when given, when the call failed.
  bool startNotify(const std::string& owner, const std::string& path, std::string* error = nullptr);
  bool writeValue(const std::string& owner, const std::string& path, const std::string& bytes, int mtu = 0,
                  const std::string& device = "", std::string* error = nullptr);
  // Adds a device of that address to hci0 and connects it; its object path.
  std::string connectDevice(const std::string& address);

  // Subscribes to the value notifications of the characteristic at `path` of `owner`.
  void watchNotifications(const std::string& owner, const std::string& path);
  // Notifications received so far (their bytes), oldest first.
  std::vector<std::string>& notifications() { return notifications_; }

  // Runs `tick` and the client's signals until `done` or the time is up.
  bool pump(const std::function<bool()>& done, std::chrono::milliseconds timeout,
            const std::function<void()>& tick = {});

 private:
  static void notified(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                       GVariant* parameters, gpointer self);
  void startDaemon();
  void stopDaemon();

  TempDir dir_;
  std::unique_ptr<ChildProcess> daemon_;
  std::unique_ptr<ChildProcess> mock_;
  std::string address_;
  GMainContext* context_ = nullptr;
  GDBusConnection* client_ = nullptr;
  guint subscription_ = 0;
  std::vector<std::string> notifications_;
};

// The GATT objects of a registered application, by characteristic UUID.
struct BleGattView {
  explicit BleGattView(GVariant* objects);
  std::string servicePath;
  std::string serviceUuid;
  bool primary = false;
  struct Char {
    std::string path;
    std::string service;
    std::vector<std::string> flags;
  };
  std::map<std::string, Char> chars;
};

// An a{sv} as a map of GVariant texts ("'peripheral'", "uint32 100", ...).
std::map<std::string, std::string> bleProperties(GVariant* dict);
