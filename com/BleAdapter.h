#pragma once
// The default Bluetooth adapter as BlueZ offers it on the system bus. It follows BlueZ coming and
// going: the adapter is taken when BlueZ (or its first adapter) appears and let go when it
// disappears, so a BlueZ that starts late or restarts is picked up again. It reports the
// adapter's powered state and the centrals that connect to it and leave.
#include <gio/gio.h>

#include <functional>
#include <map>
#include <string>

class BleAdapter {
 public:
  // Nothing happens before start(). The connection and the cancellable are borrowed.
  BleAdapter(GDBusConnection* connection, GCancellable* cancellable);
  ~BleAdapter();
  BleAdapter(const BleAdapter&) = delete;
  BleAdapter& operator=(const BleAdapter&) = delete;

  // Watches BlueZ; the callbacks follow on this thread.
  void start();

  // The adapter's object path ("/org/bluez/hci0"); empty while there is none.
  const std::string& path() const { return path_; }
  bool powered() const { return powered_; }

  void powerOn();
  void setAlias(const std::string& alias);
  void discoverableOn();
  void pairableOff();

  // An adapter was taken (path() is set).
  std::function<void()> onAdapter;
  // No adapter could be found when BlueZ appeared or started.
  std::function<void()> onNoAdapter;
  // The adapter or BlueZ went away (path() is empty again).
  std::function<void()> onLost;
  std::function<void(bool powered)> onPowered;
  // A device connected to the adapter or left it: its object path and address.
  std::function<void(const std::string& device, const std::string& address, bool connected)> onCentral;

 private:
  struct Device {
    std::string address;
    bool connected = false;
  };

  static void nameAppeared(GDBusConnection*, const gchar* name, const gchar* owner, gpointer self);
  static void nameVanished(GDBusConnection*, const gchar* name, gpointer self);
  static void signalReceived(GDBusConnection*, const gchar* sender, const gchar* path, const gchar* interface,
                             const gchar* signal, GVariant* parameters, gpointer self);

  void objectsReceived(GVariant* objects);
  void interfacesAdded(const std::string& path, GVariant* interfaces);
  void interfacesRemoved(const std::string& path, GVariant* interfaces);
  void propertiesChanged(const std::string& path, const std::string& interface, GVariant* changed);
  void take(const std::string& path, GVariant* properties);
  void lose();
  bool isDeviceOfAdapter(const std::string& device) const;
  void updateDevice(const std::string& path, GVariant* properties);

  GDBusConnection* const connection_;
  GCancellable* const cancellable_;
  guint watch_ = 0;
  guint subscription_ = 0;
  std::string path_;
  bool powered_ = false;
  std::map<std::string, Device> devices_;
};
