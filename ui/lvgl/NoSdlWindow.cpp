// The window of a build without SDL (the board's): it never opens, so asking for it leaves the
// display in memory, as on a PC without a display. A panel set for windows is kept, and shown by
// none.
#include <atomic>
#include <cstdio>

#include "ui/lvgl/DisplayOutput.h"

namespace lvgl {

namespace {
std::atomic<WindowPanel*> panelOfWindows{nullptr};
}  // namespace

void setWindowPanel(WindowPanel* panel) { panelOfWindows.store(panel); }

WindowPanel* windowPanel() { return panelOfWindows.load(); }

struct SdlOutput::State {};

SdlOutput::SdlOutput(int32_t, int32_t) {
  printf("W (LCD): no window for the display (built without SDL); frames stay in memory\n");
}

SdlOutput::~SdlOutput() = default;

void SdlOutput::show(const Frame&, const lv_area_t&, int32_t, int32_t) {}

bool SdlOutput::isOpen() const { return false; }

uint64_t SdlOutput::presented() const { return 0; }

}  // namespace lvgl
