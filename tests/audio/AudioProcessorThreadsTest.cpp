#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/AudioProcessor.h"
#include "controls/Source.h"
#include "nodes/NodeFloat.h"
#include "tests/audio/AllocationHook.h"
#include "tests/audio/AudioFixture.h"
#include "tests/audio/GatedCodec.h"

using namespace std::chrono_literals;

namespace {
// One writer, readers see what was published before the count.
template <typename T>
struct Log {
  static constexpr size_t kCapacity = 1 << 16;
  void add(T value) {
    size_t i = count.load(std::memory_order_relaxed);
    if (i == kCapacity) return;
    values[i] = value;
    count.store(i + 1, std::memory_order_release);
  }
  std::vector<T> snapshot() const {
    size_t n = count.load(std::memory_order_acquire);
    return std::vector<T>(values, values + n);
  }
  T values[kCapacity];
  std::atomic<size_t> count{0};
};

struct Pass {
  int status;
  float gain;
};

Log<float>* gains;
Log<Pass>* passes;
Log<Pass>* starts;

class ThreadProbe : public AudioBlock {
 public:
  ThreadProbe() : AudioBlock("probe", nullptr, &ThreadProbe::exec, kBack) {}
  bool compile() override {
    passes->add({AudioProcessor::fadeStatus(), AudioProcessor::getDebounceVolume()});
    return false;
  }
  static bool exec(void*, float (*)[16]) {
    gains->add(AudioProcessor::getDebounceVolume());
    return false;
  }
};

// At the front of the ring: the fade state and gain each pass's first block compiles under.
class PassStart : public AudioBlock {
 public:
  PassStart() : AudioBlock("start", nullptr, &PassStart::exec, kFront) {}
  bool compile() override {
    starts->add({AudioProcessor::fadeStatus(), AudioProcessor::getDebounceVolume()});
    return false;
  }
  static bool exec(void*, float (*)[16]) { return false; }
};

std::string printed(const std::vector<float>& values) {
  std::string out;
  char number[24];
  for (float v : values) {
    snprintf(number, sizeof number, "%.9g ", static_cast<double>(v));
    out += number;
  }
  return out;
}

class CountingSource : public Source {
 public:
  CountingSource() : Source("counting", "Counting") {}
  void tasks() override { polls.fetch_add(1, std::memory_order_relaxed); }
  std::atomic<int> polls{0};
};

template <typename Pred>
bool waitFor(Pred pred, std::chrono::milliseconds timeout = 5s) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Asks for a fade as a change does. The unit starts one only while audio ran within the last
// 50 ms, and on a loaded machine this test's audio thread may have been kept off its processor that
// long, so the test asks again until a fade runs (a refused ask counts no change).
bool startFade() {
  return waitFor([] {
    AudioProcessor::debounce(nullptr);
    return AudioProcessor::fadeStatus() != AudioProcessor::kIdle;
  });
}

// The fade as the audio thread steps it: 1.0, down by 0.7 to the bottom, held there for as many
// buffers as the compile thread takes to wake (at least one), up by 1.4285715, then 1.0.
bool isFade(const std::vector<float>& seen) {
  std::vector<float> expected{1.0f};
  do {
    expected.push_back(expected.back() * 0.7f);
  } while (!(expected[expected.size() - 2] < 0.0014285715f));
  const float bottom = expected.back();
  size_t i = 0;
  for (; i < expected.size(); ++i)
    if (i >= seen.size() || seen[i] != expected[i]) return false;
  while (i < seen.size() && seen[i] == bottom) ++i;
  float g = bottom;
  float before;
  do {
    before = g;
    g *= 1.4285715f;
    if (i >= seen.size() || seen[i++] != g) return false;
  } while (!(before > 0.48999998f));
  return i < seen.size() && seen[i] == 1.0f;
}
}  // namespace

class AudioProcessorThreads : public AudioFixture {
 protected:
  void SetUp() override {
    AudioFixture::SetUp();
    gainLog = std::make_unique<Log<float>>();
    passLog = std::make_unique<Log<Pass>>();
    startLog = std::make_unique<Log<Pass>>();
    gains = gainLog.get();
    passes = passLog.get();
    starts = startLog.get();
  }
  void useCodec() {
    Codec::addInterface(&codec);
    Codec::search();
  }
  size_t firstFadedBuffer(const std::vector<float>& seen) {
    auto it = std::find_if(seen.begin(), seen.end(), [](float g) { return g != 1.0f; });
    return static_cast<size_t>(it - seen.begin());
  }

  std::unique_ptr<Log<float>> gainLog;
  std::unique_ptr<Log<Pass>> passLog;
  std::unique_ptr<Log<Pass>> startLog;
  GatedCodec codec;
  ThreadProbe* probe = nullptr;
};

TEST_F(AudioProcessorThreads, StartRunsAudioCompileAndControlThreads) {
  static CountingSource source;  // sources live as long as the process
  source.polls = 0;
  Control::addSource(&source);
  ThreadProbe probeBlock;
  block("second", AudioBlock::kFront, false);
  testing::internal::CaptureStdout();
  AudioProcessor::audioInitialize(true);
  useCodec();
  ASSERT_TRUE(waitFor([&] { return codec.writes.load() > 100 && passes->count.load() > 3 && source.polls.load() > 3; }));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("I (AudioProcessor): Chain item 1: second ("), std::string::npos) << out;
  EXPECT_NE(out.find("I (AudioProcessor): Chain item 2: probe ("), std::string::npos) << out;
  for (const char* name : {"audioLoop", "controlLoop", "compileLoop"})
    EXPECT_NE(out.find(std::string("I (Thread): ") + name + " create success"), std::string::npos);
  EXPECT_NE(System::rootNode()->pathToNode("root\\sys\\_meters\\_out1"), nullptr);
  EXPECT_TRUE(waitFor([] {
    return static_cast<NodeFloat*>(System::rootNode()->pathToNode("root\\sys\\_meters\\_in0"))->getValue() > -7.0f;
  })) << "the compile thread writes the meters: 0.5 is about -6 dB";
  AudioProcessor::resetForTest();
}

TEST_F(AudioProcessorThreads, FadeOnTheThreads) {
  PassStart startBlock;
  ThreadProbe probeBlock;
  testing::internal::CaptureStdout();
  AudioProcessor::audioInitialize(true);
  useCodec();
  ASSERT_TRUE(waitFor([&] { return gains->count.load() > 30; }));
  ASSERT_TRUE(startFade());
  ASSERT_TRUE(waitFor([] { return AudioProcessor::fadeStatus() == AudioProcessor::kIdle; }));
  // The probe logs the gain the buffer before left: the fade's last step and the restored 1.0
  // reach the log two buffers after the fade ended.
  const size_t atIdle = gains->count.load();
  ASSERT_TRUE(waitFor([&] { return gains->count.load() > std::max<size_t>(atIdle + 2, 200); }));
  // A machine so loaded that the audio thread stalled for 100 ms releases the hold by design; the
  // sequence then differs and says nothing about the hand-over (the time-out has its own test).
  if (testing::internal::GetCapturedStdout().find("fade hold released without audio") != std::string::npos) {
    AudioProcessor::resetForTest();
    GTEST_SKIP() << "the audio thread stalled for 100 ms";
  }

  const std::vector<float> seen = gains->snapshot();
  const size_t first = firstFadedBuffer(seen) - 1;
  const std::vector<float> fade(seen.begin() + first, seen.end());
  EXPECT_TRUE(isFade(fade)) << printed(std::vector<float>(fade.begin(), fade.begin() + std::min<size_t>(fade.size(), 60)));
  // The fade's own pass ran at the bottom, once: whole, from its first block. A pass under way when
  // the fade began finishes its remaining blocks at the bottom too, and is not the fade's pass.
  const std::vector<Pass> began = starts->snapshot();
  const auto atBottom = std::count_if(began.begin(), began.end(), [](const Pass& p) {
    return p.status == AudioProcessor::kCompileRequested;
  });
  EXPECT_EQ(atBottom, 1);
  // Whatever compiled at the bottom saw the bottom's gain.
  for (const std::vector<Pass>& log : {began, passes->snapshot()}) {
    for (const Pass& p : log) {
      if (p.status == AudioProcessor::kCompileRequested) {
        EXPECT_LT(p.gain, 0.001f);
      }
    }
  }
  AudioProcessor::resetForTest();
}

TEST_F(AudioProcessorThreads, HoldWithoutAudioIsReleased) {
  ThreadProbe probeBlock;
  AudioProcessor::audioInitialize(true);
  useCodec();
  ASSERT_TRUE(waitFor([&] { return gains->count.load() > 30; }));
  // The audio stops just as the fade begins: nothing steps the fade-out any more.
  codec.open = false;
  AudioProcessor::debounce(nullptr);
  ASSERT_EQ(AudioProcessor::fadeStatus(), AudioProcessor::kFadingOut);
  // The compile thread frees itself, runs the fade's pass and goes on with its passes.
  ASSERT_TRUE(waitFor([] { return AudioProcessor::fadeStatus() == AudioProcessor::kFadingIn; }));
  const size_t passesThen = passes->count.load();
  EXPECT_TRUE(waitFor([&] { return passes->count.load() > passesThen + 5; })) << "no hang";
  // Audio comes back: the fade ends without the gain ever going above 1.0.
  codec.open = true;
  ASSERT_TRUE(waitFor([] { return AudioProcessor::fadeStatus() == AudioProcessor::kIdle; }));
  const size_t now = gains->count.load();
  ASSERT_TRUE(waitFor([&] { return gains->count.load() > now + 10; }));
  const std::vector<float> seen = gains->snapshot();
  EXPECT_LE(*std::max_element(seen.begin(), seen.end()), 1.0f);
  EXPECT_EQ(seen.back(), 1.0f);
  AudioProcessor::resetForTest();
}

// A change that comes during a fade-in, after the fade's pass: here from a block on the audio
// thread, on the first buffer of the fade-in, so that it lands there on any machine.
struct FadeInChange {
  static std::atomic<bool> armed;
  static GatedCodec* stopAfter;  // the audio stops right after the change, when set
  class Block : public AudioBlock {
   public:
    Block() : AudioBlock("fade-in change", nullptr, &Block::exec, kBack) {}
    bool compile() override { return false; }
    static bool exec(void*, float (*)[16]) {
      if (AudioProcessor::fadeStatus() == AudioProcessor::kFadingIn && armed.exchange(false)) {
        AudioProcessor::debounce(nullptr);
        if (stopAfter != nullptr) stopAfter->open = false;
      }
      return false;
    }
  };
};
std::atomic<bool> FadeInChange::armed{false};
GatedCodec* FadeInChange::stopAfter = nullptr;

// The change is held back until the fade has ended, then a fade of its own brings it: two passes
// at a bottom, and no buffer at full gain between the two fades.
TEST_F(AudioProcessorThreads, AChangeDuringTheFadeInGetsAFadeOfItsOwn) {
  PassStart startBlock;
  ThreadProbe probeBlock;
  FadeInChange::Block changeBlock;
  FadeInChange::stopAfter = nullptr;
  testing::internal::CaptureStdout();
  AudioProcessor::audioInitialize(true);
  useCodec();
  ASSERT_TRUE(waitFor([&] { return gains->count.load() > 30; }));
  FadeInChange::armed = true;
  ASSERT_TRUE(startFade());
  ASSERT_TRUE(waitFor([] { return !FadeInChange::armed && AudioProcessor::fadeStatus() == AudioProcessor::kIdle; }));
  const size_t atIdle = gains->count.load();
  ASSERT_TRUE(waitFor([&] { return gains->count.load() > atIdle + 2; }));
  if (testing::internal::GetCapturedStdout().find("fade hold released without audio") != std::string::npos) {
    AudioProcessor::resetForTest();
    GTEST_SKIP() << "the audio thread stalled for 100 ms";
  }
  const std::vector<Pass> began = starts->snapshot();
  EXPECT_EQ(std::count_if(began.begin(), began.end(),
                          [](const Pass& p) { return p.status == AudioProcessor::kCompileRequested; }),
            2);
  const std::vector<float> seen = gains->snapshot();
  const size_t first = firstFadedBuffer(seen);
  const auto lastFaded = std::find_if(seen.rbegin(), seen.rend(), [](float g) { return g != 1.0f; });
  const std::vector<float> between(seen.begin() + static_cast<std::ptrdiff_t>(first), lastFaded.base());
  EXPECT_EQ(std::count(between.begin(), between.end(), 1.0f), 0) << printed(between);
  AudioProcessor::resetForTest();
}

// The audio stops right after such a change: nothing will fade it, and the compile thread does not
// wait for that fade for ever; the passes take the change, and the fade-in ends when audio returns.
TEST_F(AudioProcessorThreads, AChangeHeldInAFadeInWithoutAudioIsReleased) {
  ThreadProbe probeBlock;
  FadeInChange::Block changeBlock;
  FadeInChange::stopAfter = &codec;
  testing::internal::CaptureStdout();
  AudioProcessor::audioInitialize(true);
  useCodec();
  ASSERT_TRUE(waitFor([&] { return gains->count.load() > 30; }));
  FadeInChange::armed = true;
  ASSERT_TRUE(startFade());
  ASSERT_TRUE(waitFor([&] { return !FadeInChange::armed && !codec.open; }));
  const size_t passesThen = passes->count.load();
  EXPECT_TRUE(waitFor([&] { return passes->count.load() > passesThen + 5; })) << "no hang";
  EXPECT_EQ(AudioProcessor::fadeStatus(), AudioProcessor::kFadingIn);
  codec.open = true;
  EXPECT_TRUE(waitFor([] { return AudioProcessor::fadeStatus() == AudioProcessor::kIdle; }));
  AudioProcessor::resetForTest();
  FadeInChange::stopAfter = nullptr;
  EXPECT_NE(testing::internal::GetCapturedStdout().find("fade hold released without audio"), std::string::npos);
}

TEST_F(AudioProcessorThreads, ALoadUnderWayHoldsTheFadesPassUntilItsLastValue) {
  // A value a load sets, and what each pass compiled under which fade state.
  static std::atomic<float> value{0.0f};
  struct Seen {
    int status;
    float value;
  };
  static Log<Seen>* seen = nullptr;
  auto seenLog = std::make_unique<Log<Seen>>();
  seen = seenLog.get();
  class ValueProbe : public AudioBlock {
   public:
    ValueProbe() : AudioBlock("value", nullptr, &ValueProbe::exec, kBack) {}
    bool compile() override {
      seen->add({AudioProcessor::fadeStatus(), value.load()});
      return false;
    }
    static bool exec(void*, float (*)[16]) { return false; }
  } valueProbe;
  ThreadProbe probeBlock;
  auto fadesPass = [] {
    for (const Seen& s : seen->snapshot())
      if (s.status == AudioProcessor::kCompileRequested) return std::optional<float>(s.value);
    return std::optional<float>();
  };

  AudioProcessor::audioInitialize(true);
  useCodec();
  ASSERT_TRUE(waitFor([&] { return gains->count.load() > 30; }));
  // A load starts: the selection changes (the fade begins), then its values follow one by one.
  const auto began = std::chrono::steady_clock::now();
  AudioProcessor::changesBegin();
  value = 1.0f;
  ASSERT_TRUE(startFade());
  ASSERT_TRUE(waitFor([&] {
    return fadesPass().has_value() || AudioProcessor::fadeStatus() == AudioProcessor::kCompileRequested;
  }));
  if (fadesPass().has_value()) {
    // Only a thread held beyond the hold's time-out may see the pass run before the load ended.
    AudioProcessor::changesEnd();
    AudioProcessor::resetForTest();
    if (std::chrono::steady_clock::now() - began > 90ms) GTEST_SKIP() << "this thread was held for 90 ms";
    FAIL() << "the fade's pass ran while the load was still setting values";
  }
  // At the bottom of the fade: the load's last value comes, and only then the pass.
  value = 2.0f;
  AudioProcessor::changesEnd();
  ASSERT_TRUE(waitFor([] { return AudioProcessor::fadeStatus() == AudioProcessor::kIdle; }));
  ASSERT_TRUE(fadesPass().has_value());
  EXPECT_EQ(*fadesPass(), 2.0f) << "the fade-in plays every value of the load";
  AudioProcessor::resetForTest();
}

TEST_F(AudioProcessorThreads, NoFadeWithoutACodec) {
  ThreadProbe probeBlock;
  AudioProcessor::audioInitialize(true);  // no codec: the audio thread waits for one
  ASSERT_TRUE(waitFor([&] { return passes->count.load() > 2; }));
  AudioProcessor::debounce(nullptr);
  EXPECT_EQ(AudioProcessor::fadeStatus(), AudioProcessor::kIdle);
  const size_t then = passes->count.load();
  EXPECT_TRUE(waitFor([&] { return passes->count.load() > then + 3; }));
  AudioProcessor::resetForTest();
}

TEST_F(AudioProcessorThreads, AudioThreadAllocatesNothing) {
  // The count works at all.
  allocation_hook::reset();
  allocation_hook::arm();
  ::operator delete(::operator new(64));
  allocation_hook::disarm();
  ASSERT_GE(allocation_hook::count(), 1u);

  // A chain of sixteen blocks, the USB exchange running, and a fade in the middle.
  ThreadProbe probeBlock;
  for (int i = 0; i < 16; ++i) block("gain", i % 2, false)->nextGain = 1.0f;
  startUsb("configured\n");
  codec.armAllocations = true;
  allocation_hook::reset();
  AudioProcessor::audioInitialize(true);
  useCodec();
  ASSERT_TRUE(waitFor([&] { return usb.writes.load() > 100; })) << "the streams were handed over";
  ASSERT_TRUE(startFade());
  ASSERT_TRUE(waitFor([] { return AudioProcessor::fadeStatus() == AudioProcessor::kIdle; }));
  const long reads = codec.reads.load();
  ASSERT_TRUE(waitFor([&] { return codec.reads.load() > reads + 100; }));
  AudioProcessor::resetForTest();
  EXPECT_EQ(allocation_hook::count(), 0u);
  EXPECT_GT(codec.writes.load(), 200);
}
