#include "audio/AudioUSB.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sched.h>
#include <semaphore.h>

#include "audio/AlsaUsbBackend.h"
#include "nodes/NodeEnum.h"
#include "nodes/NodeFloat.h"
#include "nodes/NodeItem.h"
#include "nodes/Storage.h"
#include "nodes/System.h"
#include "porting/Task.h"
#include "porting/TimedWait.h"

namespace {
constexpr const char* TAG = "AudioUSB";
constexpr const char* ALSA_TAG = "Alsa";
constexpr auto relaxed = std::memory_order_relaxed;
constexpr auto seq = std::memory_order_seq_cst;
constexpr int kFrames = 16;
constexpr float kFullScale = 2147483648.0f;       // 2^31
constexpr float kLargest = 2147482624.0f;         // the largest float below 2^31
constexpr float kInverseFullScale = 4.656612873077393e-10f;  // 2^-31
// Silence written to prime a playback stream after an error: half its 256-frame buffer, the delay
// the speed steering aims at.
constexpr long kPrimeFrames = 128;
const int32_t kZeros[256 * 2] = {};

UsbAudioBackend* defaultBackend() {
  static UsbAudioBackend* alsa = new AlsaUsbBackend();
  return alsa;
}
UsbAudioBackend* backend = nullptr;
UsbAudioBackend& alsa() { return backend != nullptr ? *backend : *defaultBackend(); }

std::string stateFile = AudioUSB::kStateFile;

// Compile thread only.
UsbAudioBackend::Stream* capture_handle = nullptr;
UsbAudioBackend::Stream* playback_handle = nullptr;
float capture_pitch = 1000000.0f;
float playback_pitch = 1000000.0f;
float smoothedCapture = 1000000.0f;
float smoothedPlayback = 1000000.0f;

// The hand-over. The compile thread publishes both open streams; the audio thread marks itself
// inside before it looks, and the compile thread withdraws the streams and waits for the audio
// thread to be outside before it closes them. Sequentially consistent: either the audio thread
// sees the withdrawal, or the compile thread sees it inside.
struct Exchange {
  UsbAudioBackend::Stream* capture;
  UsbAudioBackend::Stream* playback;
};
Exchange exchange{};
std::atomic<Exchange*> published{nullptr};
std::atomic<bool> audioInside{false};

// Written by the audio thread, read by the compile thread.
std::atomic<int64_t> capture_delay{128};
std::atomic<int64_t> playback_delay{128};
// The capture stream was PREPARED or RUNNING when last looked at (at its opening, and by the
// audio thread after a failed read).
std::atomic<bool> captureHealthy{false};
std::atomic<uint32_t> blocksWritten{0};
std::atomic<uint32_t> blocksRead{0};

// The state thread's period, interruptible for tests.
struct TaskControl {
  TaskControl() { sem_init(&wake, 0, 0); }
  sem_t wake;
  std::atomic<bool> running{false};
  std::atomic<bool> stop{false};
};
TaskControl task;

void sleepOrStop(int64_t us) { waitPostOrTimeout(&task.wake, us); }

// Audio thread, inside the exchange.
bool alsa_write_pcm(const Exchange& streams, int* data, int frames) {
  if (streams.playback == nullptr) return false;
  int64_t delay = 0;
  if (alsa().delay(streams.playback, &delay) == 0) playback_delay.store(delay, relaxed);
  long written = alsa().writeFrames(streams.playback, data, frames);
  if (written == -EAGAIN) return true;
  if (written >= 0) return false;
  alsa().prepare(streams.playback);
  alsa().writeFrames(streams.playback, kZeros, kPrimeFrames);
  return true;
}

bool alsa_write(const Exchange& streams, int* data, int frames) {
  return alsa_write_pcm(streams, data, frames);
}

bool alsa_read(const Exchange& streams, int* data, int frames) {
  if (streams.capture == nullptr) return true;
  int64_t delay = 0;
  if (alsa().delay(streams.capture, &delay) == 0) capture_delay.store(delay, relaxed);
  long got = alsa().readFrames(streams.capture, data, frames);
  if (got != frames && frames > 0) std::memset(data, 0, sizeof(int) * 2 * static_cast<size_t>(frames));
  // A failed read may have left the stream stopped; the compile pass reopens it then.
  if (got < 0 && got != -EAGAIN)
    captureHealthy.store(alsa().preparedOrRunning(streams.capture), relaxed);
  return got < 0;
}

// Compile thread.
void publish() {
  exchange = Exchange{capture_handle, playback_handle};
  captureHealthy.store(alsa().preparedOrRunning(capture_handle), relaxed);
  published.store(&exchange, seq);
}

void withdraw() {
  if (published.load(relaxed) == nullptr) return;
  published.store(nullptr, seq);
  while (audioInside.load(seq)) sched_yield();
}

void closeStreams() {
  withdraw();
  if (capture_handle != nullptr) alsa().closeStream(capture_handle);
  if (playback_handle != nullptr) alsa().closeStream(playback_handle);
  capture_handle = playback_handle = nullptr;
}

int init_alsa_capture() {
  int err = alsa().openStream(true, &capture_handle);
  if (err == 0) capture_pitch = 1000000.0f;
  return err;
}

int init_alsa_playback() {
  int err = alsa().openStream(false, &playback_handle);
  if (err == 0) playback_pitch = 1000000.0f;
  return err;
}

bool alsa_is_sync() {
  return static_cast<uint64_t>(playback_delay.load(relaxed) - 33) <= 190 &&
         static_cast<uint64_t>(capture_delay.load(relaxed) - 33) <= 190;
}

int alsa_set_speed(bool playback, int value) { return alsa().setSpeed(playback, value); }

// Opens both streams when the card is listed and hands them over; true when that worked.
bool reopen() {
  closeStreams();
  if (!alsa().cardListed()) return false;
  if (init_alsa_capture() != 0) {
    printf("ERROR (%s): Failed to initialize capture\n\n", ALSA_TAG);
    closeStreams();
    return false;
  }
  if (init_alsa_playback() != 0) {
    printf("ERROR (%s): Failed to initialize playback\n\n", ALSA_TAG);
    closeStreams();
    return false;
  }
  publish();
  return true;
}

void update_alsa_status() {
  if (capture_handle != nullptr && playback_handle != nullptr && captureHealthy.load(relaxed)) {
    // Both targets are nominal speed at 128 frames of delay, half the 256-frame buffer.
    playback_pitch = static_cast<float>(playback_delay.load(relaxed) + 47872) * 20.833334f;
    capture_pitch = static_cast<float>(48128 - capture_delay.load(relaxed)) * 20.833334f;
    smoothedPlayback = static_cast<float>(static_cast<double>(0.9f * smoothedPlayback) +
                                          0.1 * static_cast<double>(playback_pitch));
    smoothedCapture = static_cast<float>(static_cast<double>(0.9f * smoothedCapture) +
                                         0.1 * static_cast<double>(capture_pitch));
    alsa_set_speed(true, static_cast<int>(smoothedPlayback));
    alsa_set_speed(false, static_cast<int>(smoothedCapture));
  } else {
    reopen();
  }
}

float get_alsa_capture_volume() {
  if (!alsa().cardListed()) return 0.0f;
  long min = 0, max = 0, volume = 0;
  if (!alsa().captureVolume(&min, &max, &volume)) return 0.0f;
  int64_t value = volume;
  if (max != min)
    value = (static_cast<int64_t>(volume - min) * 100) / static_cast<int64_t>(max - min);
  return static_cast<float>(static_cast<double>(value) * 0.01);
}
}  // namespace

bool AudioUSB::initialized = false;
std::atomic<bool> AudioUSB::active{false};
int32_t AudioUSB::rawUsbData[32];
std::atomic<float> AudioUSB::data_volume[2];
std::atomic<int> AudioUSB::stream_mode{0};
std::atomic<int> AudioUSB::bytes_read{0};
NodeEnum* AudioUSB::mode = nullptr;
NodeEnum* AudioUSB::conn = nullptr;
NodeFloat* AudioUSB::vol_status = nullptr;

void AudioUSB::setBackend(UsbAudioBackend* b) { backend = b; }

void AudioUSB::setStateFile(std::string path) { stateFile = std::move(path); }

void AudioUSB::initialize() {
  if (initialized) {
    printf("W (%s): Already initialized\n", TAG);
    return;
  }
  std::memset(rawUsbData, 0, sizeof(rawUsbData));
  task.stop.store(false, relaxed);
  task.running.store(true, std::memory_order_release);
  if (xTaskCreatePinnedToCore(&AudioUSB::usbTask, "AudioUSB", 4096, nullptr, 0, nullptr, 0) != 0)
    task.running.store(false, std::memory_order_release);

  Node* root = System::rootNode();
  Node* usb = root != nullptr ? root->pathToNode("root\\usb") : nullptr;
  if (usb == nullptr) usb = new NodeItem(root, "usb", "Audio USB", "", "sfolder");
  mode = new NodeEnum(usb, "mode", "Audio Mode", {"STANDARD", "MONITOR"}, "MONITOR");
  conn = new NodeEnum(usb, "_status", "Connection status", {"OFF", "ON", "SYNC"}, "OFF");
  vol_status = new NodeFloat(usb, "_volume", "Volume", -50, 0, -50, "dB", 0.5f, false, -1);
  Storage::addItem(mode);
  // The stored mode holds from the first exchange, not only from the first compile pass.
  stream_mode.store(mode->getIndex(), relaxed);

  active.store(false, relaxed);
  initialized = true;
  data_volume[0].store(1.0f, relaxed);
  data_volume[1].store(1.0f, relaxed);
}

void AudioUSB::usbTask(void*) {
  while (!task.stop.load(std::memory_order_acquire)) {
    pollState();
    sleepOrStop(2000000);
  }
  task.running.store(false, std::memory_order_release);
}

void AudioUSB::pollState() {
  FILE* file = fopen(stateFile.c_str(), "r");
  if (file == nullptr) {
    active.store(false, relaxed);
    return;
  }
  char line[16] = {};
  bool configured = fgets(line, sizeof(line), file) != nullptr && strncmp(line, "configured", 10) == 0;
  fclose(file);
  active.store(configured, relaxed);
}

bool AudioUSB::isActive() { return initialized && active.load(relaxed); }

void AudioUSB::read(float (*)[16]) {}

void AudioUSB::write(float (*buf)[16]) {
  if (!active.load(relaxed)) return;
  audioInside.store(true, seq);
  const Exchange* streams = published.load(seq);
  if (streams == nullptr) {
    // No streams (a data-mode connection, or the card is gone): the codec gets the processed block.
    audioInside.store(false, std::memory_order_release);
    return;
  }
  for (int c = 0; c < 2; ++c) {
    for (int f = 0; f < kFrames; ++f) {
      float v = buf[c][f] * kFullScale;
      if (!(v >= -kLargest))
        v = -kLargest;  // NaN too
      else if (v > kLargest)
        v = kLargest;
      rawUsbData[2 * f + c] = static_cast<int32_t>(v);
    }
  }
  alsa_write(*streams, rawUsbData, kFrames);
  blocksWritten.fetch_add(1, relaxed);
  std::memset(rawUsbData, 0, sizeof(rawUsbData));
  if (!alsa_read(*streams, rawUsbData, kFrames)) {
    bytes_read.store(128, relaxed);
    blocksRead.fetch_add(1, relaxed);
  }
  audioInside.store(false, std::memory_order_release);

  const float g = data_volume[0].load(relaxed) * kInverseFullScale;
  switch (stream_mode.load(relaxed)) {
    case 0:  // "STANDARD": the host's playback replaces the processed signal
      for (int c = 0; c < 2; ++c)
        for (int f = 0; f < kFrames; ++f) buf[c][f] = static_cast<float>(rawUsbData[2 * f + c]) * g;
      break;
    case 1:  // "MONITOR": added to it
      for (int c = 0; c < 2; ++c)
        for (int f = 0; f < kFrames; ++f) buf[c][f] += static_cast<float>(rawUsbData[2 * f + c]) * g;
      break;
    default:
      break;
  }
}

void AudioUSB::compile() {
  if (!initialized) return;
  if (active.load(relaxed)) {
    const float v = get_alsa_capture_volume();
    const float x = (v * v) * (v * v);
    data_volume[0].store(x, relaxed);
    data_volume[1].store(x, relaxed);
    vol_status->setValue(20.0f * std::log10(x));
    const char* status = alsa_is_sync() ? "SYNC" : "ON";
    // Written only on a change, so the node's change stamp means something.
    if (!conn->isValue(status)) conn->setValue(status);
  } else {
    if (!conn->isValue("OFF")) conn->setValue("OFF");
    data_volume[0].store(0.0f, relaxed);
    data_volume[1].store(0.0f, relaxed);
  }
  update_alsa_status();
  stream_mode.store(mode->getIndex(), relaxed);
}

void AudioUSB::dump_info() {
  printf("W (%s): active %d, blocks written %u, blocks read %u, bytes read %d\n", TAG,
         active.load(relaxed) ? 1 : 0, blocksWritten.load(relaxed), blocksRead.load(relaxed),
         bytes_read.load(relaxed));
}

void AudioUSB::resetForTest() {
  if (task.running.load(std::memory_order_acquire)) {
    task.stop.store(true, std::memory_order_release);
    sem_post(&task.wake);
    while (task.running.load(std::memory_order_acquire)) vTaskDelay(1000);
  }
  while (sem_trywait(&task.wake) == 0) {
  }
  closeStreams();
  backend = nullptr;
  stateFile = kStateFile;
  initialized = false;
  active.store(false, relaxed);
  std::memset(rawUsbData, 0, sizeof(rawUsbData));
  data_volume[0].store(0.0f, relaxed);
  data_volume[1].store(0.0f, relaxed);
  stream_mode.store(0, relaxed);
  bytes_read.store(0, relaxed);
  mode = conn = nullptr;
  vol_status = nullptr;
  capture_pitch = playback_pitch = smoothedCapture = smoothedPlayback = 1000000.0f;
  capture_delay.store(128, relaxed);
  playback_delay.store(128, relaxed);
  captureHealthy.store(false, relaxed);
  blocksWritten.store(0, relaxed);
  blocksRead.store(0, relaxed);
}

int init_alsa() { return reopen() ? 0 : 1; }

void cleanup_alsa() { closeStreams(); }

bool alsa_is_card_ready() { return alsa().cardListed(); }

bool get_alsa_status() { return capture_handle != nullptr && captureHealthy.load(relaxed); }
