#pragma once
// Where drawn frames go: the seam between the widget layer and the display device. On the board
// the Linux framebuffer; in tests and by default in the host profile a framebuffer in memory; on a
// PC also PNG frames in a directory or an SDL2 window.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui/lvgl/lv_types.h"

namespace lvgl {

// A drawn frame: 0xAARRGGBB pixels (opaque), `stride` pixels per row.
struct Frame {
  const uint32_t* pixels;
  int32_t width, height, stride;
};

class DisplayOutput {
 public:
  virtual ~DisplayOutput() = default;
  // Takes a new frame; `changed` bounds what differs from the frame shown before. The window
  // belongs at (offset_x, offset_y) of a framebuffer.
  virtual void show(const Frame& frame, const lv_area_t& changed, int32_t offset_x, int32_t offset_y) = 0;
  // The resolution a framebuffer device reports; false for outputs that are no framebuffer.
  virtual bool resolution(int32_t* w, int32_t* h) const {
    (void)w, (void)h;
    return false;
  }
};

// Writes the area of a frame as RGB565 into a framebuffer's memory at (x + dx, y + dy), clipped
// to the framebuffer.
void blitRgb565(const Frame& frame, const lv_area_t& area, uint8_t* fb, int32_t line_length, int32_t xres,
                int32_t yres, int32_t dx, int32_t dy);

// A 16-bit framebuffer in memory (what "/dev/fb0" is in tests and, by default, in the host profile).
class MemoryFramebuffer : public DisplayOutput {
 public:
  explicit MemoryFramebuffer(int32_t xres = 320, int32_t yres = 240);
  void show(const Frame& frame, const lv_area_t& changed, int32_t offset_x, int32_t offset_y) override;
  bool resolution(int32_t* w, int32_t* h) const override;
  uint16_t pixel(int32_t x, int32_t y) const;  // RGB565 at a framebuffer position
  int32_t frames() const { return frames_; }    // frames shown so far
 private:
  int32_t xres_, yres_;
  std::vector<uint8_t> memory_;
  int32_t frames_ = 0;
};

// The Linux framebuffer device, mapped; only 16 bits per pixel. A device that cannot be opened
// or mapped is reported once and frames go nowhere.
class FbdevOutput : public DisplayOutput {
 public:
  explicit FbdevOutput(const char* path);
  ~FbdevOutput() override;
  FbdevOutput(const FbdevOutput&) = delete;
  FbdevOutput& operator=(const FbdevOutput&) = delete;
  void show(const Frame& frame, const lv_area_t& changed, int32_t offset_x, int32_t offset_y) override;
  bool resolution(int32_t* w, int32_t* h) const override;
  bool isOpen() const { return map_ != nullptr; }
 private:
  int fd_ = -1;
  uint8_t* map_ = nullptr;
  size_t size_ = 0;
  int32_t xres_ = 0, yres_ = 0, line_length_ = 0;
};

// One PNG file per changed frame ("frame-000001.png", ...) in a directory, keeping the newest
// `keep` files.
class PngFrameOutput : public DisplayOutput {
 public:
  PngFrameOutput(std::string dir, uint32_t keep);
  void show(const Frame& frame, const lv_area_t& changed, int32_t offset_x, int32_t offset_y) override;
  static std::string fileName(uint64_t n);  // name of frame number n (from 1)
  // Removes the frames an earlier run left in `dir` (regular files named as fileName names them,
  // and their half-written ".tmp" files; nothing else), so that numbering from 1 again never
  // leaves an older frame with a higher number. The number of files removed.
  static int removeEarlierFrames(const std::string& dir);
 private:
  std::string dir_;
  uint32_t keep_;
  uint64_t count_ = 0;
};

// What a PC window shows beside the display, and where its keys go: the host's stand-in for the
// unit's panel. Its calls come from the window's thread.
class WindowPanel {
 public:
  virtual ~WindowPanel() = default;
  // Width of the strip drawn right of the display, in display pixels.
  virtual int32_t width() const = 0;
  // Draws the strip: 0xAARRGGBB pixels, `stride` pixels per row. Called about every 20 ms.
  virtual void draw(uint32_t* pixels, int32_t width, int32_t height, int32_t stride) = 0;
  // A key went down (`repeat` when held down long enough to repeat) or up; `name` is the key's
  // name as SDL gives it ("Q", "1", "Left").
  virtual void key(const char* name, bool down, bool repeat) = 0;
};
// The panel windows opened from now on show (null: none). The caller keeps it alive.
void setWindowPanel(WindowPanel* panel);
WindowPanel* windowPanel();

// An SDL2 window on its own thread, the display scaled up twice with the window panel (if one is
// set) beside it. Without a display it reports so once and shows nothing.
class SdlOutput : public DisplayOutput {
 public:
  SdlOutput(int32_t width, int32_t height);
  ~SdlOutput() override;
  SdlOutput(const SdlOutput&) = delete;
  SdlOutput& operator=(const SdlOutput&) = delete;
  void show(const Frame& frame, const lv_area_t& changed, int32_t offset_x, int32_t offset_y) override;
  bool isOpen() const;
  uint64_t presented() const;  // frames the window has shown
 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Writes a frame as an RGB PNG file; false on failure.
bool writePng(const std::string& path, const Frame& frame);
// Reads an RGB or RGBA PNG file into 0xFFRRGGBB pixels; false on failure.
bool readPng(const std::string& path, std::vector<uint32_t>* pixels, int32_t* width, int32_t* height);

// The output for a framebuffer device path: the device on the board, in the host profile what
// PEDALYARD_DISPLAY says (unset or "memory": MemoryFramebuffer; "png:<dir>": PngFrameOutput
// keeping 500 frames, the directory made when missing, the memory framebuffer when it cannot be;
// "sdl": SdlOutput, or the memory framebuffer when no window can open).
std::unique_ptr<DisplayOutput> openFramebuffer(const char* path, int32_t width, int32_t height);

// A display's output (the memory framebuffer until replaced) and its replacement.
DisplayOutput* displayOutput(lv_display_t* disp);
void setDisplayOutput(lv_display_t* disp, std::unique_ptr<DisplayOutput> output);
// The frame last drawn on a display (lays out and draws now if something changed).
Frame displayFrame(lv_display_t* disp);

}  // namespace lvgl
