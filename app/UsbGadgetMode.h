#pragma once
// Keeps the USB gadget's function set equal to the "usb_mode" choice: the serial function alone
// (data mode, with it the USB serial transport) or the two audio functions (audio mode), never
// both. Switching unbinds the gadget, relinks the functions and binds it again, through a root
// shell fed with a script.
#include <cstdint>
#include <string>

class VarnockBoard;

class UsbGadgetMode {
 public:
  // How long a shell that could not be started is left alone before the next attempt.
  static constexpr int64_t kRetryUs = 2000000;

  // The relink script of data mode (true) or audio mode (false).
  static std::string script(bool data);

  // One compile pass: when `data` differs from the board's flag, hands the script to the shell.
  // The flag follows only once the script was handed over, whatever the shell then answered, so a
  // shell that could not be started is tried again, at most every kRetryUs.
  void follow(bool data, VarnockBoard& board);

 private:
  int64_t retryAt_ = 0;
};
