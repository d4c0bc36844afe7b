// The output mixer: the mixing law over processed and dry pairs, its defaults, the missing dry
// path, its place at the end of the processor's chain, no allocation, and gains set while it runs.
#include "effects/Mixer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "audio/AudioProcessor.h"
#include "dsp/GainGlide.h"
#include "tests/effects/EqualizerFixture.h"

namespace {
using eqfx::BlockFixture;
using eqfx::Buffer;

// Distinct values on every frame of the four inputs.
void fill(Buffer processed, Buffer dry) {
  for (int i = 0; i < 16; ++i) {
    processed[0][i] = 0.5f + 0.01f * static_cast<float>(i);
    processed[1][i] = -0.25f + 0.003f * static_cast<float>(i);
    dry[0][i] = 0.125f - 0.02f * static_cast<float>(i);
    dry[1][i] = -0.75f + 0.05f * static_cast<float>(i);
  }
}

class MixerBlock : public BlockFixture {};

TEST_F(MixerBlock, MixingLaw) {
  Buffer dry;
  Mixer* mixer = make<Mixer>(System::appNode(), dry);
  const float master = 0.15f, in2 = 0.4f;
  struct Case {
    const char* what;
    float g[8];
  } cases[] = {
      {"defaults: processed pair straight through", {1, 1, 0, 0, 0, 0, 0, 0}},
      {"dry input of channel 1 on both outputs", {0, 0, 0, 0, 0, 1, 0, 1}},
      {"processed channels swapped", {0, 0, 1, 1, 0, 0, 0, 0}},
      {"the application's law: master on the pair, IN 2 dry on both", {master, master, 0, 0, 0, in2, 0, in2}},
      {"every gain its own", {0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f, 0.3f, 0.2f}},
  };
  for (const Case& c : cases) {
    mixer->setMixerValue(c.g[0], c.g[1], c.g[2], c.g[3], c.g[4], c.g[5], c.g[6], c.g[7]);
    // Once the mixer has played, new gains glide in; the law holds from where they arrive.
    for (int b = 0; b < GainGlide<8>::kSamples / 16; ++b) {
      Buffer scratch;
      fill(scratch, dry);
      Mixer::exec(mixer, scratch);
    }
    Buffer buf;
    fill(buf, dry);
    Buffer in;
    fill(in, dry);
    EXPECT_FALSE(Mixer::exec(mixer, buf));
    for (int i = 0; i < 16; ++i) {
      const double L = in[0][i], R = in[1][i], D0 = dry[0][i], D1 = dry[1][i];
      const double out0 = c.g[0] * L + c.g[3] * R + c.g[4] * D0 + c.g[7] * D1;
      const double out1 = c.g[2] * L + c.g[1] * R + c.g[6] * D0 + c.g[5] * D1;
      EXPECT_NEAR(buf[0][i], out0, 1e-6) << c.what << ", frame " << i;
      EXPECT_NEAR(buf[1][i], out1, 1e-6) << c.what << ", frame " << i;
    }
  }
}

TEST_F(MixerBlock, DefaultsPassTheProcessedPairExactlyAndAddNoNode) {
  Buffer dry;
  const int before = System::appNode()->childrenCount();
  Mixer* mixer = make<Mixer>(System::appNode(), dry);
  EXPECT_EQ(System::appNode()->childrenCount(), before);
  EXPECT_STREQ(mixer->getName(), "Mixer");
  EXPECT_TRUE(AudioProcessor::hasBlock(mixer));
  EXPECT_FALSE(mixer->compile());
  const float expected[8] = {1, 1, 0, 0, 0, 0, 0, 0};
  for (int g = 0; g < 8; ++g) EXPECT_EQ(mixer->getGain(g), expected[g]) << g;
  Buffer buf, in;
  fill(buf, dry);
  fill(in, dry);
  Mixer::exec(mixer, buf);
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < 16; ++i) EXPECT_EQ(buf[c][i], in[c][i]);
}

// Gains set while it plays reach their values in equal steps over GainGlide's length, on every
// term, and stay there exactly: a tail ringing through a level change rises without a step.
TEST_F(MixerBlock, NewGainsGlideInOnceItPlays) {
  Buffer dry;
  for (int i = 0; i < 16; ++i) dry[0][i] = dry[1][i] = 1.0f;
  Mixer* mixer = make<Mixer>(System::appNode(), dry);
  mixer->setMixerValue(0.1f, 0.1f, 0, 0, 0, 0.2f, 0, 0.2f);
  auto play = [&] {
    Buffer buf;
    for (int i = 0; i < 16; ++i) buf[0][i] = buf[1][i] = 1.0f;
    Mixer::exec(mixer, buf);
    return std::vector<float>{buf[0], buf[0] + 16};
  };
  EXPECT_FLOAT_EQ(play()[0], 0.3f) << "set before it played: at once";
  mixer->setMixerValue(0.4f, 0.4f, 0, 0, 0, 0.2f, 0, 0.2f);
  std::vector<float> out;
  for (int b = 0; b < GainGlide<8>::kSamples / 16 + 2; ++b)
    for (float x : play()) out.push_back(x);
  const float step = 0.3f / GainGlide<8>::kSamples;
  for (size_t i = 0; i < out.size(); ++i) {
    const float expected = i + 1 >= GainGlide<8>::kSamples ? 0.6f : 0.3f + step * static_cast<float>(i + 1);
    ASSERT_NEAR(out[i], expected, 1e-6f) << i;
  }
  EXPECT_EQ(out.back(), 0.4f * 1.0f + 0.2f * 1.0f) << "exactly the law at the end";
}

// Without a dry path the constructor logs, and the dry terms are left out instead of read through
// a null pointer.
TEST_F(MixerBlock, WithoutADryPathTheDryTermsAreLeftOut) {
  testing::internal::CaptureStdout();
  Mixer* mixer = make<Mixer>(System::appNode(), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR (Mixer): Error, aux_path not provided\n");
  EXPECT_TRUE(AudioProcessor::hasBlock(mixer)) << "registered all the same";
  mixer->setMixerValue(0.5f, 2.0f, 0.25f, 0.125f, 1, 1, 1, 1);
  Buffer buf, in, unused;
  fill(buf, unused);
  fill(in, unused);
  Mixer::exec(mixer, buf);
  for (int i = 0; i < 16; ++i) {
    EXPECT_FLOAT_EQ(buf[0][i], 0.5f * in[0][i] + 0.125f * in[1][i]);
    EXPECT_FLOAT_EQ(buf[1][i], 0.25f * in[0][i] + 2.0f * in[1][i]);
  }
}

// Built as the application builds it, on the processor's dry copy: the dry terms carry the input
// as the codec delivered it, whatever the blocks before did to the buffer.
TEST_F(MixerBlock, DryTermsCarryTheCodecInputAtTheEndOfTheChain) {
  TestBlock* silencer = block("silence", AudioBlock::kFront, false);
  silencer->nextGain = 0.0f;
  Mixer* mixer = make<Mixer>(System::appNode(), reinterpret_cast<float (*)[16]>(AudioProcessor::getInput()));
  mixer->setMixerValue(0, 0, 0, 0, 1, 0.5f, 0, 0);
  std::vector<CodecBlock> input(4);
  for (size_t b = 0; b < input.size(); ++b)
    for (int i = 0; i < 16; ++i) {
      input[b].samples[0][i] = 0.01f * static_cast<float>(i + 1) + 0.1f * static_cast<float>(b);
      input[b].samples[1][i] = -0.02f * static_cast<float>(i + 1);
    }
  const eqfx::FadeRun run = eqfx::runThroughProcessor(input, -1);
  ASSERT_EQ(run.output.size(), input.size());
  for (size_t b = 0; b < input.size(); ++b)
    for (int i = 0; i < 16; ++i) {
      EXPECT_EQ(run.output[b].samples[0][i], input[b].samples[0][i]) << b << "/" << i;
      EXPECT_EQ(run.output[b].samples[1][i], 0.5f * input[b].samples[1][i]) << b << "/" << i;
    }
}

// The mixer does not apply the preset-change fade: through a fade, the dry input it adds comes
// out as it came in.
TEST_F(MixerBlock, LeavesTheFadeAlone) {
  make<Mixer>(System::appNode(), reinterpret_cast<float (*)[16]>(AudioProcessor::getInput()))
      ->setMixerValue(0, 0, 0, 0, 1, 1, 0, 0);
  std::vector<CodecBlock> input(60);
  for (size_t b = 0; b < input.size(); ++b)
    for (int i = 0; i < 16; ++i) {
      input[b].samples[0][i] = 0.001f * static_cast<float>(b * 16 + i);
      input[b].samples[1][i] = -0.5f;
    }
  const eqfx::FadeRun run = eqfx::runThroughProcessor(input, 10);
  EXPECT_LT(*std::min_element(run.fade.begin(), run.fade.end()), 0.001f) << "a whole fade ran";
  for (size_t b = 0; b < input.size(); ++b)
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < 16; ++i) ASSERT_EQ(run.output[b].samples[c][i], input[b].samples[c][i]) << b;
}

TEST_F(MixerBlock, ExecDoesNotAllocate) {
  Buffer dry, buf;
  Mixer* mixer = make<Mixer>(System::appNode(), dry);
  mixer->setMixerValue(0.3f, 0.3f, 0, 0, 0, 0.2f, 0, 0.2f);
  fill(buf, dry);
  EXPECT_EQ(eqfx::allocationsDuring([&] {
              for (int n = 0; n < 100; ++n) Mixer::exec(mixer, buf);
            }),
            0u);
}

class MixerThreads : public BlockFixture {};

// The application's compile pass sets the gains while the audio thread mixes: every output is a
// mix of whole gains from the sets written (each gain lies between its two values).
TEST_F(MixerThreads, GainsSetWhileMixing) {
  Buffer dry;
  for (int i = 0; i < 16; ++i) dry[0][i] = dry[1][i] = 1.0f;
  Mixer* mixer = make<Mixer>(System::appNode(), dry);
  // The constructor's gains are a set too; mixing one of them into the first set written would
  // leave the range, so the mixing starts from a set of the two values.
  mixer->setMixerValue(0.25f, 0.25f, 0, 0, 0, 0.25f, 0, 0.25f);
  std::atomic<bool> done{false};
  std::thread compile([&] {
    for (int n = 0; n < 20000; ++n) {
      const float g = (n % 2 == 0) ? 0.25f : 0.75f;
      mixer->setMixerValue(g, g, 0, 0, 0, g, 0, g);
    }
    done = true;
  });
  int bad = 0;
  while (!done) {
    Buffer buf;
    for (int i = 0; i < 16; ++i) buf[0][i] = buf[1][i] = 1.0f;
    Mixer::exec(mixer, buf);
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < 16; ++i)
        if (!(buf[c][i] >= 0.5f && buf[c][i] <= 2.0f)) ++bad;
  }
  compile.join();
  EXPECT_EQ(bad, 0);
}

}  // namespace
