// The SDL2 window lives on a thread of its own: SDL wants its window and events on one thread,
// while frames arrive from the event thread (splash) and later from the system thread.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <mutex>
#include <thread>

#include "ui/lvgl/DisplayOutput.h"

namespace lvgl {

namespace {
std::atomic<WindowPanel*> panelOfWindows{nullptr};
// Display pixels per logical pixel: 320 x 170 is small on a PC screen.
constexpr int kScale = 2;
}  // namespace

void setWindowPanel(WindowPanel* panel) { panelOfWindows.store(panel); }

WindowPanel* windowPanel() { return panelOfWindows.load(); }

struct SdlOutput::State {
  std::mutex m;
  std::condition_variable cv;
  bool ready = false, open = false, quit = false, fresh = false;
  std::vector<uint32_t> frame;
  int32_t width = 0, height = 0;
  std::atomic<uint64_t> presented{0};
  std::thread thread;

  void run(int32_t w, int32_t h) {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    WindowPanel* panel = windowPanel();
    const int32_t side = panel ? std::max(0, panel->width()) : 0;
    const int32_t cw = w + side;
    bool ok = SDL_Init(SDL_INIT_VIDEO) == 0;
    // Without a display SDL falls back to drivers that show nothing; only a driver asked for by
    // name (SDL_VIDEODRIVER, as tests do) counts then.
    const char* driver = ok ? SDL_GetCurrentVideoDriver() : nullptr;
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    if (ok && driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) &&
        !(asked && std::strcmp(asked, driver) == 0)) {
      SDL_SetError("no display");
      ok = false;
    }
    if (ok) {
      window = SDL_CreateWindow("pedalyard", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, cw * kScale,
                                h * kScale, 0);
      renderer = window ? SDL_CreateRenderer(window, -1, 0) : nullptr;
      if (!renderer && window) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
      if (renderer) SDL_RenderSetLogicalSize(renderer, cw, h);
      texture = renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, cw, h)
                         : nullptr;
      ok = texture != nullptr;
    }
    if (!ok) printf("W (LCD): no window for the display (%s); frames stay in memory\n", SDL_GetError());
    {
      std::lock_guard<std::mutex> lock(m);
      ready = true;
      open = ok;
    }
    cv.notify_all();
    // The window's picture: the display at the left, the panel's strip at the right.
    std::vector<uint32_t> canvas(size_t(cw) * h, 0xFF000000u);
    std::vector<uint32_t> local;
    int32_t lw = 0, lh = 0;
    bool shown = false;
    while (ok) {
      bool draw = false;
      {
        std::unique_lock<std::mutex> lock(m);
        cv.wait_for(lock, std::chrono::milliseconds(20), [this] { return quit || fresh; });
        if (quit) break;
        if (fresh) {
          local.swap(frame);
          lw = width;
          lh = height;
          fresh = false;
          draw = true;
        }
      }
      SDL_Event e;
      while (SDL_PollEvent(&e)) {
        if (e.type == SDL_QUIT) ok = false;
        if (panel && (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP))
          panel->key(SDL_GetKeyName(e.key.keysym.sym), e.type == SDL_KEYDOWN, e.key.repeat != 0);
      }
      if (!ok) {
        printf("I (LCD): display window closed\n");
        std::lock_guard<std::mutex> lock(m);
        open = false;
        break;
      }
      if (draw) {
        for (int32_t y = 0; y < std::min(lh, h); ++y)
          std::copy_n(local.data() + size_t(y) * lw, std::min(lw, w), canvas.data() + size_t(y) * cw);
        shown = true;
      }
      // The strip's lights change without a new display frame.
      if (panel && side > 0) {
        panel->draw(canvas.data() + w, side, h, cw);
        for (int32_t y = 0; y < h; ++y)
          for (int32_t x = w; x < cw; ++x) canvas[size_t(y) * cw + x] |= 0xFF000000u;
      }
      if (!draw && !(panel && shown)) continue;
      SDL_UpdateTexture(texture, nullptr, canvas.data(), cw * 4);
      SDL_RenderClear(renderer);
      SDL_RenderCopy(renderer, texture, nullptr, nullptr);
      SDL_RenderPresent(renderer);
      if (draw) presented.fetch_add(1, std::memory_order_relaxed);
    }
    if (texture) SDL_DestroyTexture(texture);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    SDL_Quit();  // on this thread, which also frees what SDL kept for it
  }
};

SdlOutput::SdlOutput(int32_t width, int32_t height) : state_(std::make_unique<State>()) {
  State* s = state_.get();
  s->thread = std::thread([s, width, height] { s->run(width, height); });
  std::unique_lock<std::mutex> lock(s->m);
  s->cv.wait(lock, [s] { return s->ready; });
}

SdlOutput::~SdlOutput() {
  {
    std::lock_guard<std::mutex> lock(state_->m);
    state_->quit = true;
  }
  state_->cv.notify_all();
  state_->thread.join();
}

void SdlOutput::show(const Frame& frame, const lv_area_t&, int32_t, int32_t) {
  State* s = state_.get();
  std::lock_guard<std::mutex> lock(s->m);
  if (!s->open) return;
  s->frame.resize(size_t(frame.width) * frame.height);
  for (int32_t y = 0; y < frame.height; ++y)
    std::copy_n(frame.pixels + size_t(y) * frame.stride, frame.width, s->frame.data() + size_t(y) * frame.width);
  s->width = frame.width;
  s->height = frame.height;
  s->fresh = true;
  s->cv.notify_all();
}

bool SdlOutput::isOpen() const {
  std::lock_guard<std::mutex> lock(state_->m);
  return state_->open;
}

uint64_t SdlOutput::presented() const { return state_->presented.load(std::memory_order_relaxed); }

}  // namespace lvgl
