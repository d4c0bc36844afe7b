/*
 * Builds a GATT application tree under rootPath_ and exports it on the bus: services are numbered
 * under the root and characteristics under their service. It then registers the tree with an
 * adapter's GattManager1. The calls go in this order: addService and addCharacteristic, then
 * exportObjects, then registerWith once an adapter path is known, and unregister or forget when it
 * goes. BlueZ reads the tree through GetManagedObjects on the root and drives characteristics
 * through WriteValue and StartNotify/StopNotify, which reach onWrite, onStartNotify and
 * onStopNotify. notify() pushes a value as a PropertiesChanged signal only while notifications are
 * on. Register replies are filtered by a generation counter, so a late reply cannot overwrite
 * newer state.
 */
#include "com/BleApplication.h"

#include "com/BleDbus.h"

namespace {
constexpr const char* TAG = "BLE";
constexpr const char* SERVICE_IFACE = "org.bluez.GattService1";
constexpr const char* CHAR_IFACE = "org.bluez.GattCharacteristic1";
constexpr const char* MANAGER_IFACE = "org.bluez.GattManager1";

constexpr const char* kXml =
    "<node>"
    " <interface name='org.freedesktop.DBus.ObjectManager'>"
    "  <method name='GetManagedObjects'><arg type='a{oa{sa{sv}}}' name='objects' direction='out'/></method>"
    " </interface>"
    " <interface name='org.bluez.GattService1'>"
    "  <property name='UUID' type='s' access='read'/>"
    "  <property name='Primary' type='b' access='read'/>"
    " </interface>"
    " <interface name='org.bluez.GattCharacteristic1'>"
    "  <method name='ReadValue'>"
    "   <arg type='a{sv}' name='options' direction='in'/><arg type='ay' name='value' direction='out'/>"
    "  </method>"
    "  <method name='WriteValue'>"
    "   <arg type='ay' name='value' direction='in'/><arg type='a{sv}' name='options' direction='in'/>"
    "  </method>"
    "  <method name='StartNotify'/>"
    "  <method name='StopNotify'/>"
    "  <property name='UUID' type='s' access='read'/>"
    "  <property name='Service' type='o' access='read'/>"
    "  <property name='Flags' type='as' access='read'/>"
    "  <property name='Value' type='ay' access='read'/>"
    "  <property name='Notifying' type='b' access='read'/>"
    " </interface>"
    "</node>";

GDBusNodeInfo* introspection() {
  static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kXml, nullptr);
  return info;
}

// Emits names in table order, whatever order the bits were combined in. For example,
// BLE_CHAR_NOTIFY|BLE_CHAR_READ gives ["read","notify"], and zero gives an empty array.
GVariant* flagNames(unsigned flags) {
  static const struct {
    unsigned bit;
    const char* name;
  } names[] = {{BLE_CHAR_BROADCAST, "broadcast"},
               {BLE_CHAR_READ, "read"},
               {BLE_CHAR_WRITE_WITHOUT_RESPONSE, "write-without-response"},
               {BLE_CHAR_WRITE, "write"},
               {BLE_CHAR_NOTIFY, "notify"},
               {BLE_CHAR_INDICATE, "indicate"}};
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
  for (const auto& n : names)
    if (flags & n.bit) g_variant_builder_add(&builder, "s", n.name);
  return g_variant_builder_end(&builder);
}

// An empty vector gives an empty byte array.
GVariant* bytes(const std::vector<uint8_t>& value) {
  return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, value.data(), value.size(), 1);
}
}  // namespace

BleApplication::BleApplication(GDBusConnection* connection, GCancellable* cancellable, const std::string& rootPath)
    : connection_(connection), cancellable_(cancellable), rootPath_(rootPath) {}

// Children are unregistered before the root. Only nonzero ids are passed, so objects that failed
// or were never exported are skipped.
BleApplication::~BleApplication() {
  for (auto& service : services_) {
    for (auto& characteristic : service->characteristics)
      if (characteristic->registration != 0) g_dbus_connection_unregister_object(connection_, characteristic->registration);
    if (service->registration != 0) g_dbus_connection_unregister_object(connection_, service->registration);
  }
  if (rootRegistration_ != 0) g_dbus_connection_unregister_object(connection_, rootRegistration_);
}

void BleApplication::addService(const std::string& uuid) {
  auto service = std::make_unique<Service>();
  service->uuid = uuid;
  // Paths come from the insertion index. The third service added gets rootPath_ + "/service2".
  service->path = rootPath_ + "/service" + std::to_string(services_.size());
  services_.push_back(std::move(service));
}

// The characteristic goes to the first service whose uuid matches. With no match it is silently
// dropped.
void BleApplication::addCharacteristic(const std::string& serviceUuid, const std::string& uuid, unsigned flags) {
  for (auto& service : services_) {
    if (service->uuid != serviceUuid) continue;
    auto characteristic = std::make_unique<Characteristic>();
    // GDBus hands the Characteristic itself to the callbacks, so owner is how charCall reaches the
    // application.
    characteristic->owner = this;
    characteristic->uuid = uuid;
    characteristic->servicePath = service->path;
    // For example, the second characteristic of ".../service1" becomes ".../service1/char1".
    characteristic->path = service->path + "/char" + std::to_string(service->characteristics.size());
    characteristic->flags = flags;
    service->characteristics.push_back(std::move(characteristic));
    return;
  }
}

// Must follow every addService/addCharacteristic call. Anything added afterwards is not exported.
bool BleApplication::exportObjects() {
  static const GDBusInterfaceVTable rootVtable = {rootCall, nullptr, nullptr, {}};
  static const GDBusInterfaceVTable serviceVtable = {nullptr, serviceProperty, nullptr, {}};
  static const GDBusInterfaceVTable charVtable = {charCall, charProperty, nullptr, {}};
  GDBusNodeInfo* info = introspection();
  GError* error = nullptr;
  // The root carries only ObjectManager (interfaces[0]), services carry interfaces[1] and
  // characteristics carry interfaces[2], matching the order in kXml.
  rootRegistration_ =
      g_dbus_connection_register_object(connection_, rootPath_.c_str(), info->interfaces[0], &rootVtable, this, nullptr, &error);
  for (auto& service : services_) {
    // The first failure stops further exports. Objects already exported keep their ids, and the
    // destructor removes them.
    if (error != nullptr) break;
    service->registration = g_dbus_connection_register_object(connection_, service->path.c_str(), info->interfaces[1],
                                                              &serviceVtable, service.get(), nullptr, &error);
    for (auto& characteristic : service->characteristics) {
      if (error != nullptr) break;
      characteristic->registration = g_dbus_connection_register_object(
          connection_, characteristic->path.c_str(), info->interfaces[2], &charVtable, characteristic.get(), nullptr, &error);
    }
  }
  if (error == nullptr) return true;
  ble_log(BLE_LOG_ERROR, TAG, "GATT application not exported: %s", error->message);
  g_error_free(error);
  return false;
}

void BleApplication::registerWith(const std::string& adapterPath) {
  // Needs the root to be exported, so it only works after a successful exportObjects.
  if (adapterPath.empty() || rootRegistration_ == 0) return;
  adapterPath_ = adapterPath;
  const unsigned generation = ++generation_;
  ble_call(connection_, cancellable_, adapterPath_, MANAGER_IFACE, "RegisterApplication",
           g_variant_new("(o@a{sv})", rootPath_.c_str(), g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)),
           [this, generation](GVariant*, const GError* error) {
             // unregister(), forget() or a newer registerWith() bump generation_, so a reply to an
             // older request is dropped here.
             if (generation != generation_) return;
             registered_ = error == nullptr;
             if (onRegistered) onRegistered(registered_, ble_error_text(error));
           });
}

void BleApplication::unregister() {
  // An empty adapterPath_ means nothing is registered or it was already forgotten, so a second
  // unregister is a no-op.
  if (adapterPath_.empty()) return;
  ++generation_;
  registered_ = false;
  ble_call(connection_, cancellable_, adapterPath_, MANAGER_IFACE, "UnregisterApplication",
           g_variant_new("(o)", rootPath_.c_str()), [](GVariant*, const GError* error) {
             if (error != nullptr)
               ble_log(BLE_LOG_DEBUG, TAG, "GATT application not unregistered: %s", ble_error_text(error).c_str());
           });
  // Cleared only after the call, which still needed the path.
  adapterPath_.clear();
}

// The local counterpart of unregister(): no call is made, but pending replies are invalidated and
// the state is reset.
void BleApplication::forget() {
  ++generation_;
  registered_ = false;
  adapterPath_.clear();
  // The centrals went with BlueZ; a new BlueZ starts notifications again.
  for (auto& service : services_)
    for (auto& characteristic : service->characteristics) characteristic->notifying = false;
}

// Linear search in service order. If a uuid appears in two services, the earlier one wins.
BleApplication::Characteristic* BleApplication::find(const std::string& charUuid) const {
  for (const auto& service : services_)
    for (const auto& characteristic : service->characteristics)
      if (characteristic->uuid == charUuid) return characteristic.get();
  return nullptr;
}

std::string BleApplication::charPath(const std::string& charUuid) const {
  Characteristic* characteristic = find(charUuid);
  return characteristic != nullptr ? characteristic->path : std::string();
}

bool BleApplication::isNotifying(const std::string& charUuid) const {
  Characteristic* characteristic = find(charUuid);
  return characteristic != nullptr && characteristic->notifying;
}

// Returns false without setting *error when the characteristic is unknown, not notifying or not
// exported. The stored value is what later Value reads return.
bool BleApplication::notify(const std::string& charUuid, const uint8_t* data, size_t size, std::string* error) {
  Characteristic* characteristic = find(charUuid);
  if (characteristic == nullptr || !characteristic->notifying || characteristic->registration == 0) return false;
  characteristic->value.assign(data, data + size);
  std::string failure;
  if (!emitChanged(*characteristic, "Value", bytes(characteristic->value), &failure)) {
    if (error != nullptr) *error = failure;
    return false;
  }
  // onUpdated runs only after the signal went out.
  if (onUpdated) onUpdated(charUuid, data, size);
  return true;
}

bool BleApplication::emitChanged(const Characteristic& characteristic, const char* property, GVariant* value,
                                 std::string* failure) {
  GVariantBuilder changed;
  g_variant_builder_init(&changed, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&changed, "{sv}", property, value);
  GError* error = nullptr;
  // A null destination broadcasts the signal. The body is (interface, changed properties, empty
  // invalidated list).
  if (!g_dbus_connection_emit_signal(connection_, nullptr, characteristic.path.c_str(), "org.freedesktop.DBus.Properties",
                                     "PropertiesChanged",
                                     g_variant_new("(sa{sv}@as)", CHAR_IFACE, &changed, g_variant_new_strv(nullptr, 0)), &error)) {
    // When the caller asks for the text, it is handed back instead of being logged.
    if (failure != nullptr)
      *failure = error->message;
    else
      ble_log(BLE_LOG_WARN, TAG, "%s not sent: %s", property, error->message);
    g_error_free(error);
    return false;
  }
  return true;
}

GVariant* BleApplication::serviceProperties(const Service& service) const {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&builder, "{sv}", "UUID", g_variant_new_string(service.uuid.c_str()));
  // Every service is announced as primary.
  g_variant_builder_add(&builder, "{sv}", "Primary", g_variant_new_boolean(TRUE));
  return g_variant_builder_end(&builder);
}

GVariant* BleApplication::charProperties(const Characteristic& characteristic) const {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&builder, "{sv}", "UUID", g_variant_new_string(characteristic.uuid.c_str()));
  g_variant_builder_add(&builder, "{sv}", "Service", g_variant_new_object_path(characteristic.servicePath.c_str()));
  g_variant_builder_add(&builder, "{sv}", "Flags", flagNames(characteristic.flags));
  g_variant_builder_add(&builder, "{sv}", "Value", bytes(characteristic.value));
  g_variant_builder_add(&builder, "{sv}", "Notifying", g_variant_new_boolean(characteristic.notifying));
  return g_variant_builder_end(&builder);
}

// Lists every service followed by its characteristics, each object with a single interface. The
// result is wrapped in a tuple because it is returned as the method's reply.
GVariant* BleApplication::managedObjects() const {
  GVariantBuilder objects;
  g_variant_builder_init(&objects, G_VARIANT_TYPE("a{oa{sa{sv}}}"));
  for (const auto& service : services_) {
    GVariantBuilder interfaces;
    g_variant_builder_init(&interfaces, G_VARIANT_TYPE("a{sa{sv}}"));
    g_variant_builder_add(&interfaces, "{s@a{sv}}", SERVICE_IFACE, serviceProperties(*service));
    // Adding the builder by pointer ends it, which is why it is initialised again for each
    // characteristic.
    g_variant_builder_add(&objects, "{oa{sa{sv}}}", service->path.c_str(), &interfaces);
    for (const auto& characteristic : service->characteristics) {
      g_variant_builder_init(&interfaces, G_VARIANT_TYPE("a{sa{sv}}"));
      g_variant_builder_add(&interfaces, "{s@a{sv}}", CHAR_IFACE, charProperties(*characteristic));
      g_variant_builder_add(&objects, "{oa{sa{sv}}}", characteristic->path.c_str(), &interfaces);
    }
  }
  return g_variant_new("(@a{oa{sa{sv}}})", g_variant_builder_end(&objects));
}

void BleApplication::rootCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
                              GDBusMethodInvocation* invocation, gpointer data) {
  auto* self = static_cast<BleApplication*>(data);
  if (g_strcmp0(method, "GetManagedObjects") == 0) {
    g_dbus_method_invocation_return_value(invocation, self->managedObjects());
    return;
  }
  g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
}

void BleApplication::charCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                              GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto* characteristic = static_cast<Characteristic*>(data);
  BleApplication* self = characteristic->owner;
  const std::string name = method;
  if (name == "ReadValue") {
    // Reads are refused whatever the characteristic's flags say.
    g_dbus_method_invocation_return_dbus_error(invocation, "org.bluez.Error.Rejected", "Read not permitted");
  } else if (name == "WriteValue") {
    GVariant* value = nullptr;
    GVariant* options = nullptr;
    // The @ forms return new references, which are released after the callback.
    g_variant_get(parameters, "(@ay@a{sv})", &value, &options);
    WriteOptions written;
    guint16 mtu = 0;
    // mtu and device are optional options. When absent, the WriteOptions fields keep their
    // defaults.
    if (g_variant_lookup(options, "mtu", "q", &mtu)) written.mtu = mtu;
    const gchar* device = nullptr;
    if (g_variant_lookup(options, "device", "&o", &device)) written.device = device;
    gsize size = 0;
    // The pointer stays valid only until value is released, so onWrite must copy anything it
    // keeps.
    const auto* data = static_cast<const uint8_t*>(g_variant_get_fixed_array(value, &size, 1));
    if (self->onWrite) self->onWrite(characteristic->uuid, data, size, written);
    g_variant_unref(value);
    g_variant_unref(options);
    // A write is always acknowledged after the callback, whatever the callback did.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else if (name == "StartNotify" || name == "StopNotify") {
    // Only characteristics flagged notify or indicate accept StartNotify/StopNotify.
    if (!(characteristic->flags & (BLE_CHAR_NOTIFY | BLE_CHAR_INDICATE))) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.bluez.Error.NotSupported", "Notify not supported");
      return;
    }
    const bool start = name == "StartNotify";
    characteristic->notifying = start;
    // Answered before the callback, which may run a command: BlueZ is not kept waiting.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    // No failure pointer is passed, so a send error is only logged.
    self->emitChanged(*characteristic, "Notifying", g_variant_new_boolean(start));
    if (start && self->onStartNotify) self->onStartNotify(characteristic->uuid);
    if (!start && self->onStopNotify) self->onStopNotify(characteristic->uuid);
  } else {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
  }
}

// Serves single-property reads on a service object. Its user data is the Service, not the
// application.
GVariant* BleApplication::serviceProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                          GError** error, gpointer data) {
  auto* service = static_cast<Service*>(data);
  if (g_strcmp0(name, "UUID") == 0) return g_variant_new_string(service->uuid.c_str());
  if (g_strcmp0(name, "Primary") == 0) return g_variant_new_boolean(TRUE);
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
  return nullptr;
}

// Answers from the same fields as charProperties, one property at a time.
GVariant* BleApplication::charProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                       GError** error, gpointer data) {
  auto* characteristic = static_cast<Characteristic*>(data);
  const std::string property = name;
  if (property == "UUID") return g_variant_new_string(characteristic->uuid.c_str());
  if (property == "Service") return g_variant_new_object_path(characteristic->servicePath.c_str());
  if (property == "Flags") return flagNames(characteristic->flags);
  if (property == "Value") return bytes(characteristic->value);
  if (property == "Notifying") return g_variant_new_boolean(characteristic->notifying);
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
  return nullptr;
}
