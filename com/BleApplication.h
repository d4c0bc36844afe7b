#pragma once
// A local GATT application exported on the system bus: an object manager at the root path, the
// services (org.bluez.GattService1) and their characteristics (org.bluez.GattCharacteristic1).
// It is registered with an adapter's GattManager1; BlueZ reads the objects from this process
// before it answers, so registering is asynchronous. Reads are refused; writes, the start and stop
// of notifications are handed to the callbacks; notify() sends a value to subscribed centrals.
#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Characteristic properties (the GATT property bits).
enum BleCharFlags : unsigned {
  BLE_CHAR_BROADCAST = 1,
  BLE_CHAR_READ = 2,
  BLE_CHAR_WRITE_WITHOUT_RESPONSE = 4,
  BLE_CHAR_WRITE = 8,
  BLE_CHAR_NOTIFY = 16,
  BLE_CHAR_INDICATE = 32,
};

class BleApplication {
 public:
  // What a write carried besides its bytes; mtu 0 when BlueZ did not report one.
  struct WriteOptions {
    int mtu = 0;
    std::string device;
  };

  // Nothing is exported before exportObjects().
  BleApplication(GDBusConnection* connection, GCancellable* cancellable, const std::string& rootPath);
  ~BleApplication();
  BleApplication(const BleApplication&) = delete;
  BleApplication& operator=(const BleApplication&) = delete;

  void addService(const std::string& uuid);
  // Adds to the service of that UUID (added before); `flags` are BleCharFlags.
  void addCharacteristic(const std::string& serviceUuid, const std::string& uuid, unsigned flags);
  // Exports every object; false when one could not be exported (logged).
  bool exportObjects();

  // Registers with the adapter; the outcome arrives through onRegistered.
  void registerWith(const std::string& adapterPath);
  void unregister();
  // Forgets the registration without a call (BlueZ or the adapter is gone).
  void forget();
  bool registered() const { return registered_; }

  // Sends `data` as the characteristic's new value to the centrals that subscribed to it; false
  // when nobody subscribed or the signal could not be sent (then `error`, when given, says why;
  // nothing is logged here: a caller sending many may tell it once).
  bool notify(const std::string& charUuid, const uint8_t* data, size_t size, std::string* error = nullptr);
  bool isNotifying(const std::string& charUuid) const;

  // The object path of a characteristic ("" when unknown).
  std::string charPath(const std::string& charUuid) const;
  const std::string& rootPath() const { return rootPath_; }

  std::function<void(const std::string& charUuid, const uint8_t* data, size_t size, const WriteOptions&)> onWrite;
  std::function<void(const std::string& charUuid)> onStartNotify;
  std::function<void(const std::string& charUuid)> onStopNotify;
  // Sent after each notify(), with the value sent.
  std::function<void(const std::string& charUuid, const uint8_t* data, size_t size)> onUpdated;
  std::function<void(bool ok, const std::string& reason)> onRegistered;

 private:
  struct Characteristic {
    BleApplication* owner = nullptr;
    std::string uuid;
    std::string path;
    std::string servicePath;
    unsigned flags = 0;
    bool notifying = false;
    std::vector<uint8_t> value;
    guint registration = 0;
  };
  struct Service {
    std::string uuid;
    std::string path;
    std::vector<std::unique_ptr<Characteristic>> characteristics;
    guint registration = 0;
  };

  static void rootCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
                       GDBusMethodInvocation* invocation, gpointer self);
  static void charCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                       GVariant* parameters, GDBusMethodInvocation* invocation, gpointer characteristic);
  static GVariant* serviceProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                   GError** error, gpointer service);
  static GVariant* charProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                GError** error, gpointer characteristic);

  GVariant* managedObjects() const;
  GVariant* serviceProperties(const Service& service) const;
  GVariant* charProperties(const Characteristic& characteristic) const;
  Characteristic* find(const std::string& charUuid) const;
  // False, with the reason in `error`, when the signal could not be sent.
  bool emitChanged(const Characteristic& characteristic, const char* property, GVariant* value,
                   std::string* error = nullptr);

  GDBusConnection* const connection_;
  GCancellable* const cancellable_;
  const std::string rootPath_;
  std::vector<std::unique_ptr<Service>> services_;
  guint rootRegistration_ = 0;
  std::string adapterPath_;
  bool registered_ = false;
  unsigned generation_ = 0;
};
