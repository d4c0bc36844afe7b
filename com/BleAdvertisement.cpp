/*
 * Exports an LE advertisement object at a fixed path, answers BlueZ's property reads from the
 * fields the setters fill, and registers or unregisters it with an adapter's
 * LEAdvertisingManager1. No PropertiesChanged is ever emitted, so setter calls only reach BlueZ
 * through reads it makes later, such as those during registration. start() marks the advertisement
 * on at once and bumps generation_. The reply handler compares the generation it captured, so a
 * refusal that arrives after stop(), forget() or a newer start() leaves the current state alone. A
 * Release from BlueZ runs forget() and then onReleased.
 */
#include "com/BleAdvertisement.h"

#include "com/BleDbus.h"

namespace {
constexpr const char* TAG = "BLE";
constexpr const char* ADVERTISEMENT_IFACE = "org.bluez.LEAdvertisement1";
constexpr const char* MANAGER_IFACE = "org.bluez.LEAdvertisingManager1";

constexpr const char* kXml =
    "<node>"
    " <interface name='org.bluez.LEAdvertisement1'>"
    "  <method name='Release'/>"
    "  <property name='Type' type='s' access='read'/>"
    "  <property name='LocalName' type='s' access='read'/>"
    "  <property name='ManufacturerData' type='a{qv}' access='read'/>"
    "  <property name='Discoverable' type='b' access='read'/>"
    "  <property name='MinInterval' type='u' access='read'/>"
    "  <property name='MaxInterval' type='u' access='read'/>"
    " </interface>"
    "</node>";

GDBusNodeInfo* introspection() {
  // Parsed once, on the first call. interfaces[0] is the only interface the XML declares.
  static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kXml, nullptr);
  return info;
}
}  // namespace

BleAdvertisement::BleAdvertisement(GDBusConnection* connection, GCancellable* cancellable, const std::string& path)
    : connection_(connection), cancellable_(cancellable), path_(path) {
  // The set_property slot is null because every property in the XML is read-only.
  static const GDBusInterfaceVTable vtable = {methodCall, getProperty, nullptr, {}};
  GError* error = nullptr;
  // `this` is the user data both callbacks receive. No destroy notify is given, so the destructor
  // must unregister before the object goes away.
  registration_ = g_dbus_connection_register_object(connection_, path_.c_str(), introspection()->interfaces[0],
                                                    &vtable, this, nullptr, &error);
  // A zero id makes start() refuse and exported() return false.
  if (registration_ == 0) {
    ble_log(BLE_LOG_ERROR, TAG, "advertisement not exported: %s", error->message);
    g_error_free(error);
  }
}

BleAdvertisement::~BleAdvertisement() {
  if (registration_ != 0) g_dbus_connection_unregister_object(connection_, registration_);
}

void BleAdvertisement::setInterval(uint32_t minMs, uint32_t maxMs) {
  minInterval_ = minMs;
  maxInterval_ = maxMs;
}

void BleAdvertisement::setManufacturerData(uint16_t companyId, const std::vector<uint8_t>& data) {
  companyId_ = companyId;
  manufacturerData_ = data;
}

void BleAdvertisement::start(const std::string& adapterPath) {
  // Turning on twice is refused, and so is turning on with no adapter or no exported object.
  if (on_ || adapterPath.empty() || registration_ == 0) return;
  on_ = true;
  adapterPath_ = adapterPath;
  // Example: start (generation 1), stop (2), start (3). A refusal for generation 1 that arrives
  // now sees 1 != 3 and is ignored.
  const unsigned generation = ++generation_;
  ble_call(connection_, cancellable_, adapterPath_, MANAGER_IFACE, "RegisterAdvertisement",
           g_variant_new("(o@a{sv})", path_.c_str(), g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)),
           [this, generation](GVariant*, const GError* error) {
             if (error == nullptr) {
               ble_log(BLE_LOG_DEBUG, TAG, "advertising on %s", adapterPath_.c_str());
               return;
             }
             ble_log(BLE_LOG_ERROR, TAG, "advertisement not registered: %s", ble_error_text(error).c_str());
             // Only the refusal is filtered. A success from a stale generation is just logged.
             if (generation != generation_) return;
             on_ = false;
             if (onFailed) onFailed(ble_error_text(error));
           });
}

void BleAdvertisement::stop() {
  if (!on_) return;
  on_ = false;
  // Any register reply still in flight now carries an older generation and cannot switch on_ or
  // call onFailed.
  ++generation_;
  // Goes to the adapter recorded by start(). A failure is only logged at debug level, because on_
  // is already false.
  ble_call(connection_, cancellable_, adapterPath_, MANAGER_IFACE, "UnregisterAdvertisement",
           g_variant_new("(o)", path_.c_str()), [](GVariant*, const GError* error) {
             if (error != nullptr)
               ble_log(BLE_LOG_DEBUG, TAG, "advertisement not unregistered: %s", ble_error_text(error).c_str());
           });
}

void BleAdvertisement::forget() {
  // No D-Bus call is made. It only invalidates pending replies, for the case where the manager is
  // gone.
  on_ = false;
  ++generation_;
}

void BleAdvertisement::methodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                                  GVariant*, GDBusMethodInvocation* invocation, gpointer data) {
  auto* self = static_cast<BleAdvertisement*>(data);
  if (g_strcmp0(method, "Release") == 0) {
    // The empty reply goes out before the callback runs, so BlueZ is not kept waiting on it.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    ble_log(BLE_LOG_DEBUG, TAG, "advertisement released");
    self->forget();
    if (self->onReleased) self->onReleased();
    return;
  }
  g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
}

GVariant* BleAdvertisement::getProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                        const gchar* property, GError** error, gpointer data) {
  auto* self = static_cast<BleAdvertisement*>(data);
  const std::string name = property;
  if (name == "Type") return g_variant_new_string("peripheral");
  if (name == "LocalName") return g_variant_new_string(self->localName_.c_str());
  if (name == "Discoverable") return g_variant_new_boolean(self->discoverable_);
  if (name == "MinInterval") return g_variant_new_uint32(self->minInterval_);
  if (name == "MaxInterval") return g_variant_new_uint32(self->maxInterval_);
  // One dictionary entry keyed by companyId_. An empty data vector still yields that entry,
  // holding an empty byte array.
  if (name == "ManufacturerData") {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{qv}"));
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, self->manufacturerData_.data(),
                                                self->manufacturerData_.size(), 1);
    g_variant_builder_add(&builder, "{qv}", self->companyId_, bytes);
    return g_variant_builder_end(&builder);
  }
  // Unknown names fail with UnknownProperty and a null result.
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
  return nullptr;
}
