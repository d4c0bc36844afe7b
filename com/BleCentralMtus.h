#pragma once
// The MTU of each central the unit knows of. A notification of TX goes to every central that
// subscribed, so it has to fit the smallest of them, not the MTU of whoever wrote last. A central
// is known from its connect or its first write, and forgotten when it disconnects; until a write
// reports its MTU, the default one is assumed for it. BLE thread only.
#include <cstddef>
#include <map>
#include <string>

class BleCentralMtus {
 public:
  // A write of `device` reporting `mtu` (0: not reported; the MTU known so far stays).
  void wrote(const std::string& device, int mtu);
  void connected(const std::string& device);
  void disconnected(const std::string& device);
  void clear() { mtus_.clear(); }

  // The MTU every notification must fit: the smallest one known, the default when no central is.
  int smallest() const;

  // Centrals kept apart; BlueZ connects far fewer. Beyond them a new central is not recorded.
  static constexpr size_t kMaxCentrals = 16;

 private:
  // Whether `device` is (now) known.
  bool known(const std::string& device);

  std::map<std::string, int> mtus_;
};
