#include "ui/MainColor.h"

#include <atomic>

namespace {
std::atomic<int> mainColor{0};
}  // namespace

void set_main_color(int colour) { mainColor.store(colour & 0xFFFFFF, std::memory_order_relaxed); }
int get_main_color() { return mainColor.load(std::memory_order_relaxed); }
