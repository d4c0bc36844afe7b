#pragma once
// The board's stereo codec on the BCM2711 PCM/I2S block of the Compute Module 4. The module is the
// bus master (bit and frame clock); each frame carries two 32-bit slots and one buffer of 16
// frames is 32 FIFO words each way. There is no interrupt and no DMA: the audio thread polls the
// FIFO status bits and yields the processor while it waits.
#include <cstdint>

#include "audio/CodecInterface.h"
#include "audio/RegisterAccess.h"

class CM4_I2S : public CodecInterface {
 public:
  // Physical register windows and the registers used in them.
  static constexpr uint32_t kGpioBase = 0xFE200000u, kGpioLength = 256;
  static constexpr uint32_t kGpfsel1 = 0x04, kGpfsel2 = 0x08;
  static constexpr uint32_t kClockBase = 0xFE101000u, kClockLength = 512;
  static constexpr uint32_t kCmPcmCtl = 0x98, kCmPcmDiv = 0x9C;
  static constexpr uint32_t kPcmBase = 0xFE203000u, kPcmLength = 24;
  static constexpr uint32_t kCsA = 0x00, kFifoA = 0x04, kModeA = 0x08, kRxcA = 0x0C, kTxcA = 0x10,
                            kDreqA = 0x14;
  // CS_A bits.
  static constexpr uint32_t kEn = 1u << 0, kRxOn = 1u << 1, kTxOn = 1u << 2, kTxClr = 1u << 3,
                            kRxClr = 1u << 4, kTxW = 1u << 17, kRxR = 1u << 18;
  static constexpr int kWords = 32;

  // The board's memory-mapped registers.
  CM4_I2S();
  // Any register access (tests use a fake). The swap flags exchange the two slots of each frame.
  explicit CM4_I2S(RegisterAccess& registers, bool swapOnRead = true, bool swapOnWrite = false);
  // Stops the PCM and closes its window.
  ~CM4_I2S() override;

  // Routes GPIO 18 to 21 to the PCM block; true whenever the GPIO window opens.
  bool initialize() override;
  // Same as initialize().
  bool configure_i2s_pins();
  // Sets up the PCM clock and block and starts both directions. The callback is not used: the
  // audio thread keeps polling audioRead. True (ending the audio thread) when a window cannot open.
  bool start(void (*callback)()) override;
  // One buffer from the RX FIFO once it has reached its threshold; false, after a yield, before.
  bool audioRead(float gain) override;
  // One buffer into the TX FIFO, yielding until it has room; always true once started.
  bool audioWrite(float gain) override;
  void initializeIO() override {}
  void setInputGain(int, int) override {}

 private:
  RegisterAccess& registers_;
  bool swapOnRead_;
  bool swapOnWrite_;
  // Interleaved FIFO words: index 2f is channel 0 of frame f, 2f + 1 channel 1.
  alignas(64) int32_t words_[kWords] = {};
  void* pcm_ = nullptr;
};
