#include "audio/AudioProcessor.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <semaphore.h>

#include "audio/AudioUSB.h"
#include "audio/Codec.h"
#include "controls/Control.h"
#include "dsp/FiniteCheck.h"
#include "dsp/QuadComp.h"
#include "nodes/NodeFloat.h"
#include "nodes/NodeItem.h"
#include "nodes/System.h"
#include "porting/Clock.h"
#include "porting/Debug.h"
#include "porting/FloatMode.h"
#include "porting/RepeatLimiter.h"
#include "porting/TimedWait.h"

namespace {
constexpr const char* TAG = "AudioProcessor";
constexpr auto relaxed = std::memory_order_relaxed;
constexpr uint32_t kMask = AudioProcessor::kSlots - 1;
constexpr int64_t kNever = INT64_MIN;

// The compile thread's wake-up: posted by the audio thread when a fade-out has finished (sem_post
// takes no lock and never blocks), and waited on by the compile thread, with a time-out, both at
// its parking points and as its 10 ms period.
struct WakeSemaphore {
  WakeSemaphore() { sem_init(&sem, 0, 0); }
  sem_t sem;
};
WakeSemaphore wake;

void waitForWake(int64_t us) { waitPostOrTimeout(&wake.sem, us); }

// Something drives the compile side: the compile thread, or an offline runner.
std::atomic<bool> compilerPresent{false};
// The threads were started; quit stops them and threadsAlive counts them out (tests only: on the
// unit they run until the process ends).
std::atomic<bool> threadsStarted{false};
std::atomic<bool> quit{false};
std::atomic<int> threadsAlive{0};
// Clock reading of the last buffer processed.
std::atomic<int64_t> lastAudioUs{kNever};
// The compile side: the compile thread itself, or an offline runner inside a pass. Its own node
// changes start no fade.
thread_local bool onCompileSide = false;
// Only the compile thread parks; an offline run has nobody to wake it.
thread_local bool parksHere = false;
// Loads under way that set many values as one (changesBegin/changesEnd).
std::atomic<int> changesUnderWay{0};
// Changes asked for with a fade (debounce counts them, the only writer besides a reset) and the
// count the last fade's own pass started from (written by the compile side only). A change asked
// for after that pass began, while its fade still runs, starts no second fade then: it is held
// back until the fade has ended and gets a fade of its own, instead of reaching the audio at full
// level with the next periodic pass.
std::atomic<uint32_t> changesAsked{0};
std::atomic<uint32_t> changesFaded{0};

bool changeAwaitsFade() {
  return changesAsked.load(std::memory_order_acquire) != changesFaded.load(std::memory_order_acquire);
}

// The compile side waits: during a fade-out, at its bottom while a load still sets values, and
// during a fade-in while a change asked for since the fade's pass waits for a fade of its own.
bool compileHeld(int status) {
  return status == AudioProcessor::kFadingOut ||
         (status == AudioProcessor::kCompileRequested && changesUnderWay.load(std::memory_order_acquire) > 0) ||
         (status == AudioProcessor::kFadingIn && changeAwaitsFade());
}

// Buffers found not finite: as the codec handed them over, or as a block of the ring left them.
// The audio thread counts (the only writer); the compile side tells, one line a second at most
// for each, with the number of buffers it stands for.
constexpr int64_t kFaultLinePeriodUs = 1000000;
struct FaultCount {
  std::atomic<uint32_t> seen{0};
  uint32_t told = 0;
  RepeatLimiter lines{kFaultLinePeriodUs};

  void count() { seen.store(seen.load(relaxed) + 1, relaxed); }
  // How many buffers a line printed now stands for; 0: print nothing.
  uint32_t take(int64_t nowUs) {
    const uint32_t now = seen.load(relaxed);
    const uint32_t buffers = lines.take(now - told, nowUs);
    told = now;
    return buffers;
  }
  void reset() {
    seen.store(0, relaxed);
    told = 0;
    lines = RepeatLimiter(kFaultLinePeriodUs);
  }
};
FaultCount inputFaults;        // samples that are not numbers
FaultCount loudInputFaults;    // finite samples far beyond full scale
FaultCount blockFaults[AudioProcessor::kSlots];

// " (N buffers)" after a line that stands for more than one.
const char* buffersSuffix(uint32_t buffers, char* text, size_t size) {
  if (buffers < 2) return "";
  snprintf(text, size, " (%u buffers)", buffers);
  return text;
}

// Peak, mean square and saturation of one buffer, both channels.
void measure(float (*buf)[AudioProcessor::kFrames], std::atomic<float>* peak,
             std::atomic<float>* meanSquare, std::atomic<int32_t>* saturation) {
  for (int c = 0; c < 2; ++c) {
    const float* x = buf[c];
    float p = peak[c].load(relaxed) * 0.995f;
    const float before = meanSquare[c].load(relaxed);
    float ms = before;
    for (int n = 0; n < AudioProcessor::kFrames; ++n) ms = 0.999f * ms + 0.001f * (x[n] * x[n]);
    // One NaN or infinite sample would otherwise stick in the smoothed value for good.
    if (!std::isfinite(ms)) ms = before;
    const float a = std::fabs(x[0]);
    if (a > p && std::isfinite(a)) p = a;
    int32_t s = saturation[c].load(relaxed);
    if (a >= 0.95f)
      s = AudioProcessor::kSaturationBuffers;
    else if (s > 0)
      --s;
    peak[c].store(p, relaxed);
    meanSquare[c].store(ms, relaxed);
    saturation[c].store(s, relaxed);
  }
}

float peakDb(float peak) {
  float db = 20.0f * std::log10(peak + 1e-7f);
  if (!(db >= -110.0f)) return -110.0f;  // NaN too
  return std::min(db, 0.0f);
}

float meanSquareDb(float ms) {
  float db = 10.0f * std::log10(ms + 1e-13f);
  if (!(db >= -130.0f)) return -130.0f;
  return std::min(db, 0.0f);
}

bool validChannel(int ch, int in) { return (ch == 0 || ch == 1) && (in == 0 || in == 1); }

void threadEnds() { threadsAlive.fetch_sub(1, std::memory_order_acq_rel); }
}  // namespace

AudioBlock* AudioProcessor::blocks[kSlots];
AudioDspFunction AudioProcessor::blocks_dsp[kSlots];
uint32_t AudioProcessor::blocks_start = 0;
uint32_t AudioProcessor::blocks_end = 0;
bool AudioProcessor::initialized = false;
float AudioProcessor::input[2][kFrames];
std::atomic<float> AudioProcessor::in_meter[2];
std::atomic<float> AudioProcessor::out_meter[2];
std::atomic<float> AudioProcessor::in_meter_rms[2];
std::atomic<float> AudioProcessor::out_meter_rms[2];
std::atomic<int32_t> AudioProcessor::in_saturation[2];
std::atomic<int32_t> AudioProcessor::out_saturation[2];
std::atomic<float> AudioProcessor::debounceVolume{1.0f};
std::atomic<int> AudioProcessor::compiler_status{kIdle};
TaskHandle_t AudioProcessor::compiler_handler{};
NodeFloat* AudioProcessor::lin_meter = nullptr;
NodeFloat* AudioProcessor::rin_meter = nullptr;
NodeFloat* AudioProcessor::lout_meter = nullptr;
NodeFloat* AudioProcessor::rout_meter = nullptr;

void AudioProcessor::addBlock(AudioBlock* block, AudioDspFunction dsp, int position) {
  if (!initialized) {
    blocks_start = blocks_end = 0;
    initialized = true;
  }
  if (block == nullptr || dsp == nullptr) return;
  if (position == AudioBlock::kFront) {
    uint32_t s = (blocks_start - 1) & kMask;
    if (s == blocks_end) return;  // full
    blocks_start = s;
    blocks[s] = block;
    blocks_dsp[s] = dsp;
  } else if (position == AudioBlock::kBack) {
    if (((blocks_end + 1) & kMask) == blocks_start) return;  // full
    blocks[blocks_end & kMask] = block;
    blocks_dsp[blocks_end & kMask] = dsp;
    blocks_end = (blocks_end + 1) & kMask;
  }
}

bool AudioProcessor::hasBlock(AudioBlock* block) {
  for (uint32_t i = blocks_start & kMask; i != blocks_end; i = (i + 1) & kMask)
    if (blocks[i] == block) return true;
  return false;
}

bool AudioProcessor::isInitialized() { return initialized; }

void AudioProcessor::displayInfo() {
  int number = 1;
  for (uint32_t i = blocks_start & kMask; i != blocks_end; i = (i + 1) & kMask, ++number)
    printf("I (%s): Chain item %d: %s (%p)\n", TAG, number, blocks[i]->getName(),
           static_cast<void*>(blocks[i]));
}

void AudioProcessor::startCommon() {
  // The compressor core reads the fade gain from here from now on.
  QuadComp::setFadeVolumeReader(&AudioProcessor::getDebounceVolume);
  compilerPresent.store(true, std::memory_order_release);
}

void AudioProcessor::attachOfflineCompiler() { startCommon(); }

void AudioProcessor::createMeterNodes(bool meters) {
  Node* sys = System::systemNode();
  if (sys == nullptr || lin_meter != nullptr) return;
  Node* folder =
      new NodeItem(sys, meters ? "_meters" : "_disabled_meters", "VU Meters", "", "vfolder");
  lin_meter = new NodeFloat(folder, "_in0", "In 1 Peak", -110, 0, 0, "dB", 0.5f, false, -1);
  rin_meter = new NodeFloat(folder, "_in1", "In 2 Peak", -110, 0, 0, "dB", 0.5f, false, -1);
  lout_meter = new NodeFloat(folder, "_out0", "Out 2 Peak", -110, 0, 0, "dB", 0.5f, false, -1);
  rout_meter = new NodeFloat(folder, "_out1", "Out 2 Peak", -110, 0, 0, "dB", 0.5f, false, -1);
}

void AudioProcessor::audioInitialize(bool meters) {
  if (!initialized) {
    printf("W (%s): No audio block loaded\n", TAG);
    return;
  }
  // A second start would run two audio threads on the one buffer.
  if (threadsStarted.load(std::memory_order_acquire)) return;
  createMeterNodes(meters);
  displayInfo();

  quit.store(false, relaxed);
  threadsStarted.store(true, std::memory_order_release);
  startCommon();
  threadsAlive.fetch_add(3, std::memory_order_acq_rel);
  if (xTaskCreatePinnedToCore(&AudioProcessor::audioLoop, "audioLoop", 4096, nullptr, 59, nullptr, 1) != 0)
    threadEnds();
  if (xTaskCreatePinnedToCore(&AudioProcessor::controlLoop, "controlLoop", 4096, nullptr, 3, nullptr, 0) != 0)
    threadEnds();
  if (xTaskCreatePinnedToCore(&AudioProcessor::compileLoop, "compileLoop", 4096, nullptr, 2,
                              &compiler_handler, 0) != 0) {
    threadEnds();
    compilerPresent.store(false, std::memory_order_release);
  }
}

void AudioProcessor::clearMeters() {
  for (int c = 0; c < 2; ++c) {
    in_meter[c].store(0, relaxed);
    out_meter[c].store(0, relaxed);
    in_meter_rms[c].store(0, relaxed);
    out_meter_rms[c].store(0, relaxed);
    in_saturation[c].store(0, relaxed);
    out_saturation[c].store(0, relaxed);
  }
}

void AudioProcessor::audioLoop(void*) {
  enableFlushToZero();
  clearMeters();
  CodecInterface* codec;
  while ((codec = Codec::getActiveCodec()) == nullptr) {
    if (quit.load(relaxed)) return threadEnds();
    vTaskDelay(10000);
  }
  if (codec->start(&AudioProcessor::processBlock)) return threadEnds();
  // No delay here: the codec's read yields the processor while no buffer is ready.
  while (!quit.load(relaxed))
    if (Codec::audioRead(1.0f)) processAudio();
  threadEnds();
}

void AudioProcessor::controlLoop(void*) {
  while (!quit.load(relaxed)) {
    Control::tasks();
    vTaskDelay(10000);
  }
  threadEnds();
}

void AudioProcessor::compileLoop(void*) {
  onCompileSide = true;
  parksHere = true;
  while (!quit.load(relaxed)) {
    parkWhileHeld();
    compileStep();
    waitForWake(kCompilePeriodUs);
  }
  threadEnds();
}

void AudioProcessor::parkWhileHeld() {
  if (!compileHeld(compiler_status.load(std::memory_order_acquire))) return;
  const auto start = std::chrono::steady_clock::now();
  const auto limit = std::chrono::microseconds(kHoldTimeoutUs);
  while (compileHeld(compiler_status.load(std::memory_order_acquire)) && !quit.load(relaxed)) {
    auto waited = std::chrono::steady_clock::now() - start;
    if (waited >= limit) {
      // The audio stopped in the middle of the fade-out: go on as if it had ended. A load that
      // takes this long is taken as far as it got; the rest comes with the next passes. Stopped
      // in a fade-in, nothing will fade the changes held back: the passes take them, as any
      // change made without audio.
      int expected = kFadingOut;
      if (compiler_status.compare_exchange_strong(expected, kCompileRequested) || expected == kFadingIn)
        printf("W (%s): fade hold released without audio\n", TAG);
      if (expected == kFadingIn) changesFaded.store(changesAsked.load(std::memory_order_acquire), std::memory_order_release);
      return;
    }
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(limit - waited).count();
    waitForWake(std::min<int64_t>(left, kCompilePeriodUs));
  }
}

bool AudioProcessor::compileStep() {
  const int now = compiler_status.load(std::memory_order_acquire);
  if (now == kFadingOut || (now == kFadingIn && changeAwaitsFade())) return false;
  const bool outer = onCompileSide;
  onCompileSide = true;
  uint32_t asked = 0;
  const int status = runPass(&asked);
  onCompileSide = outer;
  // The pass a fade asked for is done: the audio thread fades back in, and fades again at the end
  // if a change came after this pass began.
  if (status == kCompileRequested) {
    changesFaded.store(asked, std::memory_order_release);
    compiler_status.store(kFadingIn, std::memory_order_release);
  }
  return true;
}

int AudioProcessor::fadeStatus() { return compiler_status.load(std::memory_order_acquire); }

void AudioProcessor::compileBlocks() {
  uint32_t asked = 0;
  runPass(&asked);
}

int AudioProcessor::runPass(uint32_t* asked) {
  if (lin_meter != nullptr) {
    lin_meter->setValue(peakDb(in_meter[0].load(relaxed)));
    rin_meter->setValue(peakDb(in_meter[1].load(relaxed)));
    lout_meter->setValue(peakDb(out_meter[0].load(relaxed)));
    rout_meter->setValue(peakDb(out_meter[1].load(relaxed)));
  }
  AudioUSB::compile();
  reportFaults();
  // The pass is the fade's own when every block compiles at the bottom of the fade: a pass that
  // was held before its first block counts, one held half-way through does not.
  int status = compiler_status.load(std::memory_order_acquire);
  *asked = changesAsked.load(std::memory_order_acquire);
  for (uint32_t i = blocks_start & kMask; i != blocks_end; i = (i + 1) & kMask) {
    // A safe point: no block is half-way through its compile().
    if (parksHere) parkWhileHeld();
    if (i == (blocks_start & kMask)) {
      // Read before the first block compiles: a change asked for from here on may be missed by
      // the blocks that compile before it arrives.
      status = compiler_status.load(std::memory_order_acquire);
      *asked = changesAsked.load(std::memory_order_acquire);
    }
    if (blocks[i]->compile()) break;
  }
  return status;
}

void AudioProcessor::reportFaults() {
  const int64_t now = esp_timer_get_time();
  char more[32];
  if (uint32_t buffers = inputFaults.take(now))
    printf("W (%s): input samples not finite, replaced by silence%s\n", TAG, buffersSuffix(buffers, more, sizeof more));
  if (uint32_t buffers = loudInputFaults.take(now))
    printf("W (%s): input samples far beyond full scale, replaced by silence%s\n", TAG,
           buffersSuffix(buffers, more, sizeof more));
  int number = 1;
  for (uint32_t i = blocks_start & kMask; i != blocks_end; i = (i + 1) & kMask, ++number)
    if (uint32_t buffers = blockFaults[i].take(now))
      printf("W (%s): Chain item %d (%s): output not finite, its state cleared%s\n", TAG, number,
             blocks[i]->getName(), buffersSuffix(buffers, more, sizeof more));
}

void AudioProcessor::debounce(Node*) {
  if (!compilerPresent.load(std::memory_order_acquire) || onCompileSide) return;
  // Without audio nobody would step the fade: the change is simply taken by the next pass.
  const int64_t last = lastAudioUs.load(relaxed);
  if (last == kNever || esp_timer_get_time() - last > kAudioRecentUs) return;
  // Counted before the fade is asked for, so that the audio thread ending a fade-in either sees
  // the change (and fades again) or leaves the state idle for the exchange below.
  changesAsked.fetch_add(1, std::memory_order_acq_rel);
  int expected = kIdle;
  compiler_status.compare_exchange_strong(expected, kFadingOut, std::memory_order_acq_rel);
}

void AudioProcessor::changesBegin() { changesUnderWay.fetch_add(1, std::memory_order_acq_rel); }

void AudioProcessor::changesEnd() {
  if (changesUnderWay.fetch_sub(1, std::memory_order_acq_rel) == 1 &&
      compiler_status.load(std::memory_order_acquire) == kCompileRequested)
    sem_post(&wake.sem);
}

float* AudioProcessor::getInput() { return &input[0][0]; }

float AudioProcessor::getDebounceVolume() { return debounceVolume.load(relaxed); }

void AudioProcessor::processBlock() {
  if (Codec::audioRead(1.0f)) processAudio();
}

void AudioProcessor::processAudio() {
  Debug::cycle_start();
  float(*buf)[kFrames] = Codec::getAudio();
  lastAudioUs.store(esp_timer_get_time(), relaxed);
  std::memcpy(input, buf, sizeof(input));
  AudioUSB::read(buf);
  measure(buf, in_meter, in_meter_rms, in_saturation);
  // A codec can hand over samples that are not numbers (a float file, a host's stream); one would
  // stay for good in the state of every block after it, the dry copy's readers included. Finite
  // samples far beyond full scale, which no converter delivers, break blocks for seconds as well
  // (a model's state, a detector's envelope, repeats at absurd levels): they go the same way. The
  // input meters have seen them as they came (an infinite sample is an over).
  if (!dsp::allWithin(buf[0], 2 * kFrames, kInputLimit)) {
    const dsp::OutsideFound found = dsp::zeroOutside(buf[0], 2 * kFrames, kInputLimit);
    dsp::zeroOutside(input[0], 2 * kFrames, kInputLimit);
    if (found.notFinite) inputFaults.count();
    if (found.beyond) loudInputFaults.count();
  }

  for (uint32_t i = blocks_start & kMask; i != blocks_end; i = (i + 1) & kMask) {
    const bool last = blocks_dsp[i](blocks[i], buf);
    // A block whose output is not finite has lost its state (a response or a gain beyond the float
    // range, a filter that blew up): it starts again from silence, and this buffer goes silent so
    // that no block after it takes the fault into its own state. The next buffer is heard again.
    if (!dsp::allFinite(buf[0], 2 * kFrames)) {
      blocks[i]->clearState();
      std::memset(buf, 0, 2 * kFrames * sizeof(float));
      blockFaults[i].count();
    }
    if (last) break;
  }

  float v = debounceVolume.load(relaxed);
  int next = -1;  // the fade state this buffer ends in, when it moves on
  switch (compiler_status.load(std::memory_order_acquire)) {
    case kIdle:
      v = 1.0f;
      break;
    case kFadingOut:
      if (v < kFadeOutEnd) next = kCompileRequested;
      v *= kFadeDown;
      break;
    case kCompileRequested:
      break;
    case kFadingIn:
      // A change held back during the fade-in fades out from where this one ends.
      if (v > kFadeInEnd) next = changeAwaitsFade() ? kFadingOut : kIdle;
      // Never above unity, even when a hold released without audio left the gain high.
      v = std::min(v * kFadeUp, 1.0f);
      break;
  }
  // The gain goes out before the state it leads to: the compile pass woken at the bottom of the
  // fade reads the bottom gain, not the one a buffer before it.
  debounceVolume.store(v, relaxed);
  if (next == kCompileRequested) {
    int expected = kFadingOut;
    if (compiler_status.compare_exchange_strong(expected, kCompileRequested, std::memory_order_acq_rel))
      sem_post(&wake.sem);
  } else if (next == kIdle || next == kFadingOut) {
    compiler_status.store(next, std::memory_order_release);
  }

  AudioUSB::write(buf);
  measure(buf, out_meter, out_meter_rms, out_saturation);
  Debug::cycle_measure();
  Codec::audioWrite(1.0f);
}

float AudioProcessor::meter(int ch, int in) {
  if (!validChannel(ch, in)) return 0.0f;
  return peakDb((in == 1 ? in_meter : out_meter)[ch].load(relaxed));
}

float AudioProcessor::meter_rms(int ch, int in) {
  if (!validChannel(ch, in)) return 0.0f;
  return meanSquareDb((in == 1 ? in_meter_rms : out_meter_rms)[ch].load(relaxed));
}

bool AudioProcessor::saturation() {
  return in_saturation[0].load(relaxed) > 0 || in_saturation[1].load(relaxed) > 0 ||
         out_saturation[0].load(relaxed) > 0 || out_saturation[1].load(relaxed) > 0;
}

bool AudioProcessor::channelSaturation(int ch, int in) {
  if (!validChannel(ch, in)) return false;
  return (in == 1 ? in_saturation : out_saturation)[ch].load(relaxed) > 0;
}

void AudioProcessor::resetForTest() {
  if (threadsStarted.exchange(false, std::memory_order_acq_rel)) {
    quit.store(true, relaxed);
    sem_post(&wake.sem);
    while (threadsAlive.load(std::memory_order_acquire) > 0) vTaskDelay(1000);
  }
  compilerPresent.store(false, std::memory_order_release);
  QuadComp::setFadeVolumeReader(nullptr);
  while (sem_trywait(&wake.sem) == 0) {
  }
  blocks_start = blocks_end = 0;
  initialized = false;
  std::memset(blocks, 0, sizeof(blocks));
  std::memset(blocks_dsp, 0, sizeof(blocks_dsp));
  std::memset(input, 0, sizeof(input));
  clearMeters();
  debounceVolume.store(1.0f, relaxed);
  compiler_status.store(kIdle, std::memory_order_release);
  lastAudioUs.store(kNever, relaxed);
  changesUnderWay.store(0, std::memory_order_release);
  changesAsked.store(0, std::memory_order_release);
  changesFaded.store(0, std::memory_order_release);
  compiler_handler = TaskHandle_t{};
  inputFaults.reset();
  loudInputFaults.reset();
  for (FaultCount& faults : blockFaults) faults.reset();
  lin_meter = rin_meter = lout_meter = rout_meter = nullptr;
}
