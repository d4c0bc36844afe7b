#pragma once
// Sends standard output to /dev/null while it lives, keeping components' log lines out of a
// benchmark's table.
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

struct QuietStdout {
  QuietStdout() : saved(dup(1)) {
    fflush(stdout);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
  }
  ~QuietStdout() {
    fflush(stdout);
    dup2(saved, 1);
    close(saved);
  }
  QuietStdout(const QuietStdout&) = delete;
  QuietStdout& operator=(const QuietStdout&) = delete;
  int saved;
};
