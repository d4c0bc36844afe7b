#pragma once
// The audio processor: the ring of blocks and the per-buffer work around it (dry copy, meters,
// the chain, the preset-change fade, the USB exchange, the codec write), the compile pass, and the
// audio, compile and control threads that drive them on the unit. An OfflineRunner drives the same
// functions without threads.
//
// The preset-change fade: debounce() asks for it; the audio thread steps the fade gain down by 0.7
// per buffer, then wakes the compile side for one pass, then steps the gain back up. The compile
// thread is never stopped from outside: it parks itself at safe points (the top of its loop and
// between two blocks' compile()) while a fade-out runs, and the audio thread wakes it with a
// semaphore post, which neither locks nor blocks. A fade starts only while buffers are being
// processed, and a compile thread held without audio frees itself after kHoldTimeoutUs. A change
// asked for while a fade runs starts no second fade then: made before the fade's pass began, that
// pass takes it; made later, the compile side holds it back until the fade-in ends, and a fade of
// its own follows at once, so that no change reaches the audio unfaded.
//
// Samples that are not finite never stay: the audio thread sets them to 0 as the codec hands them
// over, as it does input samples beyond kInputLimit, and a block whose output is not finite is
// cleared (AudioBlock::clearState) and its buffer silenced before the next block runs. The compile
// side tells of each, at most once a second each.
#include <atomic>
#include <cstdint>

#include "audio/AudioBlock.h"
#include "porting/Task.h"

class Node;
class NodeFloat;

class AudioProcessor {
 public:
  static constexpr int kSlots = 32;
  static constexpr int kFrames = 16;
  // Fade factors and the thresholds they stop at (0.001 / 0.7 and 0.49).
  static constexpr float kFadeDown = 0.7f;
  static constexpr float kFadeUp = 1.4285715f;
  static constexpr float kFadeOutEnd = 0.0014285715f;
  static constexpr float kFadeInEnd = 0.48999998f;
  // Input samples larger than this (+24 dB over full scale, which no converter delivers but a float
  // file or a host's stream may carry) are treated as samples that are not numbers: silence.
  static constexpr float kInputLimit = 16.0f;
  // Saturation count-down, in buffers, after a first frame of 0.95 or more.
  static constexpr int32_t kSaturationBuffers = 400;
  // The compile thread's period, and how long a fade-out may hold it.
  static constexpr int64_t kCompilePeriodUs = 10000;
  static constexpr int64_t kHoldTimeoutUs = 100000;
  // A fade starts only when the last buffer was processed at most this long ago.
  static constexpr int64_t kAudioRecentUs = 50000;

  // Fade states.
  enum FadeStatus : int { kIdle = 0, kFadingOut = 1, kCompileRequested = 2, kFadingIn = 3 };

  // Puts a block into the ring: position 1 at the front, 0 at the back, anything else nowhere. A
  // full ring (31 blocks) drops the block silently. The first call marks the processor initialised.
  static void addBlock(AudioBlock* block, AudioDspFunction dsp, int position);
  // True when the block is one of the ring's entries.
  static bool hasBlock(AudioBlock* block);
  // Creates the meter nodes, lists the chain and starts the audio, control and compile threads;
  // with no block ever registered only warns. `meters` false names the folder "_disabled_meters".
  static void audioInitialize(bool meters);
  // The "VU Meters" folder under "sys" with the four peak nodes the compile pass writes
  // (audioInitialize makes them; an offline run may).
  static void createMeterNodes(bool meters);
  // Change hook of the preset selector and the blocks' "Enable": starts a fade unless one runs, no
  // compile side exists, the caller is the compile side or no audio is being processed. While one
  // runs, the change is taken by its pass or, when that pass has begun, by the fade that follows.
  static void debounce(Node* ignored);
  // Many values changing as one (a preset load) from another thread: the pass at the bottom of a
  // fade waits until they all are set (at most the hold time-out), so that the fade-in plays the
  // new values together rather than some of them arriving while it is heard again.
  static void changesBegin();
  static void changesEnd();
  // The dry copy of the current buffer, 2 rows of 16 floats.
  static float* getInput();
  // The fade gain the fading blocks apply.
  static float getDebounceVolume();
  // Peak (dB, -110..0) and mean square (dB, -130..0) of channel ch; in = 1 input, 0 output.
  static float meter(int ch, int in);
  static float meter_rms(int ch, int in);
  // True while any saturation counter runs.
  static bool saturation();
  static bool channelSaturation(int ch, int in);
  static bool isInitialized();
  // Prints the chain, one line per block.
  static void displayInfo();
  // One compile pass: meter nodes, USB audio, then each block's compile() until one returns true.
  static void compileBlocks();
  // Reads one buffer from the active codec and, when one arrived, processes it.
  static void processBlock();
  // The per-buffer function on Codec::getAudio(), ending with the codec write.
  static void processAudio();

  // What the compile side does each period: nothing while a fade-out holds it (false); otherwise a
  // pass, which moves a requested fade on to fading in.
  static bool compileStep();
  // The fade state.
  static int fadeStatus();
  // Declares that something other than the compile thread drives compileStep (an offline run), so
  // that debounce() may start fades; installs the fade reader of the compressor core.
  static void attachOfflineCompiler();

  // Stops the threads (waiting for them), empties the ring and clears all state (tests).
  static void resetForTest();

 private:
  static void startCommon();
  static void audioLoop(void*);
  static void compileLoop(void*);
  static void controlLoop(void*);
  static void parkWhileHeld();
  // One compile pass; the fade state its blocks compiled under, and in *asked the count of changes
  // asked for with a fade when they began.
  static int runPass(uint32_t* asked);
  // Tells of the buffers the audio thread found not finite since the last pass.
  static void reportFaults();
  static void clearMeters();

  static AudioBlock* blocks[kSlots];
  static AudioDspFunction blocks_dsp[kSlots];
  static uint32_t blocks_start;
  static uint32_t blocks_end;
  static bool initialized;
  static float input[2][kFrames];
  static std::atomic<float> in_meter[2];
  static std::atomic<float> out_meter[2];
  static std::atomic<float> in_meter_rms[2];
  static std::atomic<float> out_meter_rms[2];
  static std::atomic<int32_t> in_saturation[2];
  static std::atomic<int32_t> out_saturation[2];
  static std::atomic<float> debounceVolume;
  static std::atomic<int> compiler_status;
  static TaskHandle_t compiler_handler;
  static NodeFloat* lin_meter;
  static NodeFloat* rin_meter;
  static NodeFloat* lout_meter;
  static NodeFloat* rout_meter;
};
