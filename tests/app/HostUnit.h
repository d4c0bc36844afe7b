#pragma once
// The real unit in the host profile as a person meets it: its display writing PNG frames (or a
// window), its panel pipe, its TCP port, and its storage directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/app/UnitProcess.h"
#include "tests/com/ComClients.h"
#include "tests/support/TempDir.h"
#include "ui/lvgl/DisplayOutput.h"

class HostUnit {
 public:
  // Starts the unit (again, on the same home); `env` adds to the profile.
  ChildProcess& start(std::map<std::string, std::string> env = {}) {
    if (port == 0) port = freeTcpPort();
    env.emplace("PEDALYARD_TCP_PORT", std::to_string(port));
    env.emplace("PEDALYARD_DISPLAY", "png:" + frames.path());
    env.emplace("PEDALYARD_PANEL", panelPath());
    return unit.start(env);
  }
  ChildProcess& process() { return *unit.process; }

  std::string panelPath() const { return unit.home.file("panel"); }
  // Writes one line into the panel pipe once the unit has made it, waiting while the pipe is full.
  bool panel(const std::string& line) {
    for (int i = 0; i < 200; ++i) {
      struct stat st {};
      if (stat(panelPath().c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) {
        int fd = open(panelPath().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
          const std::string text = line + "\n";
          size_t done = 0;
          for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
               done < text.size() && std::chrono::steady_clock::now() < end;) {
            const ssize_t n = write(fd, text.data() + done, text.size() - done);
            if (n > 0) {
              done += static_cast<size_t>(n);
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
              break;
            } else {
              pollfd room{fd, POLLOUT, 0};
              poll(&room, 1, 100);
            }
          }
          close(fd);
          return done == text.size();
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // The number of the newest frame (0: none yet) and a frame's pixels.
  int newestFrame() const {
    int newest = 0;
    if (DIR* dir = opendir(frames.path().c_str())) {
      while (dirent* e = readdir(dir)) {
        int n = 0;
        if (sscanf(e->d_name, "frame-%d.png", &n) == 1 && std::string(e->d_name).size() == 16) newest = std::max(newest, n);
      }
      closedir(dir);
    }
    return newest;
  }
  bool frame(int n, std::vector<uint32_t>* pixels) const {
    int32_t w = 0, h = 0;
    return lvgl::readPng(frames.file(lvgl::PngFrameOutput::fileName(static_cast<uint64_t>(n))), pixels, &w, &h) &&
           w == 320 && h == 170;
  }
  // Waits until a frame newer than `after` exists; its number, or 0.
  int waitFrame(int after, std::chrono::milliseconds timeout) {
    for (auto end = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < end;) {
      if (int n = newestFrame(); n > after) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the newest may still be renamed in
        return newestFrame();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
  }

  // Still running, and no sanitizer report so far.
  void expectHealthy() {
    EXPECT_TRUE(process().running());
    const std::string out = process().output();
    EXPECT_EQ(out.find("Sanitizer"), std::string::npos) << out;
    EXPECT_EQ(out.find("runtime error"), std::string::npos) << out;
  }

  std::unique_ptr<TcpClient> client() { return std::make_unique<TcpClient>(port, std::chrono::seconds(60)); }

  // The stored files whose content is `bytes`.
  std::vector<std::string> storedWith(const std::string& bytes) const {
    std::vector<std::string> found;
    const std::string dir = unit.home.file("storage");
    if (DIR* d = opendir(dir.c_str())) {
      while (dirent* e = readdir(d))
        if (e->d_name[0] != '.' && readFile(dir + "/" + e->d_name) == bytes) found.push_back(e->d_name);
      closedir(d);
    }
    return found;
  }

  UnitProcess unit;
  TempDir frames;
  int port = 0;
};

// Pixels of two frames that differ by more than 8 in any channel, plus any size difference: a
// frame matches a render when this is 0, whatever the PNG encoder's rounding.
inline int differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  int off = 0;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
    for (int s = 0; s < 24; s += 8)
      if (std::abs(int((a[i] >> s) & 0xFF) - int((b[i] >> s) & 0xFF)) > 8) {
        ++off;
        break;
      }
  return off + static_cast<int>(std::max(a.size(), b.size()) - std::min(a.size(), b.size()));
}
