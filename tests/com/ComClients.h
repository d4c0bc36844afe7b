#pragma once
// Test clients of the remote protocol: a TCP connection and the client end of a serial port, both
// sending NUL-terminated requests and collecting NUL-terminated replies with a time limit.
#include <chrono>
#include <string>
#include <vector>

// A TCP port that was free a moment ago (bound to 0, read back, released).
int freeTcpPort();

// A blocking-free file descriptor wrapper that speaks the NUL-framed protocol.
class FramedClient {
 public:
  FramedClient() = default;
  explicit FramedClient(int fd) : fd_(fd) {}
  virtual ~FramedClient();
  FramedClient(const FramedClient&) = delete;
  FramedClient& operator=(const FramedClient&) = delete;

  // How long a reply or a full send buffer is waited for by default: long, because a working unit
  // answers at once and only a loaded or emulated machine gets near it.
  static constexpr std::chrono::milliseconds kPatience = std::chrono::seconds(20);

  bool valid() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // Writes all bytes (waiting while the peer's buffer is full); false on error or time-out.
  bool sendBytes(const std::string& bytes, std::chrono::milliseconds timeout = kPatience);
  // Sends the text and its NUL.
  bool sendRequest(const std::string& text) { return sendBytes(text + std::string(1, '\0')); }
  // The next reply without its NUL; false when none arrived in time or the peer closed.
  bool readReply(std::string& reply, std::chrono::milliseconds timeout = kPatience);
  // sendRequest then readReply; "<no reply>" when nothing came back.
  std::string request(const std::string& text, std::chrono::milliseconds timeout = kPatience);
  // True when the peer closed (or reset) the connection within the time; received bytes are kept.
  bool waitClosed(std::chrono::milliseconds timeout);
  // Bytes received so far that do not form a complete reply yet.
  const std::string& pending() const { return in_; }
  void closeNow();

 protected:
  int fd_ = -1;
  std::string in_;
};

class TcpClient : public FramedClient {
 public:
  // Connects to 127.0.0.1:port, retrying until `timeout` (the server may still be starting).
  explicit TcpClient(int port, std::chrono::milliseconds timeout = std::chrono::seconds(60),
                     int receiveBuffer = 0);
  // Closes with a reset instead of an orderly end.
  void abort();
  // Ends the sending side only.
  void shutdownSend();
};

class SerialClient : public FramedClient {
 public:
  // Opens the terminal at `path` raw and non-blocking.
  explicit SerialClient(const std::string& path);
};
