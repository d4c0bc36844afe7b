#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/BlockPacer.h"
#include "audio/Codec.h"
#include "audio/CodecPair.h"
#include "audio/SimulatedCodec.h"
#include "porting/Clock.h"

namespace {
float (*audio())[Codec::kFrames] { return Codec::getAudio(); }

CodecBlock blockOf(float base) {
  CodecBlock block;
  for (int c = 0; c < Codec::kChannels; ++c)
    for (int f = 0; f < Codec::kFrames; ++f) block.samples[c][f] = base + c * 0.5f + f / 64.0f;
  return block;
}

int64_t fakeNow = 0;
int64_t fakeClock() { return fakeNow; }

struct FakeClock {
  explicit FakeClock(int64_t start) {
    fakeNow = start;
    setTimeSource(fakeClock);
  }
  ~FakeClock() { setTimeSource(nullptr); }
};

// Mean square of the generated signal over a stretch of blocks, read from the codec.
double meanSquare(SimulatedCodec& codec, int blocks) {
  double sum = 0.0;
  for (int b = 0; b < blocks; ++b) {
    EXPECT_TRUE(codec.audioRead(1.0f));
    for (int f = 0; f < Codec::kFrames; ++f) sum += double(audio()[0][f]) * audio()[0][f];
  }
  return sum / (blocks * Codec::kFrames);
}
}  // namespace

TEST(SimulatedCodec, PlaysCapturedBlocksOnceScaledByTheGain) {
  SimulatedCodec codec({blockOf(0.0f), blockOf(0.125f), blockOf(-0.25f)});
  EXPECT_TRUE(codec.initialize());
  for (float base : {0.0f, 0.125f, -0.25f}) {
    SCOPED_TRACE(base);
    EXPECT_FALSE(codec.inputEnded());
    ASSERT_TRUE(codec.audioRead(0.5f));
    CodecBlock expected = blockOf(base);
    for (int c = 0; c < Codec::kChannels; ++c)
      for (int f = 0; f < Codec::kFrames; ++f) ASSERT_EQ(audio()[c][f], expected.samples[c][f] * 0.5f);
  }
  EXPECT_TRUE(codec.inputEnded());
  EXPECT_FALSE(codec.audioRead(1.0f));
  EXPECT_FALSE(codec.audioRead(1.0f));
}

TEST(SimulatedCodec, KeepsTheFirstBlocksWrittenAndCountsAll) {
  SimulatedCodec codec(false, 2);
  for (float base : {0.25f, -0.125f, 0.5f}) {
    CodecBlock block = blockOf(base);
    for (int c = 0; c < Codec::kChannels; ++c)
      for (int f = 0; f < Codec::kFrames; ++f) audio()[c][f] = block.samples[c][f];
    EXPECT_TRUE(codec.audioWrite(2.0f));
  }
  EXPECT_EQ(codec.blocksWritten(), 3u);
  ASSERT_EQ(codec.keptCount(), 2u);
  for (int b = 0; b < 2; ++b) {
    CodecBlock expected = blockOf(b == 0 ? 0.25f : -0.125f);
    for (int c = 0; c < Codec::kChannels; ++c)
      for (int f = 0; f < Codec::kFrames; ++f)
        EXPECT_EQ(codec.kept()[b].samples[c][f], expected.samples[c][f] * 2.0f);
  }
}

TEST(SimulatedCodec, GeneratedSignalIsAPluckedNoteEveryThreeQuartersOfASecond) {
  constexpr int kNoteBlocks = 36000 / Codec::kFrames;
  SimulatedCodec codec, twin;
  double peak = 0.0;
  std::vector<float> first;
  for (int b = 0; b < 2 * kNoteBlocks; ++b) {
    ASSERT_TRUE(codec.audioRead(1.0f));
    std::vector<float> block(&audio()[0][0], &audio()[0][0] + 2 * Codec::kFrames);
    ASSERT_TRUE(twin.audioRead(1.0f));
    ASSERT_TRUE(std::equal(block.begin(), block.end(), &audio()[0][0])) << "deterministic, block " << b;
    for (int f = 0; f < Codec::kFrames; ++f) {
      ASSERT_EQ(block[Codec::kFrames + f], 0.0f) << "the string is on input 1 alone";
      peak = std::max(peak, double(std::fabs(block[f])));
    }
  }
  EXPECT_GT(peak, 0.2);
  EXPECT_LT(peak, 0.5);

  // Within a note the sound dies away; the next pluck brings it back.
  SimulatedCodec fresh;
  double attack = meanSquare(fresh, 300);             // first 100 ms
  meanSquare(fresh, kNoteBlocks - 600);
  double tail = meanSquare(fresh, 300);               // last 100 ms of the note
  double nextAttack = meanSquare(fresh, 300);
  EXPECT_GT(attack, 3 * tail);
  EXPECT_GT(nextAttack, 3 * tail);
  EXPECT_GT(tail, 0.0);
}

TEST(SimulatedCodec, PacedReadsFollowTheMonotonicClock) {
  FakeClock clock(1000);
  SimulatedCodec codec(true);
  struct Step {
    int64_t now;
    int reads;  // reads that succeed at this time before one fails
  };
  const Step steps[] = {
      {1000, 1},     // the first block is due at once
      {1332, 0},     // the second at 1000 + 333
      {1333, 1},
      {1666, 1},     // the third at 1000 + 666 (no drift from rounding)
      {1999, 0},
      {2000, 1},
      {5333, 1},     // 3 ms late: one block at once,
      {5498, 0},     // the missed ones half a period apart
      {5499, 1},
      {500000, 1},   // far behind: start over instead of a burst
      {500332, 0},
      {500333, 1},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.now);
    fakeNow = step.now;
    int reads = 0;
    while (reads <= step.reads && codec.audioRead(1.0f)) ++reads;
    EXPECT_EQ(reads, step.reads);
  }
}

// On the real clock a paced read waits for its buffer instead of refusing: every read delivers,
// and none before its deadline.
TEST(SimulatedCodec, PacedReadsSleepUntilEachBufferIsDue) {
  SimulatedCodec codec(true);
  EXPECT_FALSE(codec.start(nullptr));
  // The pacer's clock starts at the first read, not before this.
  const int64_t start = esp_timer_get_time();
  for (int b = 0; b < 60; ++b) {
    ASSERT_TRUE(codec.audioRead(1.0f)) << b;
    ASSERT_GE(esp_timer_get_time(), start + b * 1000 / 3) << "buffer " << b << " came early";
  }
}

TEST(SimulatedCodec, PairReadsFromTheFirstAndWritesToTheSecond) {
  auto source = std::make_unique<SimulatedCodec>(std::vector<CodecBlock>{blockOf(0.25f)});
  auto sink = std::make_unique<SimulatedCodec>(false, 4);
  SimulatedCodec* in = source.get();
  SimulatedCodec* out = sink.get();
  CodecPair pair("Pair", std::move(source), std::move(sink));
  EXPECT_STREQ(pair.name, "Pair");
  EXPECT_TRUE(pair.initialize());
  EXPECT_FALSE(pair.start(nullptr));
  ASSERT_TRUE(pair.audioRead(1.0f));
  ASSERT_TRUE(pair.audioWrite(1.0f));
  EXPECT_TRUE(in->inputEnded());
  EXPECT_EQ(in->blocksWritten(), 0u);
  ASSERT_EQ(out->keptCount(), 1u);
  EXPECT_EQ(out->kept()[0].samples[1][15], blockOf(0.25f).samples[1][15]);
  EXPECT_FALSE(pair.audioRead(1.0f));
}
