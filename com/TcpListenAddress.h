#pragma once
// The address the unit's TCP server listens on. The board listens on every interface: its clients
// come over its Wi-Fi. A PC in the host profile listens on the loopback address only, unless
// PEDALYARD_TCP_ADDRESS names another IPv4 address ("0.0.0.0": every interface), since anyone who
// reaches the port can change every value and install an application image.
#include <netinet/in.h>

// Decided once, at the first call; a setting that is no IPv4 address is told in one line and the
// loopback address is used.
in_addr tcpListenAddress();
