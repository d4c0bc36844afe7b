#pragma once
// The transport over the unit's wireless network. It keeps the network settings as nodes under
// "sys\wifi" and joins that network with nmcli on "wlan0" (thread "wifiConnectionsHandler", every
// 5 s), announces the unit as an mDNS service through a service file for the avahi daemon, and
// serves up to three TCP clients on its port from tasks() on the communication thread. A request
// is text ended by one NUL, the reply likewise.
//
// Threads: the handler thread owns the applied settings and the two times and writes the
// connection state, which the communication thread mirrors into the "state" node; the setting
// nodes are read under their own lock. Everything of the server belongs to the communication
// thread.
#include <atomic>
#include <cstdint>
#include <memory>
#include <netinet/in.h>
#include <string>

#include "com/ComInterface.h"
#include "porting/RepeatLimiter.h"

class Node;
class NodeItem;
class NodePassword;

class Wifi : public ComInterface {
 public:
  enum ConnectionState { DISCONNECTED = 0, CONNECTING = 1, CONNECTED = 2 };

  static constexpr int clientSlots = 3;
  // Per client slot; a request must stay below bufferSize - 1 bytes.
  static constexpr int bufferSize = 65536;
  // The longest request text taken (its NUL fills the slot's last byte received); a longer one
  // closes the connection at once, with a log line.
  static constexpr int maxRequestBytes = bufferSize - 2;
  // A client that makes no progress (no completed request, no reply bytes taken) for this long is
  // dropped.
  static constexpr int64_t idleUs = 5000000;

  // Creates the "wifi" folder with "ssid", "password" and "state" under the root's "sys" (or
  // under the root when it has none) and registers both settings for storage.
  Wifi(Node* root, Node* nameNode, int port);
  ~Wifi() override;

  // Writes the service file, restarts the mDNS daemon, starts the connection handler thread and
  // prepares the server.
  void initialize() override;
  // One server pass: mirror the state, then one step of the listen socket or of the clients.
  void tasks() override;

  // The nmcli sequence that joins the applied network (blocks up to the 10 s nmcli waits).
  static void launchConnectCommand(Wifi* wifi);
  // Asks nmcli whether "wlan0" is connected and sets the state; restarts mDNS on a new connection.
  static void getConnectionState(Wifi* wifi);
  // Thread body of "wifiConnectionsHandler": a joining pass every 5 s, forever.
  [[noreturn]] static void connectionsHandler(void* wifi);
  static void restartMDNS();
  // One joining pass: connect when the settings changed or a retry is due, check when due.
  void connectionsPass();

  int connectionState() const { return state.load(std::memory_order_relaxed); }
  // Client slots in use (communication thread).
  int connectedClients() const {
    int n = 0;
    for (const Client& c : clients) n += c.socket >= 0 ? 1 : 0;
    return n;
  }
  // The state's name as the "state" node shows it.
  static const char* stateName(int state);

  // Tests drive connectionsPass themselves: initialize() then starts no handler thread.
  static void setHandlerThreadEnabled(bool enabled);

 private:
  struct Client {
    int64_t activity = 0;
    int socket = -1;
    int count = 0;
    std::unique_ptr<char[]> buffer;
    // Reply bytes not yet taken by the client, NUL included.
    std::string out;
    size_t sent = 0;
    // The client ended its side: replies still go out, then the slot closes.
    bool peerClosed = false;
    // The request being answered, its reply going out as it is produced.
    RequestRun request;
    // Names this connection to the update (newClientId at accept).
    uint64_t id = 0;
  };

  void createSocket();
  void bindAndListen();
  // A failed bind, retried on the next passes: told at once, then at most once a second with the
  // number of failures it stands for.
  void reportBindFailure(int error);
  void serve();
  void acceptClient();
  void serveClient(Client& client);
  // Sends what the socket takes of the pending reply; false when the slot was closed.
  bool flush(Client& client);
  // Runs more lines of the client's request, up to the reply window or the end of the turn.
  void produce(Client& client, int64_t turnEnd);
  void closeClient(Client& client);
  void closeAll();
  // `count` more requests over maxRequestBytes (0: only tell those held back, when due): told at
  // once, then at most once a second with a count.
  void reportTooLong(uint32_t count);

  // Joining (handler thread).
  std::string appliedSsid;
  std::string appliedPassword;
  std::atomic<int> state;
  int64_t lastConnect;
  int64_t lastCheck;

  // Server (communication thread).
  sockaddr_in listenAddress;
  sockaddr_in clientAddress;
  Node* const nameNode;
  NodeItem* ssid;
  NodePassword* password;
  NodeItem* stateNode;
  const int port;
  int listenSocket;
  Client clients[clientSlots];
  int serverState;
  // Binds failed since the last one that worked (a taken port is retried every few passes).
  uint32_t failedBinds = 0;
  static constexpr int64_t bindLinePeriodUs = 1000000;
  RepeatLimiter bindLines{bindLinePeriodUs};
  RepeatLimiter tooLongLines{1000000};
};
