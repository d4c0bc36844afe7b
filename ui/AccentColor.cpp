#include "ui/AccentColor.h"

#include <atomic>

namespace {
// The preset colour's default, until the first compile pass has read the node.
std::atomic<int> accent{0x00AA00};
}  // namespace

int AccentColor::get() { return accent.load(std::memory_order_relaxed); }

void AccentColor::set(int rgb) { accent.store(rgb & 0xFFFFFF, std::memory_order_relaxed); }
