#include "com/Serial.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "com/HostSerialPort.h"
#include "porting/Clock.h"
#include "porting/Update.h"

namespace {
constexpr const char* TAG = "Serial";
}  // namespace

Serial::Serial(Node* root, const char* path, int unused1, int unused2)
    : ComInterface(root),
      unused1(unused1),
      unused2(unused2),
      path(path),
      fd(-1),
      buffer(new char[bufferSize]),
      size(bufferSize),
      count(0),
      sent(0),
      enabled(0),
      replyPending(false),
      discarding(false),
      clientId(newClientId()),
      lastOpen(0),
      firstPass(true) {}

Serial::~Serial() {
  if (fd >= 0) close(fd);
}

void Serial::initialize() {
  fd = -1;
  enabled = 1;
}

void Serial::tasks() {
  if (!enabled) return;
  if (firstPass) {
    firstPass = false;
    lastOpen = esp_timer_get_time();
  }
  // A host sending overlong requests one after another is told once a second, with their count.
  uint32_t tooLong = 0;
  if (count == size && memchr(buffer.get(), 0, static_cast<size_t>(count)) == nullptr) {
    // No NUL in a full buffer: the request is too long. None of it may run, not even its tail.
    tooLong = 1;
    count = 0;
    discarding = true;
  }
  if (const uint32_t times = tooLongLines.take(tooLong, esp_timer_get_time())) {
    const std::string more = times > 1 ? " (" + std::to_string(times) + " times)" : "";
    printf("W (%s): request longer than %d bytes discarded%s\n", TAG, size - 1, more.c_str());
  }
  // A full buffer of complete requests waits for the pending reply; a read of 0 bytes would look
  // like the host going away.
  if (fd >= 0 && count < size) readPort();
  if (fd < 0 && esp_timer_get_time() - lastOpen > reopenDelayUs) {
    lastOpen = esp_timer_get_time();
    open_port(path, &fd);
  }
  // Each reply that leaves at once makes room for the next request already received; a long one
  // goes on in the next pass once this transport's turn is over.
  const int64_t turnEnd = esp_timer_get_time() + turnUs;
  for (;;) {
    if (!replyPending && (esp_timer_get_time() > turnEnd || !startNextRequest())) break;
    produce(turnEnd);
    if (!writeReply()) break;
    if (request.active && esp_timer_get_time() > turnEnd) break;
  }
}

void Serial::readPort() {
  ssize_t n = ::read(fd, buffer.get() + count, static_cast<size_t>(size - count));
  if (n == 0) {
    printf("I (%s): Disconnected\n", TAG);
    disconnect();
    return;
  }
  if (n < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
    printf("ERROR (%s): %s - read error: %s\n", TAG, path, strerror(errno));
    disconnect();
    return;
  }
  int start = count;
  count += static_cast<int>(n);
  if (!discarding) return;
  char* end = static_cast<char*>(memchr(buffer.get() + start, 0, static_cast<size_t>(n)));
  if (end == nullptr) {
    count = 0;
    return;
  }
  // The overlong request ends here; what follows its NUL is the next request.
  discarding = false;
  int rest = count - static_cast<int>(end + 1 - buffer.get());
  memmove(buffer.get(), end + 1, static_cast<size_t>(rest));
  count = rest;
}

bool Serial::startNextRequest() {
  if (discarding) return false;
  char* end = static_cast<char*>(memchr(buffer.get(), 0, static_cast<size_t>(count)));
  if (end == nullptr) return false;
  std::string request(buffer.get(), end);
  int rest = count - static_cast<int>(end + 1 - buffer.get());
  memmove(buffer.get(), end + 1, static_cast<size_t>(rest));
  count = rest;
  this->request.start(std::move(request), clientId);
  reply.clear();
  replyPending = true;
  sent = 0;
  return true;
}

void Serial::produce(int64_t turnEnd) {
  if (!request.active || reply.size() - static_cast<size_t>(sent) >= replyWindow) return;
  // What the host already took goes, so the reply held stays within the window and a line.
  reply.erase(0, static_cast<size_t>(sent));
  sent = 0;
  // The reply ends with its NUL once its last line has run.
  if (runRequest(request, reply, replyWindow, turnEnd)) reply.push_back('\0');
}

bool Serial::writeReply() {
  if (!replyPending || fd < 0) return false;
  if (static_cast<size_t>(sent) < reply.size()) {
    ssize_t n = ::write(fd, reply.data() + sent, reply.size() - static_cast<size_t>(sent));
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return false;
      printf("ERROR (%s): %s - write error: %s\n", TAG, path, strerror(errno));
      disconnect();
      return false;
    }
    sent += static_cast<int>(n);
    if (static_cast<size_t>(sent) < reply.size()) return false;
  }
  if (request.active) return true;
  replyPending = false;
  reply.clear();
  sent = 0;
  return true;
}

void Serial::disconnect() {
  close(fd);
  fd = -1;
  request.clear();
  Update::clientGone(clientId);
  clientId = newClientId();
  replyPending = false;
  reply.clear();
  sent = 0;
  count = 0;
  discarding = false;
}

void open_port(const char* path, int* fd) {
  // Close-on-exec: the shell commands other threads run must not keep the port open.
  *fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (*fd < 0) {
    printf("ERROR (%s): %s - error\n", TAG, path);
    *fd = -1;
    return;
  }
  printf("I (%s): %s - making serial port raw\n", TAG, path);
  make_port_raw(*fd);
  printf("I (%s): %s - load complete\n", TAG, path);
  HostSerialPort::announce(path);
}

int make_port_raw(int fd) {
  termios options{};
  if (tcgetattr(fd, &options) != 0) return errno;
  options.c_iflag &= ~static_cast<tcflag_t>(ICRNL | IXON | IXOFF | IXANY);
  options.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  options.c_lflag &= ~static_cast<tcflag_t>(ISIG | ICANON | ECHO | ECHOE);
  options.c_cc[VMIN] = 1;
  options.c_cc[VTIME] = 0;
  return tcsetattr(fd, TCSANOW, &options) != 0 ? errno : 0;
}
