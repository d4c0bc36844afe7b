#pragma once
// The USB audio gadget path: once per audio period the processed buffer goes to the host and the
// host's playback comes back, replacing the buffer on its way to the codec ("STANDARD") or added to
// it ("MONITOR"). The streams are opened, watched and speed-steered on the compile thread, the USB
// device controller's state is polled by the "AudioUSB" thread, and the exchange itself runs on
// the audio thread.
//
// The exchange happens only while the controller reports "configured" and both streams are open:
// otherwise the codec gets the processed buffer unchanged. The compile thread hands the open
// streams to the audio thread through one atomic pointer and takes them back before closing them,
// waiting until the audio thread is outside its exchange; the audio thread never waits.
#include <atomic>
#include <cstdint>
#include <string>

class NodeEnum;
class NodeFloat;
class UsbAudioBackend;

class AudioUSB {
 public:
  static constexpr const char* kStateFile = "/sys/class/udc/fe980000.usb/state";

  // Starts the "AudioUSB" thread and creates the nodes under "root\usb"; a second call warns.
  static void initialize();
  // Audio thread, before the chain: nothing to do.
  static void read(float (*buf)[16]);
  // Audio thread, after the chain: the exchange with the host.
  static void write(float (*buf)[16]);
  // Compile thread, every pass: status and volume nodes, stream (re)opening and speed steering.
  static void compile();
  // The controller reported "configured" (false before initialize).
  static bool isActive();
  // One log line of the exchange counters.
  static void dump_info();

  // Where the ALSA operations go (before initialize; null restores the unit's ALSA devices).
  static void setBackend(UsbAudioBackend* backend);
  // The controller's state file (before initialize).
  static void setStateFile(std::string path);
  // Reads the state file once; the "AudioUSB" thread does this every 2 s.
  static void pollState();

  // Stops the thread, closes the streams and forgets everything (tests).
  static void resetForTest();

 private:
  static void usbTask(void*);

  static bool initialized;
  static std::atomic<bool> active;
  static int32_t rawUsbData[32];
  static std::atomic<float> data_volume[2];
  static std::atomic<int> stream_mode;
  static std::atomic<int> bytes_read;
  static NodeEnum* mode;
  static NodeEnum* conn;
  static NodeFloat* vol_status;
};

// The module's ALSA helpers that nothing in the unit calls, kept for diagnosis (compile thread).
// Opens both streams as the compile pass would: 0 when both opened and were handed over, 1 if not.
int init_alsa();
// Takes the streams back from the audio thread and closes them.
void cleanup_alsa();
// The gadget's card is listed.
bool alsa_is_card_ready();
// The capture stream is open and was PREPARED or RUNNING when last looked at.
bool get_alsa_status();
