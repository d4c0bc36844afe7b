/*
 * Tests that drive a WavFileCodec through whole renders. Each test writes its input WAV with
 * libsndfile and initializes the codec with stdout captured, so its log lines can be compared.
 * pump then reads each buffer, lets the test look at or change the shared Codec::getAudio()
 * buffer, and writes it back until the codec reports that its input ended. Last, the output file
 * is read back and compared sample for sample. Between them the cases cover stereo and mono input,
 * gains, refused files, an output readable before close, and output that is the same byte for byte
 * on every run.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <sndfile.h>
#include <string>
#include <thread>
#include <vector>

#include "audio/Codec.h"
#include "audio/WavFileCodec.h"
#include "tests/support/TempDir.h"

// The codec's file thread runs beside the caller, so these run under ThreadSanitizer too.
namespace {
// The shared buffer as rows of kFrames floats, indexed [channel][frame]. Tests read and change it
// between audioRead and audioWrite.
float (*audio())[Codec::kFrames] { return Codec::getAudio(); }

// The frame count is the sample count divided by channels: 96 samples over 3 channels make 32
// frames. An ASSERT here only returns from this helper, so the test goes on with the failure
// recorded.
void writeWav(const std::string& path, const std::vector<float>& interleaved, int channels,
              int rate = 48000, int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  sf_count_t frames = static_cast<sf_count_t>(interleaved.size()) / channels;
  ASSERT_EQ(sf_writef_float(file, interleaved.data(), frames), frames);
  sf_close(file);
}

struct Wav {
  SF_INFO info{};
  std::vector<float> samples;  // interleaved
};

// If the file cannot be opened, the failure is recorded and the returned Wav has no samples, so
// comparing them fails instead of reading past the end.
Wav readWav(const std::string& path) {
  Wav wav;
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &wav.info);
  EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
  if (file == nullptr) return wav;
  wav.samples.resize(wav.info.frames * wav.info.channels);
  EXPECT_EQ(sf_readf_float(file, wav.samples.data(), wav.info.frames), wav.info.frames);
  sf_close(file);
  return wav;
}

// A stereo signal whose every sample differs, including values a float WAV must keep exactly.
std::vector<float> stereoSignal(int frames) {
  std::vector<float> s(frames * 2);
  for (int i = 0; i < frames; ++i) {
    s[2 * i] = static_cast<float>(std::sin(i * 0.01)) * 0.9f;
    // The right channel ramps from -1 toward +1, plus offsets of a few 1e-7. For i = 500 of 1000
    // frames that is -1 + 1 + 3e-7 = 3e-7, a value a lossy path would not keep.
    s[2 * i + 1] = -1.0f + 2.0f * i / frames + 1e-7f * (i % 7);
  }
  return s;
}

// Reads every buffer of the input, hands each to `each` and writes it back; returns the
// buffers read.
template <typename Each>
int pump(WavFileCodec& codec, float readGain, float writeGain, Each each) {
  // audioRead returning false before the end means no buffer is ready yet, so the loop spins and
  // retries. The deadline makes a codec that never ends fail the test instead of hanging it.
  // `each` sees the 0-based index of the buffer just read.
  int blocks = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!codec.inputEnded()) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "input never ended";
      break;
    }
    if (!codec.audioRead(readGain)) continue;
    each(blocks);
    ++blocks;
    if (!codec.audioWrite(writeGain)) ADD_FAILURE() << "write refused at block " << blocks;
  }
  return blocks;
}

// The codec's log lines come back as the returned string, and whether initialize succeeded is
// checked against `expected`.
std::string initializeOutput(WavFileCodec& codec, bool expected) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(codec.initialize(), expected);
  return testing::internal::GetCapturedStdout();
}
}  // namespace

TEST(WavFileCodecThreads, RendersAStereoFileSampleExact) {
  TempDir dir;
  const int frames = 1000;  // 62 whole buffers and 8 frames
  std::vector<float> signal = stereoSignal(frames);
  writeWav(dir.file("in.wav"), signal, 2);
  WavFileCodec codec(dir.file("in.wav"), dir.file("out.wav"));
  EXPECT_EQ(initializeOutput(codec, true),
            "I (WavFileCodec): reading " + dir.file("in.wav") + " (stereo, 1000 frames)\n" +
                "I (WavFileCodec): writing " + dir.file("out.wav") + " (stereo float)\n");
  EXPECT_EQ(codec.inputFrames(), frames);

  int mismatches = 0;
  // Frames 1000 and later expect silence, because the codec fills out the last buffer with zeros.
  int blocks = pump(codec, 1.0f, 1.0f, [&](int block) {
    for (int f = 0; f < Codec::kFrames; ++f) {
      int frame = block * Codec::kFrames + f;
      for (int c = 0; c < 2; ++c) {
        float expected = frame < frames ? signal[2 * frame + c] : 0.0f;
        if (audio()[c][f] != expected) ++mismatches;
      }
    }
  });
  EXPECT_EQ(blocks, 63) << "the last buffer is completed with silence";
  EXPECT_EQ(mismatches, 0);
  EXPECT_FALSE(codec.audioRead(1.0f)) << "nothing after the end";
  codec.close();

  Wav out = readWav(dir.file("out.wav"));
  EXPECT_EQ(out.info.samplerate, 48000);
  EXPECT_EQ(out.info.channels, 2);
  EXPECT_EQ(out.info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
  // 63 buffers are written, the silent tail included, so the expected samples are the signal
  // padded with zeros to the same length.
  ASSERT_EQ(out.info.frames, 63 * Codec::kFrames);
  std::vector<float> expected = signal;
  expected.resize(out.samples.size(), 0.0f);
  EXPECT_EQ(out.samples, expected);
}

TEST(WavFileCodecThreads, MonoIsInput1AloneAndGainsApply) {
  TempDir dir;
  const int frames = 32 * Codec::kFrames;
  std::vector<float> mono(frames);
  // Values on a 1/32768 grid spanning [-1, 1): i = 1 gives (37 - 32768) / 32768.
  for (int i = 0; i < frames; ++i) mono[i] = static_cast<float>((i * 37) % 65536 - 32768) / 32768.0f;
  writeWav(dir.file("mono.wav"), mono, 1, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  // The samples are re-read so the expectations use whatever 16-bit storage gave back, not the
  // floats written.
  mono = readWav(dir.file("mono.wav")).samples;  // as 16 bits hold them
  ASSERT_EQ(mono.size(), size_t(frames));
  WavFileCodec codec(dir.file("mono.wav"), dir.file("out.wav"));
  initializeOutput(codec, true);

  int mismatches = 0;
  int blocks = pump(codec, 0.5f, 2.0f, [&](int block) {
    for (int f = 0; f < Codec::kFrames; ++f) {
      // A read gain of 0.5 scales input 1. With a mono file input 2 stays at zero.
      float expected = mono[block * Codec::kFrames + f] * 0.5f;
      if (audio()[0][f] != expected || audio()[1][f] != 0.0f) ++mismatches;
    }
  });
  EXPECT_EQ(blocks, 32);
  EXPECT_EQ(mismatches, 0);
  codec.close();

  Wav out = readWav(dir.file("out.wav"));
  ASSERT_EQ(out.info.frames, frames);
  for (int i = 0; i < frames; ++i) {
    // The read gain of 0.5 and the write gain of 2.0 undo each other, so the file holds the mono
    // samples unscaled, with zeros on the right.
    ASSERT_EQ(out.samples[2 * i], mono[i]) << i;
    ASSERT_EQ(out.samples[2 * i + 1], 0.0f) << i;
  }
}

TEST(WavFileCodecThreads, RefusesFilesItCannotPlay) {
  TempDir dir;
  writeWav(dir.file("44100.wav"), stereoSignal(64), 2, 44100);
  writeWav(dir.file("96000.wav"), std::vector<float>(64), 1, 96000);
  writeWav(dir.file("three.wav"), std::vector<float>(96), 3);
  writeWav(dir.file("take.wav"), stereoSignal(64), 2);
  writeFile(dir.file("text.wav"), "not a sound file\n");
  struct Case {
    std::string input, output, message;
  };
  // Each case names an input, an output and the start of the log line expected. Messages ending in
  // ": " are compared only up to that point, since the text after it comes from libsndfile or the
  // system.
  const Case cases[] = {
      {dir.file("44100.wav"), "",
       "ERROR (WavFileCodec): " + dir.file("44100.wav") +
           " has 44100 Hz and 2 channels; only 48000 Hz mono or stereo is played\n"},
      {dir.file("96000.wav"), dir.file("out.wav"),
       "ERROR (WavFileCodec): " + dir.file("96000.wav") +
           " has 96000 Hz and 1 channels; only 48000 Hz mono or stereo is played\n"},
      {dir.file("three.wav"), "",
       "ERROR (WavFileCodec): " + dir.file("three.wav") +
           " has 48000 Hz and 3 channels; only 48000 Hz mono or stereo is played\n"},
      {dir.file("text.wav"), "", "ERROR (WavFileCodec): cannot read " + dir.file("text.wav") + ": "},
      {dir.file("missing.wav"), "", "ERROR (WavFileCodec): cannot read " + dir.file("missing.wav") + ": "},
      {"", dir.file("no/such/dir/out.wav"),
       "ERROR (WavFileCodec): cannot create " + dir.file("no/such/dir/out.wav") + ": "},
      {"", "", "ERROR (WavFileCodec): neither an input nor an output file is named\n"},
      {dir.file("take.wav"), dir.file("./take.wav"),
       "ERROR (WavFileCodec): " + dir.file("take.wav") + " is both the input and the output; it is left as it is\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input + " -> " + c.output);
    WavFileCodec codec(c.input, c.output);
    std::string output = initializeOutput(codec, false);
    EXPECT_EQ(output.substr(0, c.message.size()), c.message);
    EXPECT_FALSE(codec.audioRead(1.0f));
    EXPECT_FALSE(codec.audioWrite(1.0f));
  }
  // Only the 96000 Hz case names out.wav. Its staying empty shows that a refused input stops the
  // output from being created.
  EXPECT_TRUE(readFile(dir.file("out.wav")).empty()) << "a refused input creates no output";
  // take.wav and ./take.wav name the same file. It must be recognized as such and left untouched.
  EXPECT_EQ(readWav(dir.file("take.wav")).samples, stereoSignal(64)) << "an input named as the output is kept";
}

TEST(WavFileCodecThreads, OutputFileIsWholeBeforeItIsClosed) {
  TempDir dir;
  WavFileCodec codec("", dir.file("out.wav"));
  initializeOutput(codec, true);
  EXPECT_FALSE(codec.audioRead(1.0f)) << "no input";
  for (int b = 0; b < 10; ++b) {
    for (int c = 0; c < Codec::kChannels; ++c)
      for (int f = 0; f < Codec::kFrames; ++f) audio()[c][f] = (b * 16 + f) / 256.0f * (c ? -1 : 1);
    ASSERT_TRUE(codec.audioWrite(1.0f));
  }
  // As if the process were killed now: the header already counts what the file thread wrote.
  Wav out;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The file thread writes in the background, so the file is read repeatedly until its header
  // counts all 160 frames of the 10 buffers, or 10 s have passed.
  while ((out = readWav(dir.file("out.wav"))).info.frames < 160 &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(out.info.frames, 160);
  for (int i = 0; i < 160; ++i) {
    ASSERT_EQ(out.samples[2 * i], i / 256.0f) << i;
    ASSERT_EQ(out.samples[2 * i + 1], -i / 256.0f) << i;
  }
  codec.close();
  // After close, writes are refused.
  EXPECT_FALSE(codec.audioWrite(1.0f)) << "closed";
}

TEST(WavFileCodecThreads, RenderIsDeterministic) {
  TempDir dir;
  writeWav(dir.file("in.wav"), stereoSignal(48000), 2);
  std::string first;
  for (int run = 0; run < 2; ++run) {
    std::string out = dir.file("out" + std::to_string(run) + ".wav");
    WavFileCodec codec(dir.file("in.wav"), out);
    initializeOutput(codec, true);
    pump(codec, 1.0f, 1.0f, [](int) {
      // Changing the right channel from both inputs makes the output depend on the processing, not
      // only on the file.
      for (int f = 0; f < Codec::kFrames; ++f) audio()[1][f] = audio()[0][f] * 0.5f - audio()[1][f];
    });
    codec.close();
    if (run == 0)
      first = readFile(out);
    else
      EXPECT_TRUE(readFile(out) == first) << "byte for byte";
  }
  // 48000 stereo float frames take 8 bytes each, so the file must hold at least the samples.
  EXPECT_GT(first.size(), 48000u * 8);
  // Two runs in the same second would not show a time stamp in the file; its chunk would.
  EXPECT_EQ(first.find("PEAK"), std::string::npos);
}
