// The TCP server of the Wi-Fi transport: up to three clients, each with its own receive buffer and
// its own queue of reply bytes, all served from the communication thread without ever blocking it.
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "com/TcpListenAddress.h"
#include "com/Wifi.h"
#include "nodes/NodeItem.h"
#include "porting/Clock.h"
#include "porting/HostProfile.h"
#include "porting/Update.h"

namespace {
constexpr const char* TAG = "Wifi";

// A reply buffer that once held a very large reply gives its memory back.
constexpr size_t kKeptReplyCapacity = 256 * 1024;

bool wouldBlock(int error) {
  return error == EAGAIN || error == EWOULDBLOCK || error == EINPROGRESS || error == EINTR;
}

// Errors of a connection that went away before it was accepted: the listen socket is fine.
bool transientAcceptError(int error) {
  switch (error) {
    case EINTR:
    case ECONNABORTED:
    case EPROTO:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case ENETUNREACH:
      return true;
    default:
      return false;
  }
}

bool setNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL, 0);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}
}  // namespace

Wifi::~Wifi() { closeAll(); }

void Wifi::tasks() {
  const char* name = stateName(connectionState());
  if (stateNode->toString() != name) stateNode->setValue(name);
  if (clients[0].buffer == nullptr) return;  // not initialised

  switch (serverState) {
    case 0: createSocket(); break;
    case 1: bindAndListen(); break;
    case 2: serve(); break;
    default:
      closeAll();
      serverState = 0;
      break;
  }
}

void Wifi::createSocket() {
  listenAddress = {};
  listenAddress.sin_family = AF_INET;
  listenAddress.sin_addr = tcpListenAddress();
  listenAddress.sin_port = htons(static_cast<uint16_t>(port));
  // Close-on-exec: the shell commands of the handler thread must not inherit the sockets.
  listenSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_IP);
  if (listenSocket < 0) {
    printf("ERROR (%s): Unable to create listen socket: errno %d\n", TAG, errno);
  } else {
    // While the port stays taken every retry makes a new socket: told once for the whole spell.
    if (failedBinds == 0) printf("I (%s): Listen socket created\n", TAG);
    serverState = 1;
  }
  for (Client& client : clients) closeClient(client);
}

void Wifi::bindAndListen() {
  int on = 1;
  setsockopt(listenSocket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  if (!setNonBlocking(listenSocket)) printf("ERROR (%s): Can not set server not blocking %d\n", TAG, errno);
  if (bind(listenSocket, reinterpret_cast<sockaddr*>(&listenAddress), sizeof(listenAddress)) != 0) {
    reportBindFailure(errno);
    serverState = 3;
    return;
  }
  if (failedBinds > 0) {
    printf("I (%s): Listen socket bound to port %d after %u failed attempts\n", TAG, port, failedBinds);
    failedBinds = 0;
    bindLines = RepeatLimiter(bindLinePeriodUs);
  }
  if (listen(listenSocket, 1) != 0) {
    printf("ERROR (%s): Error occurred during listen: errno %d\n", TAG, errno);
    serverState = 3;
    return;
  }
  serverState = 2;
}

void Wifi::reportBindFailure(int error) {
  ++failedBinds;
  const uint32_t times = bindLines.take(1, esp_timer_get_time());
  if (times == 0) return;
  if (failedBinds == 1) {
    // The first line says what is in the way; on a PC another instance (or program) holding the
    // port is the usual cause, and the unit's port can be moved instead.
    // An address that is not this machine's is moved with the other setting.
    const char* hint = error == EADDRNOTAVAIL ? "; PEDALYARD_TCP_ADDRESS chooses another address"
                                              : "; PEDALYARD_TCP_PORT chooses another port";
    printf("ERROR (%s): Listen socket unable to bind: errno %d (port %d: %s; trying again%s)\n", TAG, error, port,
           strerror(error), HostProfile::isHost() ? hint : "");
  } else if (times == 1) {
    printf("ERROR (%s): Listen socket unable to bind: errno %d\n", TAG, error);
  } else {
    printf("ERROR (%s): Listen socket unable to bind: errno %d (%u times)\n", TAG, error, times);
  }
}

void Wifi::serve() {
  // The count of a burst that has ended is told once its second is over.
  reportTooLong(0);
  acceptClient();
  if (serverState != 2) return;
  for (Client& client : clients)
    if (client.socket >= 0) serveClient(client);
  for (Client& client : clients)
    if (client.socket >= 0 && esp_timer_get_time() - client.activity > idleUs) closeClient(client);
}

void Wifi::acceptClient() {
  Client* slot = nullptr;
  for (Client& client : clients) {
    if (client.socket < 0) {
      slot = &client;
      break;
    }
  }
  // With every slot taken, further clients wait in the listen backlog.
  if (slot == nullptr) return;
  socklen_t length = sizeof(clientAddress);
  int socket = accept4(listenSocket, reinterpret_cast<sockaddr*>(&clientAddress), &length, SOCK_CLOEXEC);
  if (socket < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || transientAcceptError(errno)) return;
    printf("ERROR (%s): Error when accepting connection\n", TAG);
    serverState = 3;
    return;
  }
  slot->socket = socket;
  slot->id = newClientId();
  slot->activity = esp_timer_get_time();
  slot->count = 0;
  if (!setNonBlocking(socket)) {
    printf("ERROR (%s): Unable to set server socket non blocking\n", TAG);
    serverState = 3;
    return;
  }
  // Each reply leaves in one send; waiting to coalesce it only adds latency.
  int on = 1;
  setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
}

void Wifi::serveClient(Client& client) {
  constexpr int limit = bufferSize - 1;
  if (!client.peerClosed && client.count < limit) {
    ssize_t n = recv(client.socket, client.buffer.get() + client.count,
                     static_cast<size_t>(limit - client.count), 0);
    if (n > 0) {
      client.count += static_cast<int>(n);
    } else if (n == 0) {
      client.peerClosed = true;
    } else if (!wouldBlock(errno)) {
      closeClient(client);
      return;
    }
  }

  // Requests run in the order they arrived, each once the reply before it has been taken, so a
  // client that does not read holds up only itself.
  char* const buffer = client.buffer.get();
  int start = 0;
  const int64_t turnEnd = esp_timer_get_time() + turnUs;
  bool leftForNextTurn = false;
  for (;;) {
    if (!flush(client)) return;
    if (client.request.active) {
      if (client.out.size() - client.sent >= replyWindow) break;
      if (esp_timer_get_time() > turnEnd) {
        leftForNextTurn = true;
        break;
      }
      produce(client, turnEnd);
      continue;
    }
    if (!client.out.empty()) break;
    char* end = static_cast<char*>(memchr(buffer + start, 0, static_cast<size_t>(client.count - start)));
    if (end == nullptr) break;
    if (esp_timer_get_time() > turnEnd) {
      leftForNextTurn = true;
      break;
    }
    client.request.start(std::string(buffer + start, end), client.id);
    start = static_cast<int>(end - buffer) + 1;
    client.activity = esp_timer_get_time();
  }
  if (start > 0) {
    memmove(buffer, buffer + start, static_cast<size_t>(client.count - start));
    client.count -= start;
  }
  // A full buffer without a NUL holds the start of a request longer than the unit takes: none of it
  // may run, and a client left waiting for the reply would only see the idle rule close it
  // seconds later. It is closed now, once the replies before it have gone out.
  if (client.count == limit && !client.request.active && client.out.empty() &&
      memchr(buffer, 0, static_cast<size_t>(client.count)) == nullptr) {
    reportTooLong(1);
    closeClient(client);
    return;
  }
  // Every complete request of a client that ended its side has been answered: the slot is free.
  if (client.peerClosed && client.out.empty() && !client.request.active && !leftForNextTurn) closeClient(client);
}

void Wifi::reportTooLong(uint32_t count) {
  const uint32_t times = tooLongLines.take(count, esp_timer_get_time());
  if (times == 0) return;
  const std::string more = times > 1 ? " (" + std::to_string(times) + " times)" : "";
  printf("W (%s): request longer than %d bytes, connection closed%s\n", TAG, maxRequestBytes, more.c_str());
}

void Wifi::produce(Client& client, int64_t turnEnd) {
  // What the client already took goes, so the reply held stays within the window and a line.
  if (client.sent > 0) {
    client.out.erase(0, client.sent);
    client.sent = 0;
  }
  if (runRequest(client.request, client.out, replyWindow, turnEnd)) client.out.push_back('\0');
}

bool Wifi::flush(Client& client) {
  while (client.sent < client.out.size()) {
    ssize_t n = send(client.socket, client.out.data() + client.sent, client.out.size() - client.sent,
                     MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      client.sent += static_cast<size_t>(n);
      client.activity = esp_timer_get_time();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && wouldBlock(errno)) return true;
    closeClient(client);
    return false;
  }
  client.sent = 0;
  if (client.out.capacity() > kKeptReplyCapacity)
    std::string().swap(client.out);
  else
    client.out.clear();
  return true;
}

void Wifi::closeClient(Client& client) {
  if (client.socket >= 0) {
    close(client.socket);
    Update::clientGone(client.id);
  }
  client.request.clear();
  client.socket = -1;
  client.activity = 0;
  client.count = 0;
  client.out.clear();
  client.sent = 0;
  client.peerClosed = false;
}

void Wifi::closeAll() {
  if (listenSocket >= 0) close(listenSocket);
  listenSocket = -1;
  for (Client& client : clients) closeClient(client);
}
