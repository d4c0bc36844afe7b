#include "ui/lvgl/DisplayOutput.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fb.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "porting/HostProfile.h"
#include "porting/MakeDirectory.h"

namespace lvgl {

void blitRgb565(const Frame& frame, const lv_area_t& area, uint8_t* fb, int32_t line_length, int32_t xres,
                int32_t yres, int32_t dx, int32_t dy) {
  int32_t x1 = std::max({area.x1, 0, -dx}), x2 = std::min({area.x2, frame.width - 1, xres - 1 - dx});
  int32_t y1 = std::max({area.y1, 0, -dy}), y2 = std::min({area.y2, frame.height - 1, yres - 1 - dy});
  for (int32_t y = y1; y <= y2; ++y) {
    const uint32_t* src = frame.pixels + size_t(y) * frame.stride;
    auto* dst = reinterpret_cast<uint16_t*>(fb + size_t(y + dy) * line_length) + dx;
    for (int32_t x = x1; x <= x2; ++x) {
      uint32_t p = src[x];
      dst[x] = uint16_t(((p >> 8) & 0xF800) | ((p >> 5) & 0x07E0) | ((p >> 3) & 0x001F));
    }
  }
}

MemoryFramebuffer::MemoryFramebuffer(int32_t xres, int32_t yres)
    : xres_(xres), yres_(yres), memory_(size_t(std::max(0, xres)) * std::max(0, yres) * 2) {}

void MemoryFramebuffer::show(const Frame& frame, const lv_area_t& changed, int32_t ox, int32_t oy) {
  blitRgb565(frame, changed, memory_.data(), xres_ * 2, xres_, yres_, ox, oy);
  ++frames_;
}

bool MemoryFramebuffer::resolution(int32_t* w, int32_t* h) const {
  *w = xres_;
  *h = yres_;
  return true;
}

uint16_t MemoryFramebuffer::pixel(int32_t x, int32_t y) const {
  if (x < 0 || y < 0 || x >= xres_ || y >= yres_) return 0;
  uint16_t v;
  std::memcpy(&v, memory_.data() + (size_t(y) * xres_ + x) * 2, 2);
  return v;
}

FbdevOutput::FbdevOutput(const char* path) {
  fd_ = open(path, O_RDWR | O_CLOEXEC);
  fb_var_screeninfo var{};
  fb_fix_screeninfo fix{};
  if (fd_ < 0 || ioctl(fd_, FBIOGET_VSCREENINFO, &var) != 0 || ioctl(fd_, FBIOGET_FSCREENINFO, &fix) != 0) {
    printf("ERROR (LCD): cannot use framebuffer %s: %s\n", path, strerror(errno));
    return;
  }
  if (var.bits_per_pixel != 16) {
    printf("ERROR (LCD): framebuffer %s has %u bits per pixel, not 16\n", path, var.bits_per_pixel);
    return;
  }
  size_ = fix.smem_len;
  void* m = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
  if (m == MAP_FAILED) {
    printf("ERROR (LCD): cannot map framebuffer %s: %s\n", path, strerror(errno));
    return;
  }
  map_ = static_cast<uint8_t*>(m);
  xres_ = int32_t(var.xres);
  line_length_ = int32_t(fix.line_length);
  yres_ = std::min(int32_t(var.yres_virtual ? var.yres_virtual : var.yres), int32_t(size_ / line_length_));
  yres_ = std::min<int32_t>(yres_, int32_t(var.yres));
}

FbdevOutput::~FbdevOutput() {
  if (map_) munmap(map_, size_);
  if (fd_ >= 0) close(fd_);
}

void FbdevOutput::show(const Frame& frame, const lv_area_t& changed, int32_t ox, int32_t oy) {
  if (map_) blitRgb565(frame, changed, map_, line_length_, xres_, yres_, ox, oy);
}

bool FbdevOutput::resolution(int32_t* w, int32_t* h) const {
  if (!map_) return false;
  *w = xres_;
  *h = yres_;
  return true;
}

PngFrameOutput::PngFrameOutput(std::string dir, uint32_t keep) : dir_(std::move(dir)), keep_(std::max(1u, keep)) {}

std::string PngFrameOutput::fileName(uint64_t n) {
  char name[40];
  snprintf(name, sizeof name, "frame-%06llu.png", static_cast<unsigned long long>(n));
  return name;
}

namespace {
// "frame-", at least six digits, ".png", and optionally ".tmp": what fileName and writePng make.
bool isFrameFileName(const char* name) {
  if (std::strncmp(name, "frame-", 6) != 0) return false;
  const char* p = name + 6;
  int digits = 0;
  while (*p >= '0' && *p <= '9') ++p, ++digits;
  return digits >= 6 && (std::strcmp(p, ".png") == 0 || std::strcmp(p, ".png.tmp") == 0);
}
}  // namespace

int PngFrameOutput::removeEarlierFrames(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (!d) return 0;
  int removed = 0;
  while (dirent* e = readdir(d)) {
    if (!isFrameFileName(e->d_name)) continue;
    const std::string path = dir + "/" + e->d_name;
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && unlink(path.c_str()) == 0) ++removed;
  }
  closedir(d);
  return removed;
}

void PngFrameOutput::show(const Frame& frame, const lv_area_t&, int32_t, int32_t) {
  ++count_;
  if (!writePng(dir_ + "/" + fileName(count_), frame) && count_ == 1)
    printf("W (LCD): cannot write PNG frames into %s\n", dir_.c_str());
  if (count_ > keep_) unlink((dir_ + "/" + fileName(count_ - keep_)).c_str());
}

bool writePng(const std::string& path, const Frame& frame) {
  std::vector<uint8_t> rgb(size_t(frame.width) * frame.height * 3);
  for (int32_t y = 0; y < frame.height; ++y) {
    const uint32_t* src = frame.pixels + size_t(y) * frame.stride;
    uint8_t* dst = rgb.data() + size_t(y) * frame.width * 3;
    for (int32_t x = 0; x < frame.width; ++x) {
      dst[x * 3] = uint8_t(src[x] >> 16);
      dst[x * 3 + 1] = uint8_t(src[x] >> 8);
      dst[x * 3 + 2] = uint8_t(src[x]);
    }
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = uint32_t(frame.width);
  image.height = uint32_t(frame.height);
  image.format = PNG_FORMAT_RGB;
  // Written beside the target and renamed, so that a viewer never reads half a frame.
  std::string tmp = path + ".tmp";
  bool ok = png_image_write_to_file(&image, tmp.c_str(), 0, rgb.data(), 0, nullptr) != 0;
  if (ok) ok = rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) unlink(tmp.c_str());
  return ok;
}

bool readPng(const std::string& path, std::vector<uint32_t>* pixels, int32_t* width, int32_t* height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_BGRA;
  pixels->assign(size_t(image.width) * image.height, 0);
  if (!png_image_finish_read(&image, nullptr, pixels->data(), 0, nullptr)) {
    png_image_free(&image);
    return false;
  }
  for (uint32_t& p : *pixels) p |= 0xFF000000u;
  *width = int32_t(image.width);
  *height = int32_t(image.height);
  return true;
}

std::unique_ptr<DisplayOutput> openFramebuffer(const char* path, int32_t width, int32_t height) {
  if (!HostProfile::isHost()) return std::make_unique<FbdevOutput>(path);
  std::string choice = HostProfile::value("PEDALYARD_DISPLAY");
  if (choice.rfind("png:", 0) == 0 && choice.size() > 4) {
    const std::string dir = choice.substr(4);
    bool created = false;
    const std::string why = makeDirectory(dir, &created);
    if (!why.empty()) {
      printf("ERROR (LCD): cannot create the frames directory %s: %s; the display stays in memory\n", dir.c_str(),
             why.c_str());
      return std::make_unique<MemoryFramebuffer>(320, 240);
    }
    if (created) printf("I (LCD): frames directory %s created\n", dir.c_str());
    if (const int removed = PngFrameOutput::removeEarlierFrames(dir); removed > 0)
      printf("I (LCD): %d frames of an earlier run removed from %s\n", removed, dir.c_str());
    printf("I (LCD): display frames go to %s\n", dir.c_str());
    return std::make_unique<PngFrameOutput>(dir, 500);
  }
  if (choice == "sdl") {
    auto sdl = std::make_unique<SdlOutput>(320, 170);
    if (sdl->isOpen()) return sdl;
  } else if (!choice.empty() && choice != "memory") {
    printf("W (LCD): unknown PEDALYARD_DISPLAY \"%s\", the display stays in memory\n", choice.c_str());
  }
  (void)width, (void)height;
  return std::make_unique<MemoryFramebuffer>(320, 240);
}

}  // namespace lvgl
