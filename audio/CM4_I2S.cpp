#include "audio/CM4_I2S.h"

#include <cstdio>

#include "audio/Codec.h"
#include "audio/MappedRegisters.h"

namespace {
constexpr const char* TAG = "I2S-RPI";
constexpr uint32_t kPassword = 0x5A000000u;
// Alternate function 0 (0b100) for two pins of one function-select register.
constexpr uint32_t kTwoPinsAlt0 = 0b100100u;
// Largest word written: 1024 below full scale, the range the float conversion keeps exact.
constexpr float kLimit = 2147482624.0f;

// Rounds toward zero within the limits; NaN goes to the lower limit.
inline int32_t toWord(float v) {
  v = v > kLimit ? kLimit : v;
  v = v >= -kLimit ? v : -kLimit;
  return static_cast<int32_t>(v);
}
}  // namespace

CM4_I2S::CM4_I2S() : CM4_I2S(MappedRegisters::board()) {}

CM4_I2S::CM4_I2S(RegisterAccess& registers, bool swapOnRead, bool swapOnWrite)
    : CodecInterface("CM4_I2S"),
      registers_(registers),
      swapOnRead_(swapOnRead),
      swapOnWrite_(swapOnWrite) {}

CM4_I2S::~CM4_I2S() {
  if (pcm_ == nullptr) return;
  registers_.write(pcm_, kCsA, 0);
  registers_.unmap(pcm_, kPcmLength);
}

bool CM4_I2S::initialize() { return configure_i2s_pins(); }

bool CM4_I2S::configure_i2s_pins() {
  void* gpio = registers_.map(kGpioBase, kGpioLength);
  if (gpio == nullptr) {
    printf("ERROR (%s): Failed to map GPIO\n", name);
    return false;
  }
  // GPIO 18 and 19 sit in bits 24 to 29 of GPFSEL1, GPIO 20 and 21 in bits 0 to 5 of GPFSEL2.
  uint32_t fsel1 = registers_.read(gpio, kGpfsel1);
  registers_.write(gpio, kGpfsel1, (fsel1 & ~(0x3Fu << 24)) | (kTwoPinsAlt0 << 24));
  uint32_t fsel2 = registers_.read(gpio, kGpfsel2);
  registers_.write(gpio, kGpfsel2, (fsel2 & ~0x3Fu) | kTwoPinsAlt0);
  registers_.unmap(gpio, kGpioLength);
  printf("I (%s): GPIO 18-21 configured for PCM (ALT0)\n", name);
  return true;
}

bool CM4_I2S::start(void (*)()) {
  void* clock = registers_.map(kClockBase, kClockLength);
  if (clock == nullptr) return true;
  // PLLD (750 MHz) / (244 + 576/4096) = 3.072 MHz: 64 bit clocks per 48000 Hz frame.
  registers_.write(clock, kCmPcmDiv, kPassword | (244u << 12) | 576u);
  registers_.wait(10);
  // Source PLLD, MASH 1, then enable once source and divider have settled.
  registers_.write(clock, kCmPcmCtl, kPassword | 0x206u);
  registers_.wait(10);
  uint32_t control = registers_.read(clock, kCmPcmCtl) | kPassword | 0x10u;
  registers_.wait(10);
  registers_.write(clock, kCmPcmCtl, control);
  registers_.unmap(clock, kClockLength);
  printf("I (%s): Clock configured\n", TAG);

  pcm_ = registers_.map(kPcmBase, kPcmLength);
  if (pcm_ == nullptr) return true;
  registers_.write(pcm_, kCsA, 0);
  registers_.wait(10);
  // Clear both FIFOs; TX threshold 1, RX threshold 2.
  registers_.write(pcm_, kCsA, registers_.read(pcm_, kCsA) | 0x138u);
  registers_.wait(10);
  // Both channels on, 32 bits wide, channel 1 at bit 1 and channel 2 at bit 33 of the frame.
  registers_.write(pcm_, kTxcA, 0xC018C218u);
  registers_.write(pcm_, kRxcA, 0xC018C218u);
  // Frame sync 32 clocks of a 64-clock frame, sync and clock inverted, both generated here.
  registers_.write(pcm_, kModeA, 0x0050FC20u);
  registers_.write(pcm_, kCsA, registers_.read(pcm_, kCsA) | 0x2000000u);  // STBY
  registers_.wait(100);
  registers_.write(pcm_, kCsA, registers_.read(pcm_, kCsA) | kEn);
  registers_.wait(100);
  // RXON, TXON and sign extension of received words.
  registers_.write(pcm_, kCsA, registers_.read(pcm_, kCsA) | 0x800006u);
  printf("I (%s): Codec configured\n", TAG);
  return false;
}

bool CM4_I2S::audioRead(float gain) {
  if (pcm_ == nullptr) return false;
  if ((registers_.read(pcm_, kCsA) & kRxR) == 0) {
    registers_.yield();
    return false;
  }
  const int swap = swapOnRead_ ? 1 : 0;
  for (int k = 0; k < kWords; ++k)
    words_[k ^ swap] = static_cast<int32_t>(registers_.read(pcm_, kFifoA));
  // The word keeps its sign: -2^31 is -1.0, the one value without a positive twin.
  const float scale = gain * (1.0f / 2147483648.0f);
  float(*audio)[Codec::kFrames] = Codec::getAudio();
  for (int f = 0; f < Codec::kFrames; ++f) {
    audio[0][f] = static_cast<float>(words_[2 * f]) * scale;
    audio[1][f] = static_cast<float>(words_[2 * f + 1]) * scale;
  }
  return true;
}

bool CM4_I2S::audioWrite(float gain) {
  if (pcm_ == nullptr) return false;
  while ((registers_.read(pcm_, kCsA) & kTxW) == 0) registers_.yield();
  const float scale = gain * 2147483648.0f;
  float(*audio)[Codec::kFrames] = Codec::getAudio();
  for (int f = 0; f < Codec::kFrames; ++f) {
    words_[2 * f] = toWord(audio[0][f] * scale);
    words_[2 * f + 1] = toWord(audio[1][f] * scale);
  }
  const int swap = swapOnWrite_ ? 1 : 0;
  for (int k = 0; k < kWords; ++k)
    registers_.write(pcm_, kFifoA, static_cast<uint32_t>(words_[k ^ swap]) + 1u);
  return true;
}
