#pragma once
// The LE advertisement the unit exports on the system bus (org.bluez.LEAdvertisement1) and
// registers with an adapter's LEAdvertisingManager1. Registering is asynchronous: BlueZ reads the
// advertisement's properties from this process before it answers, so the BLE thread's main loop
// must run meanwhile.
#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class BleAdvertisement {
 public:
  // Exports the object at `path`. Nothing is registered yet.
  BleAdvertisement(GDBusConnection* connection, GCancellable* cancellable, const std::string& path);
  ~BleAdvertisement();
  BleAdvertisement(const BleAdvertisement&) = delete;
  BleAdvertisement& operator=(const BleAdvertisement&) = delete;

  // False when the object could not be exported (logged).
  bool exported() const { return registration_ != 0; }

  void setGeneralDiscoverable(bool discoverable) { discoverable_ = discoverable; }
  void setInterval(uint32_t minMs, uint32_t maxMs);
  void setManufacturerData(uint16_t companyId, const std::vector<uint8_t>& data);
  void setLocalName(const std::string& name) { localName_ = name; }

  // Registers with the adapter; nothing while already on. A refusal turns it off again and is
  // reported through onFailed.
  void start(const std::string& adapterPath);
  // Unregisters; nothing while off.
  void stop();
  // Forgets the registration without a call (BlueZ or the adapter is gone).
  void forget();
  // On, or being registered.
  bool isOn() const { return on_; }

  std::function<void(const std::string& reason)> onFailed;
  // BlueZ dropped the advertisement by itself (Release).
  std::function<void()> onReleased;

 private:
  static void methodCall(GDBusConnection*, const gchar* sender, const gchar* path, const gchar* interface,
                         const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* getProperty(GDBusConnection*, const gchar* sender, const gchar* path, const gchar* interface,
                               const gchar* property, GError** error, gpointer self);

  GDBusConnection* const connection_;
  GCancellable* const cancellable_;
  const std::string path_;
  guint registration_ = 0;
  std::string adapterPath_;
  bool on_ = false;
  // Tells a late answer to an earlier start from the answer to the current one.
  unsigned generation_ = 0;

  bool discoverable_ = false;
  uint32_t minInterval_ = 0;
  uint32_t maxInterval_ = 0;
  uint16_t companyId_ = 0;
  std::vector<uint8_t> manufacturerData_;
  std::string localName_;
};
