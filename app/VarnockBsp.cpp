#include "app/VarnockBsp.h"

#include <cstdio>

#include "app/HostPanelPipe.h"
#include "app/HostPanelWindow.h"
#include "app/UnitLabels.h"
#include "audio/Codec.h"
#include "audio/HostCodecs.h"
#include "controls/Ads1115.h"
#include "controls/HostMidiPort.h"
#include "controls/IOArray.h"
#include "controls/SimulatedPanel.h"
#include "controls/SourceCtrl.h"
#include "controls/SourceMidi.h"
#include "porting/Clock.h"
#include "porting/CommandRunner.h"
#include "porting/HostProfile.h"
#include "ui/EventDispatcher.h"
#include "ui/LCD.h"

namespace {

// Bluetooth link timing, the kernel modules, then the USB composite gadget: one serial (ACM)
// function and two audio (UAC2) functions, of which only the serial one is linked at start. Links
// left by an earlier run (the audio mode's, say) are removed first: a function linked twice
// would make the bind fail and leave the unit without USB.
constexpr const char* kSetupScript =
    "echo 8 > /sys/kernel/debug/bluetooth/hci0/conn_min_interval\n"
    "echo 24 > /sys/kernel/debug/bluetooth/hci0/conn_max_interval\n"
    "echo 300 > /sys/kernel/debug/bluetooth/hci0/supervision_timeout\n"
    "echo 0 > /sys/kernel/debug/bluetooth/hci0/conn_latency\n"
    "modprobe libcomposite\n"
    "modprobe usb_f_uac2\n"
    "modprobe usb_f_acm\n"
    "mountpoint -q /sys/kernel/config || mount -t configfs none /sys/kernel/config\n"
    "G=/sys/kernel/config/usb_gadget/pi_gadget\n"
    "[ -e $G/UDC ] && echo \"\" > $G/UDC\n"
    "mkdir -p $G\n"
    "cd $G\n"
    "echo 0x1d6b > idVendor\n"
    "echo 0x0104 > idProduct\n"
    "echo 0x0100 > bcdDevice\n"
    "echo 0x0200 > bcdUSB\n"
    "echo 0xEF > bDeviceClass\n"
    "echo 0x02 > bDeviceSubClass\n"
    "echo 0x01 > bDeviceProtocol\n"
    "echo 0x40 > bMaxPacketSize0\n"
    "mkdir -p strings/0x409\n"
    "echo \"00000000\" > strings/0x409/serialnumber\n"
    "echo \"MERIDAX\" > strings/0x409/manufacturer\n"
    "echo \"Pedalyard PRO\" > strings/0x409/product\n"
    "mkdir -p configs/c.1/strings/0x409\n"
    "echo \"Varnock\" > configs/c.1/strings/0x409/configuration\n"
    "echo 250 > configs/c.1/MaxPower\n"
    "mkdir -p functions/acm.usb0\n"
    "echo 0 > functions/acm.usb0/protocol\n"
    "mkdir -p functions/uac2.usb_in\n"
    "echo \"Varnock Out\" > functions/uac2.usb_in/function_name\n"
    "echo 48000 > functions/uac2.usb_in/c_srate\n"
    "echo 3 > functions/uac2.usb_in/c_chmask\n"
    "echo 4 > functions/uac2.usb_in/c_ssize\n"
    "echo 4 > functions/uac2.usb_in/c_hs_bint\n"
    "echo async > functions/uac2.usb_in/c_sync\n"
    "echo 0 > functions/uac2.usb_in/p_chmask\n"
    "mkdir -p functions/uac2.usb_out\n"
    "echo \"Varnock In\" > functions/uac2.usb_out/function_name\n"
    "echo 48000 > functions/uac2.usb_out/p_srate\n"
    "echo 3 > functions/uac2.usb_out/p_chmask\n"
    "echo 4 > functions/uac2.usb_out/p_ssize\n"
    "echo 4 > functions/uac2.usb_out/p_hs_bint\n"
    "echo 1 > functions/uac2.usb_out/fb_max\n"
    "echo 0 > functions/uac2.usb_out/c_chmask\n"
    "rm -f $G/configs/c.1/acm.usb0\n"
    "rm -f $G/configs/c.1/uac2.usb_in\n"
    "rm -f $G/configs/c.1/uac2.usb_out\n"
    "ln -s $G/functions/acm.usb0 $G/configs/c.1/\n"
    "ls /sys/class/udc | head -n 1 > $G/UDC\n";

constexpr const char* kPinThreads =
    "bash -c 'for pid in /proc/[0-9]*/; do for tid in /proc/$(basename $pid)/task/[0-9]*/; do taskset -p 1 "
    "$(basename $tid) > /dev/null 2>&1; done; done'";

// The panel's inputs of the frame just taken, bit n = input n.
uint32_t frameInputs() {
  uint32_t inputs = 0;
  for (int i = 0; i < 4; ++i) inputs |= static_cast<uint32_t>(IOArray::get_byte(i)) << (8 * i);
  return inputs;
}

// On a PC a person works the simulated panel through the display's window and the panel pipe.
// The window's keys and LEDs are wired before the display starts.
void startHostWindowPanel() {
  static HostPanelWindow window(SimulatedPanel::instance());
  lvgl::setWindowPanel(&window);
}

// The pipe holds each level until `scanner` has taken it; the scanner lives as long as the process.
void startHostPanelPipe(const InputScanner* scanner) {
  const std::string pipe = HostProfile::value("PEDALYARD_PANEL");
  if (!pipe.empty()) HostPanelPipe::start(pipe, [scanner] { return scanner->takenInputs(); });
}

}  // namespace

VarnockBsp::VarnockBsp()
    : idleTimeout_(idleTimeoutS),
      analog_(new Ads1115(analogDevice, analogAddress)),
      encoderReversed_(false),
      usbDataMode_(true) {
  midi_ = new SourceMidi("midi", "MIDI", HostProfile::isHost() ? HostMidiPort::open() : "/dev/ttyS0", 0, 0);
  ctrl_ = new SourceCtrl("ctrl", "Ctrl", 0, [this](int channel) { return readAnalog(channel); });

  CommandRunner& shell = commandRunner();
  shell.run("gpioset 0 26=0");
  shell.run(kPinThreads);
  if (shell.runScript("sudo /bin/bash", kSetupScript) < 0) perror("Failed to open pipe to bash");
}

VarnockBsp::~VarnockBsp() = default;

const char* VarnockBsp::setupScript() { return kSetupScript; }

const char* VarnockBsp::pinThreadsCommand() { return kPinThreads; }

int VarnockBsp::readAnalog(int) { return static_cast<int>(static_cast<float>(analog_->read_value_mv()) * 1.24121f); }

void VarnockBsp::initialize() {
  // On a PC its own codecs answer before the board's driver is tried.
  if (HostProfile::isHost()) {
    HostCodecs::registerFromEnvironment();
    startHostWindowPanel();
  }
  Codec::initialize();
  LCD::initialize();
  LCD::set_custom_splash(VarnockBsp::splash);
  LCD::splash();
  IOArray::initialize(24, 5000, 100, 32, -2, -2, -2, -2);
  scanner_ = std::make_unique<InputScanner>([](int code) { EventDispatcher::addEvent(code); },
                                            idleTimeout_ >= 1 ? IOArray::ms_to_tick(idleTimeout_ * 1000) : 0);
  if (HostProfile::isHost()) startHostPanelPipe(scanner_.get());
}

void VarnockBsp::eventLoop() {
  if (!scanner_) return;
  const int64_t now = esp_timer_get_time();
  const bool reversed = encoderReversed();
  while (IOArray::has_data() != 0) scanner_->scan(frameInputs(), now, reversed);
}

void VarnockBsp::splash() {
  unitTheme();
  boxLabel(0, 54, 320, 45, &lv_font_montserrat_28, "Pedalyard", true);
  boxLabel(126, 82, 179, 48, &lv_font_montserrat_40, "PRO", true);
}
