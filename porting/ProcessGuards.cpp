#include "porting/ProcessGuards.h"

#include <csignal>
#include <cstdio>
#include <execinfo.h>
#include <sys/mman.h>
#include <unistd.h>

int lock_memory() {
  constexpr const char* TAG = "Memory";
  if (mlockall(MCL_CURRENT | MCL_FUTURE) != 0) {
    printf("ERROR (%s): mlockall failed\n", TAG);
    return -1;
  }
  printf("I (%s): All current and future memory pages locked in RAM\n\n", TAG);
  return 0;
}

namespace {
void writeAll(const char* text, size_t length) {
  while (length > 0) {
    ssize_t n = write(STDERR_FILENO, text, length);
    if (n <= 0) return;
    text += n;
    length -= static_cast<size_t>(n);
  }
}

// Formats "Errore: segnale N:\n" without printf, which may lock or allocate.
size_t formatHeader(char* out, int signal) {
  static constexpr char kPrefix[] = "Errore: segnale ";
  size_t pos = 0;
  for (const char* p = kPrefix; *p != '\0'; ++p) out[pos++] = *p;
  char digits[12];
  int count = 0;
  unsigned value = signal < 0 ? static_cast<unsigned>(-signal) : static_cast<unsigned>(signal);
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  if (signal < 0) out[pos++] = '-';
  while (count > 0) out[pos++] = digits[--count];
  out[pos++] = ':';
  out[pos++] = '\n';
  return pos;
}
}  // namespace

void handler(int signal) {
  void* frames[50];
  int depth = backtrace(frames, 50);
  char header[40];
  writeAll(header, formatHeader(header, signal));
  backtrace_symbols_fd(frames, depth, STDERR_FILENO);
  _exit(1);
}

void install_crash_handler() {
  // The first backtrace() loads the unwinder, which allocates: do it now, not inside a crash.
  void* warmup[1];
  backtrace(warmup, 1);
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  // A fault inside the handler itself must end the process, not re-enter it.
  sa.sa_flags = SA_RESETHAND;
  sigaction(SIGSEGV, &sa, nullptr);
  sigaction(SIGTRAP, &sa, nullptr);
  sigaction(SIGABRT, &sa, nullptr);
}
