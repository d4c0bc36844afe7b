// A mono file is input 1 alone, as on the running unit: rendered, it gives the very output of a
// stereo file holding the same signal on its first channel and silence on its second, with the
// second input's dry path at its default (IN 2 Volume 50). A stereo file plays as recorded: the
// same signal on its second channel too is heard, dry, on top.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/GuitarSignal.h"
#include "tests/support/TempDir.h"
#include "tests/tools/RenderRun.h"
#include "tests/tools/WavFiles.h"

using namespace render_run;

TEST(RenderInputs, AMonoFileIsInput1AloneAsIsAStereoFileWithASilentSecondChannel) {
  TempDir dir;
  std::vector<float> guitar(static_cast<size_t>(1.5 * kRate));
  GuitarSignal signal;
  signal.render(guitar.data(), static_cast<int>(guitar.size()));
  const std::vector<float> silence(guitar.size(), 0.0f);
  ASSERT_TRUE(writeMonoWav(dir.file("mono.wav"), guitar));
  ASSERT_TRUE(writeStereoWav(dir.file("first.wav"), guitar, silence));
  ASSERT_TRUE(writeStereoWav(dir.file("both.wav"), guitar, guitar));
  // Something of the chain on, so that the output is the chain's and not the input's alone.
  writeFile(dir.file("lines.txt"), on("delay") + "\n" + set("delay\\mix", "50") + "\n");

  for (const char* name : {"mono", "first", "both"}) {
    const Result run = render({dir.file(std::string(name) + ".wav"), dir.file(std::string(name) + "-out.wav"),
                               dir.file("lines.txt")});
    ASSERT_EQ(run.status, 0) << name << "\n" << run.output;
  }
  const std::string mono = readFile(dir.file("mono-out.wav"));
  ASSERT_FALSE(mono.empty());
  EXPECT_TRUE(mono == readFile(dir.file("first-out.wav"))) << "byte for byte";

  for (int channel : {0, 1}) {
    SCOPED_TRACE(channel);
    const std::vector<float> alone = readStereoChannel(dir.file("mono-out.wav"), channel);
    const std::vector<float> both = readStereoChannel(dir.file("both-out.wav"), channel);
    ASSERT_EQ(alone.size(), guitar.size());
    ASSERT_EQ(both.size(), guitar.size());
    EXPECT_GT(peak(alone, 0.1, 1.5), 0.02f) << "the chain plays input 1";
    std::vector<float> extra(guitar.size());
    for (size_t i = 0; i < extra.size(); ++i) extra[i] = both[i] - alone[i];
    EXPECT_GT(peak(extra, 0.1, 1.5), 0.1f * peak(guitar, 0.1, 1.5)) << "a recorded input 2 is heard";
  }
}
