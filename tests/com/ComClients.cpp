#include "tests/com/ComClients.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using Clock = std::chrono::steady_clock;

namespace {
int remainingMs(Clock::time_point end) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  return address;
}
}  // namespace

int freeTcpPort() {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = loopback(0);
  bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  socklen_t length = sizeof(address);
  getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
  close(s);
  return ntohs(address.sin_port);
}

FramedClient::~FramedClient() { closeNow(); }

void FramedClient::closeNow() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

bool FramedClient::sendBytes(const std::string& bytes, std::chrono::milliseconds timeout) {
  auto end = Clock::now() + timeout;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == ENOTSOCK) n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
    if (Clock::now() >= end) return false;
    pollfd p{fd_, POLLOUT, 0};
    poll(&p, 1, std::min(remainingMs(end), 50));
  }
  return true;
}

bool FramedClient::readReply(std::string& reply, std::chrono::milliseconds timeout) {
  auto end = Clock::now() + timeout;
  for (;;) {
    size_t nul = in_.find('\0');
    if (nul != std::string::npos) {
      reply = in_.substr(0, nul);
      in_.erase(0, nul + 1);
      return true;
    }
    if (fd_ < 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, remainingMs(end)) <= 0) return false;
    char buffer[65536];
    ssize_t n = ::read(fd_, buffer, sizeof(buffer));
    if (n > 0)
      in_.append(buffer, static_cast<size_t>(n));
    else if (n == 0 || (errno != EAGAIN && errno != EINTR))
      return false;
  }
}

std::string FramedClient::request(const std::string& text, std::chrono::milliseconds timeout) {
  std::string reply;
  if (!sendRequest(text) || !readReply(reply, timeout)) return "<no reply>";
  return reply;
}

bool FramedClient::waitClosed(std::chrono::milliseconds timeout) {
  auto end = Clock::now() + timeout;
  for (;;) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, remainingMs(end)) <= 0) return false;
    char buffer[65536];
    ssize_t n = ::read(fd_, buffer, sizeof(buffer));
    if (n > 0) {
      in_.append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n == 0 || (errno != EAGAIN && errno != EINTR)) return true;
  }
}

TcpClient::TcpClient(int port, std::chrono::milliseconds timeout, int receiveBuffer) {
  auto end = Clock::now() + timeout;
  for (;;) {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receiveBuffer > 0) setsockopt(s, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
    sockaddr_in address = loopback(port);
    if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
      fcntl(s, F_SETFL, fcntl(s, F_GETFL) | O_NONBLOCK);
      fd_ = s;
      return;
    }
    close(s);
    if (Clock::now() >= end) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

void TcpClient::abort() {
  linger hard{1, 0};
  setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof(hard));
  closeNow();
}

void TcpClient::shutdownSend() { shutdown(fd_, SHUT_WR); }

SerialClient::SerialClient(const std::string& path) {
  fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) return;
  termios options{};
  tcgetattr(fd_, &options);
  cfmakeraw(&options);
  tcsetattr(fd_, TCSANOW, &options);
}
