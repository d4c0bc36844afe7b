#pragma once
// The transport over Bluetooth Low Energy. The unit is a peripheral that advertises under its
// device name and offers the Nordic UART service: a central writes request bytes to the RX
// characteristic and receives the reply as notifications of the TX characteristic. A request is
// text ended by one NUL, the reply likewise.
//
// Threads: the radio side runs on the thread "nimble_tasks", a GLib main loop on the system bus
// (BleAdapter, BleAdvertisement, BleApplication). Complete requests reach the communication thread
// through the lock-free rxQueue, replies go back through txQueue; the flags, the MTU and the
// supervisor time are atomics. Nothing the communication thread calls here waits for the BLE
// thread or for D-Bus. The BLE thread sends the replies a few notifications per pass of its loop,
// so BlueZ's calls are answered between the notifications of a long reply.
//
// The system bus may go away and come back (a restarted dbus-daemon): losing it is told once, and
// the BLE thread connects again and picks BlueZ and its adapter up as after their own return.
// Bluetooth installs no signal handler: the process's stop ends it with ble_end.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "com/ComInterface.h"

class Bluetooth : public ComInterface {
 public:
  // `nameNode` ("root\sys\_name") gives the advertised name.
  Bluetooth(Node* root, Node* nameNode);

  // Starts the BLE thread with the device name.
  void initialize() override;
  // The supervisor, then the waiting request's lines for one turn; its reply is notified whole
  // once its last line has run (or it passed wholeReplyLimit). An empty request (a lone NUL) is
  // not answered.
  void tasks() override;

 private:
  Node* const nameNode;
  // The request being answered, across passes, and its reply so far.
  RequestRun run;
  std::string reply;
};

// The Nordic UART service.
inline constexpr const char* BLE_UART_SERVICE_UUID = "6e400001-b5a3-f393-e0a9-e50e24dcca9e";
inline constexpr const char* BLE_UART_RX_UUID = "6e400002-b5a3-f393-e0a9-e50e24dcca9e";
inline constexpr const char* BLE_UART_TX_UUID = "6e400003-b5a3-f393-e0a9-e50e24dcca9e";

// A request text longer than this (without its NUL) is discarded whole.
inline constexpr size_t BLE_REQUEST_MAX = 9999;
// Waiting requests and waiting replies, each.
inline constexpr size_t BLE_QUEUE_CAPACITY = 1024;
// The MTU assumed until a write reports one, and the range a reported one is kept in.
inline constexpr int BLE_MTU_DEFAULT = 128;
inline constexpr int BLE_MTU_MIN = 23;
inline constexpr int BLE_MTU_MAX = 517;

// Starts the BLE thread advertising `name` (at most 19 bytes); once per process.
void ble_start(const char* name);
// The oldest complete request, or empty text when none is waiting (communication thread).
std::string ble_get_rx();
// Queues a reply for notification on TX; nothing while no GATT application exists.
void ble_set_tx(std::string reply);
// Restarts advertising 5 s after the last connect or write when it is off (communication thread).
void ble_supervisor();
// Connection parameters through hcitool; a failure is reported on standard error.
void set_ble_conn_params(int handle, int min, int max, int latency, int timeout);
// Body of the thread "nimble_tasks".
void ble_event_loop(void*);

// Collects the bytes a central wrote to RX; each NUL ends a request, which is queued for
// ble_get_rx. `device` keeps the partial requests of two centrals apart (BLE thread).
void on_local_char_write(const std::string& device, const uint8_t* data, size_t size);
// The notifications of one reply: the reply and its NUL in pieces of mtu - 8 bytes.
std::vector<std::string> ble_reply_chunks(const std::string& reply, int mtu);

// The main loop runs / advertising is on or being started.
bool ble_is_started();
bool ble_is_advertising();
// Ends Bluetooth as part of the process's stop by `signal` (named in the log; 0 names none): the
// application and the advertisement are withdrawn and the BLE thread ends. Waits at most
// `timeout` (a bus that does not answer must not hold the stop up); true when the thread has
// ended or never ran.
bool ble_end(int signal, std::chrono::milliseconds timeout);
// Ends the BLE thread as ble_end does, waits for it and forgets every request, so that ble_start
// may run again (tests).
void ble_stop();
