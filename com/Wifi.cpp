#include "com/Wifi.h"

#include <cstdio>

#include "nodes/NodeItem.h"
#include "nodes/NodePassword.h"
#include "nodes/Storage.h"
#include "porting/Clock.h"
#include "porting/CommandRunner.h"
#include "porting/DeviceIdentity.h"
#include "porting/JsonText.h"
#include "porting/StringUtils.h"
#include "porting/Task.h"

namespace {
constexpr const char* TAG_MDNS = "Wifi MDNS";

constexpr int64_t kRetryUs = 30000000;
constexpr int64_t kCheckUs = 10000000;
constexpr uint32_t kHandlerPeriodUs = 5000000;

std::atomic<bool> handlerThreadEnabled{true};

// The service file for the avahi daemon, written through a root shell.
std::string serviceFileCommand(const std::string& id, int port, const std::string& mac,
                               const std::string& name) {
  std::string command =
      "sudo tee /etc/avahi/services/http.service > /dev/null <<EOF\n"
      "<?xml version=\"1.0\" standalone='no'?>\n"
      "<!DOCTYPE service-group SYSTEM \"avahi-service.dtd\">\n"
      "<service-group>\n"
      "  <name replace-wildcards=\"yes\">kavro";
  command += id;
  command +=
      "</name>\n"
      "  <service>\n"
      "    <type>_http._tcp</type>\n"
      "    <port>";
  command += std::to_string(port);
  command +=
      "</port>\n"
      "    <txt-record>id=kavro</txt-record>\n"
      "    <txt-record>MAC=";
  command += mac;
  command +=
      "</txt-record>\n"
      "    <txt-record>name=";
  command += name;
  command +=
      "</txt-record>\n"
      "  </service>\n"
      "</service-group>\n"
      "EOF";
  return command;
}

Node* settingsParent(Node* root) {
  if (root == nullptr) return nullptr;
  Node* sys = root->pathToNode(root->getPath() + "\\sys");
  return sys != nullptr ? sys : root;
}
}  // namespace

Wifi::Wifi(Node* root, Node* nameNode, int port)
    : ComInterface(root),
      state(DISCONNECTED),
      lastConnect(0),
      lastCheck(0),
      listenAddress{},
      clientAddress{},
      nameNode(nameNode),
      port(port),
      listenSocket(-1),
      serverState(0) {
  Node* folder = new NodeItem(settingsParent(root), "wifi", "WiFi", "", "vfolder");
  ssid = new NodeItem(folder, "ssid", "SSID", "", "string");
  // The network key is stored and applied like any text but never reported to clients.
  password = new NodePassword(folder, "password", "Password", "", "string");
  stateNode = new NodeItem(folder, "state", "State", stateName(DISCONNECTED), "string");
  Storage::addItem(ssid);
  Storage::addItem(password);
}

void Wifi::setHandlerThreadEnabled(bool enabled) { handlerThreadEnabled.store(enabled); }

const char* Wifi::stateName(int state) {
  switch (state) {
    case CONNECTING: return "CONNECTING";
    case CONNECTED: return "CONNECTED";
    default: return "DISCONNECTED";
  }
}

void Wifi::initialize() {
  std::string name = nameNode != nullptr ? nameNode->toString() : std::string();
  std::string command = serviceFileCommand(DeviceIdentity::id(), port, DeviceIdentity::addressText(), name);
  if (commandRunner().run(command) != 0)
    printf("I (%s): Failed to write service file\n", TAG_MDNS);
  else
    printf("I (%s): Service file written successfully\n", TAG_MDNS);
  restartMDNS();
  if (handlerThreadEnabled.load())
    xTaskCreatePinnedToCore(connectionsHandler, "wifiConnectionsHandler", 0, this, 0, nullptr, 0);
  serverState = 0;
  for (Client& client : clients) client.buffer.reset(new char[bufferSize]());
}

void Wifi::restartMDNS() {
  commandRunner().run("sudo systemctl restart avahi-daemon > /dev/null");
  printf("I (%s): Avahi daemon restarted\n", TAG_MDNS);
}

void Wifi::launchConnectCommand(Wifi* wifi) {
  // Client-supplied texts reach the shell only inside single quotes.
  const std::string ssid = escape_sh(wifi->appliedSsid);
  const std::string password = escape_sh(wifi->appliedPassword);
  commandRunner().run("{ sudo nmcli device disconnect wlan0; sudo nmcli connection delete '" + ssid +
                      "'; sudo nmcli --wait 10 device wifi connect '" + ssid + "' password '" +
                      password + "' ifname wlan0; } > /dev/null 2>&1");
}

void Wifi::getConnectionState(Wifi* wifi) {
  int result = commandRunner().run("sudo nmcli -g DEVICE,STATE device | grep '^wlan0:connected' > /dev/null 2>&1");
  if (result == 0) {
    if (wifi->state.load(std::memory_order_relaxed) != CONNECTED) restartMDNS();
    wifi->state.store(CONNECTED, std::memory_order_relaxed);
  } else {
    wifi->state.store(DISCONNECTED, std::memory_order_relaxed);
  }
}

void Wifi::connectionsPass() {
  // The network is joined by the characters its name and key stand for (`Joe\"s net` names
  // `Joe"s net`), from the bytes as stored, also when they are not shown as they are.
  const std::string ssidValue = jsonTextDecoded(ssid->storedText());
  const std::string passwordValue = jsonTextDecoded(password->toString());
  bool changed = ssidValue != appliedSsid || passwordValue != appliedPassword;
  bool retry = state.load(std::memory_order_relaxed) == DISCONNECTED &&
               (lastConnect == 0 || esp_timer_get_time() - lastConnect > kRetryUs);
  if (ssidValue.empty()) {
    // The join command first drops whatever connection wlan0 has: without a network name to join
    // it would only cut the unit off, at every start. No name, no network of ours: nothing is run
    // and the state says DISCONNECTED. A name written later differs from this applied one and is
    // joined, then checked, at the next pass.
    appliedPassword = passwordValue;
    appliedSsid = ssidValue;
    state.store(DISCONNECTED, std::memory_order_relaxed);
    lastCheck = 0;
    return;
  }
  if (changed || retry) {
    appliedPassword = passwordValue;
    appliedSsid = ssidValue;
    state.store(CONNECTING, std::memory_order_relaxed);
    launchConnectCommand(this);
    lastConnect = esp_timer_get_time();
  }
  if (lastCheck == 0 || esp_timer_get_time() - lastCheck > kCheckUs) {
    getConnectionState(this);
    lastCheck = esp_timer_get_time();
  }
}

void Wifi::connectionsHandler(void* wifi) {
  auto* self = static_cast<Wifi*>(wifi);
  for (;;) {
    self->connectionsPass();
    vTaskDelay(kHandlerPeriodUs);
  }
}
