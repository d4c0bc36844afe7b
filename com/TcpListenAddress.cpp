#include "com/TcpListenAddress.h"

#include <arpa/inet.h>
#include <cstdio>
#include <string>

#include "porting/HostProfile.h"
#include "porting/LogText.h"

namespace {
constexpr const char* TAG = "Wifi";

in_addr decide() {
  in_addr address{};
  if (!HostProfile::isHost()) {
    address.s_addr = htonl(INADDR_ANY);
    return address;
  }
  const std::string text = HostProfile::value("PEDALYARD_TCP_ADDRESS");
  if (!text.empty() && inet_pton(AF_INET, text.c_str(), &address) == 1) return address;
  if (!text.empty())
    printf("W (%s): PEDALYARD_TCP_ADDRESS=%s is no IPv4 address, listening on 127.0.0.1 only\n", TAG, logText(text).c_str());
  address.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}
}  // namespace

in_addr tcpListenAddress() {
  // The function-local static runs decide() once, so the environment is read and any warning
  // printed at most once.
  static const in_addr decided = decide();
  return decided;
}
