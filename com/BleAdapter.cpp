#include "com/BleAdapter.h"


#include "com/BleDbus.h"

namespace {
constexpr const char* TAG = "BLE";
constexpr const char* ADAPTER_IFACE = "org.bluez.Adapter1";
constexpr const char* DEVICE_IFACE = "org.bluez.Device1";

// The value of a boolean or string member of a{sv}; false / empty when missing.
bool lookupBool(GVariant* dict, const char* key, bool* value) {
  gboolean b = FALSE;
  if (!g_variant_lookup(dict, key, "b", &b)) return false;
  *value = b;
  return true;
}

bool lookupString(GVariant* dict, const char* key, std::string* value) {
  const gchar* s = nullptr;
  if (!g_variant_lookup(dict, key, "&s", &s)) return false;
  *value = s;
  return true;
}
}  // namespace

BleAdapter::BleAdapter(GDBusConnection* connection, GCancellable* cancellable)
    : connection_(connection), cancellable_(cancellable) {}

BleAdapter::~BleAdapter() {
  if (watch_ != 0) g_bus_unwatch_name(watch_);
  if (subscription_ != 0) g_dbus_connection_signal_unsubscribe(connection_, subscription_);
}

void BleAdapter::start() {
  subscription_ = g_dbus_connection_signal_subscribe(connection_, BLUEZ_NAME, nullptr, nullptr, nullptr, nullptr,
                                                     G_DBUS_SIGNAL_FLAGS_NONE, signalReceived, this, nullptr);
  watch_ = g_bus_watch_name_on_connection(connection_, BLUEZ_NAME, G_BUS_NAME_WATCHER_FLAGS_NONE, nameAppeared,
                                          nameVanished, this, nullptr);
}

void BleAdapter::nameAppeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
  auto* self = static_cast<BleAdapter*>(data);
  ble_call(self->connection_, self->cancellable_, "/", "org.freedesktop.DBus.ObjectManager", "GetManagedObjects",
           nullptr, [self](GVariant* reply, const GError* error) {
             if (error != nullptr) {
               ble_log(BLE_LOG_WARN, TAG, "BlueZ objects unreadable: %s", ble_error_text(error).c_str());
               if (self->path_.empty() && self->onNoAdapter) self->onNoAdapter();
               return;
             }
             GVariant* objects = g_variant_get_child_value(reply, 0);
             self->objectsReceived(objects);
             g_variant_unref(objects);
           });
}

void BleAdapter::nameVanished(GDBusConnection*, const gchar*, gpointer data) {
  auto* self = static_cast<BleAdapter*>(data);
  self->devices_.clear();
  if (!self->path_.empty())
    self->lose();
  else if (self->onNoAdapter)
    self->onNoAdapter();
}

void BleAdapter::objectsReceived(GVariant* objects) {
  // The first adapter in path order, hci0 when there is one.
  std::string chosen;
  GVariant* chosenProperties = nullptr;
  GVariantIter iter;
  const gchar* path = nullptr;
  GVariant* interfaces = nullptr;
  g_variant_iter_init(&iter, objects);
  while (g_variant_iter_next(&iter, "{&o@a{sa{sv}}}", &path, &interfaces)) {
    GVariant* adapter = g_variant_lookup_value(interfaces, ADAPTER_IFACE, G_VARIANT_TYPE_VARDICT);
    if (adapter != nullptr) {
      std::string candidate = path;
      bool better = chosen.empty() || (candidate.ends_with("/hci0") && !chosen.ends_with("/hci0")) ||
                    (candidate < chosen && candidate.ends_with("/hci0") == chosen.ends_with("/hci0"));
      if (better) {
        if (chosenProperties != nullptr) g_variant_unref(chosenProperties);
        chosen = candidate;
        chosenProperties = adapter;
      } else {
        g_variant_unref(adapter);
      }
    }
    GVariant* device = g_variant_lookup_value(interfaces, DEVICE_IFACE, G_VARIANT_TYPE_VARDICT);
    if (device != nullptr) {
      updateDevice(path, device);
      g_variant_unref(device);
    }
    g_variant_unref(interfaces);
  }
  if (chosen.empty()) {
    if (path_.empty() && onNoAdapter) onNoAdapter();
    return;
  }
  if (path_.empty()) take(chosen, chosenProperties);
  g_variant_unref(chosenProperties);
}

void BleAdapter::take(const std::string& path, GVariant* properties) {
  path_ = path;
  bool powered = false;
  lookupBool(properties, "Powered", &powered);
  powered_ = powered;
  ble_log(BLE_LOG_INFO, TAG, "adapter %s", path_.c_str());
  if (onAdapter) onAdapter();
}

void BleAdapter::lose() {
  ble_log(BLE_LOG_WARN, TAG, "adapter %s gone", path_.c_str());
  path_.clear();
  powered_ = false;
  if (onLost) onLost();
}

void BleAdapter::signalReceived(GDBusConnection*, const gchar*, const gchar* path, const gchar* interface,
                                const gchar* signal, GVariant* parameters, gpointer data) {
  auto* self = static_cast<BleAdapter*>(data);
  const std::string name = signal;
  if (g_strcmp0(interface, "org.freedesktop.DBus.ObjectManager") == 0) {
    if (name == "InterfacesAdded" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(oa{sa{sv}})"))) {
      const gchar* object = nullptr;
      GVariant* interfaces = nullptr;
      g_variant_get(parameters, "(&o@a{sa{sv}})", &object, &interfaces);
      self->interfacesAdded(object, interfaces);
      g_variant_unref(interfaces);
    } else if (name == "InterfacesRemoved" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(oas)"))) {
      const gchar* object = nullptr;
      GVariant* interfaces = nullptr;
      g_variant_get(parameters, "(&o@as)", &object, &interfaces);
      self->interfacesRemoved(object, interfaces);
      g_variant_unref(interfaces);
    }
  } else if (g_strcmp0(interface, "org.freedesktop.DBus.Properties") == 0 && name == "PropertiesChanged" &&
             g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)"))) {
    const gchar* changedInterface = nullptr;
    GVariant* changed = nullptr;
    g_variant_get(parameters, "(&s@a{sv}as)", &changedInterface, &changed, nullptr);
    self->propertiesChanged(path, changedInterface, changed);
    g_variant_unref(changed);
  }
}

void BleAdapter::interfacesAdded(const std::string& path, GVariant* interfaces) {
  GVariant* adapter = g_variant_lookup_value(interfaces, ADAPTER_IFACE, G_VARIANT_TYPE_VARDICT);
  if (adapter != nullptr) {
    if (path_.empty()) take(path, adapter);
    g_variant_unref(adapter);
  }
  GVariant* device = g_variant_lookup_value(interfaces, DEVICE_IFACE, G_VARIANT_TYPE_VARDICT);
  if (device != nullptr) {
    updateDevice(path, device);
    g_variant_unref(device);
  }
}

void BleAdapter::interfacesRemoved(const std::string& path, GVariant* interfaces) {
  GVariantIter iter;
  const gchar* interface = nullptr;
  g_variant_iter_init(&iter, interfaces);
  while (g_variant_iter_next(&iter, "&s", &interface)) {
    if (g_strcmp0(interface, ADAPTER_IFACE) == 0 && path == path_) {
      lose();
    } else if (g_strcmp0(interface, DEVICE_IFACE) == 0) {
      auto it = devices_.find(path);
      if (it == devices_.end()) continue;
      Device gone = it->second;
      devices_.erase(it);
      if (gone.connected && isDeviceOfAdapter(path) && onCentral) onCentral(path, gone.address, false);
    }
  }
}

void BleAdapter::propertiesChanged(const std::string& path, const std::string& interface, GVariant* changed) {
  if (interface == ADAPTER_IFACE && path == path_) {
    bool powered = false;
    if (lookupBool(changed, "Powered", &powered)) {
      powered_ = powered;
      if (onPowered) onPowered(powered);
    }
  } else if (interface == DEVICE_IFACE) {
    updateDevice(path, changed);
  }
}

void BleAdapter::updateDevice(const std::string& path, GVariant* properties) {
  Device& device = devices_[path];
  lookupString(properties, "Address", &device.address);
  bool connected = false;
  if (!lookupBool(properties, "Connected", &connected) || connected == device.connected) return;
  device.connected = connected;
  if (isDeviceOfAdapter(path) && onCentral) onCentral(path, device.address, connected);
}

bool BleAdapter::isDeviceOfAdapter(const std::string& device) const {
  return !path_.empty() && device.size() > path_.size() && device.compare(0, path_.size(), path_) == 0 &&
         device[path_.size()] == '/';
}

void BleAdapter::powerOn() {
  ble_set_property(connection_, cancellable_, path_, ADAPTER_IFACE, "Powered", g_variant_new_boolean(TRUE));
}

void BleAdapter::setAlias(const std::string& alias) {
  ble_set_property(connection_, cancellable_, path_, ADAPTER_IFACE, "Alias", g_variant_new_string(alias.c_str()));
}

void BleAdapter::discoverableOn() {
  ble_set_property(connection_, cancellable_, path_, ADAPTER_IFACE, "Discoverable", g_variant_new_boolean(TRUE));
}

void BleAdapter::pairableOff() {
  ble_set_property(connection_, cancellable_, path_, ADAPTER_IFACE, "Pairable", g_variant_new_boolean(FALSE));
}
