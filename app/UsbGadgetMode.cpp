#include "app/UsbGadgetMode.h"

#include <cstdio>

#include "app/VarnockBoard.h"
#include "porting/Clock.h"
#include "porting/CommandRunner.h"

namespace {
constexpr const char* TAG = "Varnock";
constexpr const char* kShell = "sudo /bin/bash";
}  // namespace

std::string UsbGadgetMode::script(bool data) {
  const char* links = data ? "ln -s $G/functions/acm.usb0 $G/configs/c.1/\n"
                           : "ln -s $G/functions/uac2.usb_in $G/configs/c.1/\n"
                             "ln -s $G/functions/uac2.usb_out $G/configs/c.1/\n";
  return std::string(
             "G=/sys/kernel/config/usb_gadget/pi_gadget\n"
             "echo \"\" > $G/UDC\n"
             "rm -f $G/configs/c.1/acm.usb0\n"
             "rm -f $G/configs/c.1/uac2.usb_in\n"
             "rm -f $G/configs/c.1/uac2.usb_out\n") +
         links + "ls /sys/class/udc > $G/UDC\n";
}

void UsbGadgetMode::follow(bool data, VarnockBoard& board) {
  if (data == board.usbDataMode()) return;
  const int64_t now = esp_timer_get_time();
  if (now < retryAt_) return;
  if (commandRunner().runScript(kShell, script(data)) == -1) {
    printf("ERROR (%s): Failed to open pipe to bash, USB mode %s retried in 2 s\n", TAG, data ? "Data" : "Audio");
    retryAt_ = now + kRetryUs;
    return;
  }
  board.setUsbDataMode(data);
}
