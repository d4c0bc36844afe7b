/*
 * Keeps each central's MTU in a map capped at kMaxCentrals entries; every update first passes
 * through known(), which adds an unseen central at the default MTU while there is room.
 */
#include "com/BleCentralMtus.h"

#include <algorithm>

#include "com/Bluetooth.h"

bool BleCentralMtus::known(const std::string& device) {
  if (mtus_.count(device) != 0) return true;
  if (mtus_.size() >= kMaxCentrals) return false;
  mtus_.emplace(device, BLE_MTU_DEFAULT);
  return true;
}

void BleCentralMtus::wrote(const std::string& device, int mtu) {
  if (!known(device)) return;
  // A reported MTU is clamped into the allowed range before it replaces the stored one; 0 leaves
  // the stored one as it is.
  if (mtu > 0) mtus_[device] = std::clamp(mtu, BLE_MTU_MIN, BLE_MTU_MAX);
}

void BleCentralMtus::connected(const std::string& device) { known(device); }

void BleCentralMtus::disconnected(const std::string& device) { mtus_.erase(device); }

int BleCentralMtus::smallest() const {
  if (mtus_.empty()) return BLE_MTU_DEFAULT;
  int smallest = BLE_MTU_MAX;
  for (const auto& [device, mtu] : mtus_) smallest = std::min(smallest, mtu);
  return smallest;
}
