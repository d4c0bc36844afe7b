// The unit's whole chain run offline in this process: a preset change takes effect only at the
// bottom of the preset-change fade, so the blocks switch while the signal through them is silent.
#include <gtest/gtest.h>

#include <vector>

#include "app/Varnock.h"
#include "audio/AudioProcessor.h"
#include "audio/GuitarSignal.h"
#include "audio/WavFileCodec.h"
#include "effects/NamPlayer.h"
#include "tests/support/FrozenClock.h"
#include "tests/support/TempDir.h"
#include "tests/tools/WavFiles.h"
#include "tools/render/OfflineUnit.h"

namespace {
std::string golden(const std::string& name) { return std::string(PEDALYARD_SHARED_DIR) + "/nam-golden/" + name; }
std::string line(const std::string& path, const std::string& value) { return path + ":{\"value\":" + value + "}"; }
}  // namespace

TEST(OfflineUnit, APresetChangeSwitchesTheChainInsideTheFade) {
  TempDir dir;
  std::vector<float> guitar(48000);
  GuitarSignal signal;
  signal.render(guitar.data(), static_cast<int>(guitar.size()));
  ASSERT_TRUE(writeMonoWav(dir.file("in.wav"), guitar));

  testing::internal::CaptureStdout();
  OfflineUnit unit;
  ASSERT_TRUE(unit.ready());
  ASSERT_TRUE(unit.putModel(true, 0, golden("wavenet.nam")));
  for (const std::string& l : std::vector<std::string>{line("root\\app\\amp\\on_off", "\"ON\""), line("root\\app\\amp\\model", "\"wavenet\""),
                               line("root\\app\\gate\\on_off", "\"ON\""),
                               "root\\app\\preset:{\"value\":\"Quiet\",\"save\":\"save\"}",
                               line("root\\app\\amp\\gain", "12"),
                               "root\\app\\preset:{\"value\":\"Loud\",\"save\":\"save\"}",
                               line("root\\app\\preset", "\"Quiet\"")})
    ASSERT_TRUE(unit.apply(l)) << l;
  WavFileCodec codec(dir.file("in.wav"), "", WavFileCodec::Play::Offline);
  ASSERT_TRUE(unit.attach(codec));
  NamPlayer* amp = unit.app().getNamAmp();
  // One buffer; the codec's file thread may still be reading ahead.
  auto step = [&] {
    while (!unit.step())
      if (codec.inputEnded()) return false;
    return true;
  };

  for (int i = 0; i < 300; ++i) ASSERT_TRUE(step());
  const float quiet = amp->getInputGain();
  {
    const FrozenClock frozen;  // the audio has just run when the preset changes
    ASSERT_TRUE(unit.apply(line("root\\app\\preset", "\"Loud\"")));
  }
  ASSERT_EQ(AudioProcessor::fadeStatus(), AudioProcessor::kFadingOut);

  // The fade volume each buffer is processed with, and the first pass that took the new gain.
  std::vector<float> volume;
  int switched = -1;
  for (int i = 0; i < 100; ++i) {
    volume.push_back(AudioProcessor::getDebounceVolume());
    ASSERT_TRUE(step());
    if (switched < 0 && amp->getInputGain() != quiet) switched = i;
  }
  testing::internal::GetCapturedStdout();
  ASSERT_GT(switched, 0) << "the new preset took effect";
  EXPECT_NEAR(amp->getInputGain() / quiet, 3.98f, 0.01f) << "+12 dB";
  // The pass ran at the start of that buffer or right after it: either buffer that could first use
  // the new settings was processed at the bottom of the fade (below -54 dB).
  EXPECT_LT(volume[static_cast<size_t>(switched)], 0.002f);
  if (static_cast<size_t>(switched) + 1 < volume.size()) {
    EXPECT_LT(volume[static_cast<size_t>(switched) + 1], 0.002f);
  }
  // Down by 0.7 per buffer, back up, and exactly 1 again well within 50 buffers.
  EXPECT_EQ(volume[0], 1.0f);
  EXPECT_NEAR(volume[1], 0.7f, 1e-6f);
  EXPECT_EQ(volume.back(), 1.0f);
  EXPECT_EQ(AudioProcessor::fadeStatus(), AudioProcessor::kIdle);
}
