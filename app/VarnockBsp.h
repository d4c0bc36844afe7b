#pragma once
// The unit's board support. Constructing it creates the analog input reader and the MIDI and
// analog control sources and puts the operating system into the unit's shape (a GPIO line, every
// existing thread on CPU 0, Bluetooth link timing, the USB composite gadget with only its serial
// function linked). initialize() (event thread, once) finds the codec, starts the display with the
// splash and starts the I/O array; eventLoop() (event thread, every 10 ms) scans the input frames
// into event codes.
//
// Threads: the two flags are written by the application's compile pass and read by the event
// thread; everything else belongs to the event thread after construction.
#include <atomic>
#include <memory>

#include "app/InputScanner.h"
#include "ui/Bsp.h"

class Ads1115;
class SourceCtrl;
class SourceMidi;

class VarnockBsp : public Bsp {
 public:
  static constexpr int idleTimeoutS = 30;
  static constexpr const char* analogDevice = "/dev/i2c-5";
  static constexpr int analogAddress = 0x48;

  VarnockBsp();
  ~VarnockBsp() override;

  void initialize() override;
  void eventLoop() override;

  // The boot screen, drawn by the display service's splash.
  static void splash();

  // Encoders turn the other way ("CCW").
  bool encoderReversed() const { return encoderReversed_.load(std::memory_order_relaxed); }
  void setEncoderReversed(bool reversed) { encoderReversed_.store(reversed, std::memory_order_relaxed); }
  // The USB gadget offers the serial function (true) or the audio functions.
  bool usbDataMode() const { return usbDataMode_.load(std::memory_order_relaxed); }
  void setUsbDataMode(bool data) { usbDataMode_.store(data, std::memory_order_relaxed); }

  // The analog control input in counts: millivolts x 1.24121, truncated; the channel is not used.
  int readAnalog(int channel);

  // The script fed to the root shell at construction.
  static const char* setupScript();
  // The command that pins every existing thread to CPU 0.
  static const char* pinThreadsCommand();

  // The sources it made; they live as long as the process (tests delete them).
  SourceMidi* midiSource() const { return midi_; }
  SourceCtrl* ctrlSource() const { return ctrl_; }

 private:
  int idleTimeout_;
  std::unique_ptr<Ads1115> analog_;
  std::atomic<bool> encoderReversed_;
  std::atomic<bool> usbDataMode_;
  SourceMidi* midi_ = nullptr;
  SourceCtrl* ctrl_ = nullptr;
  std::unique_ptr<InputScanner> scanner_;
};
