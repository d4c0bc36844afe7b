#pragma once
// WAV files of the tools' tests: mono and stereo float files written, one channel of a stereo file
// read.
#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

inline bool writeMonoWav(const std::string& path, const std::vector<float>& samples, int rate = 48000) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) return false;
  sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size()));
  sf_close(file);
  return true;
}

// The frames a WAV file holds so far (a file the unit is still writing reads as whole up to there);
// -1 when it cannot be opened.
inline sf_count_t framesIn(const std::string& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) return -1;
  sf_close(file);
  return info.frames;
}

// Waits until a WAV file the unit is writing holds `frames` frames, `patience` at most; the frames
// it holds then.
inline sf_count_t waitForFrames(const std::string& path, sf_count_t frames,
                                std::chrono::steady_clock::duration patience = std::chrono::seconds(60)) {
  const auto giveUp = std::chrono::steady_clock::now() + patience;
  sf_count_t held = framesIn(path);
  while (held < frames && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    held = framesIn(path);
  }
  return held;
}

// Channel 0 or 1 of a stereo file; empty when the file is not one.
inline std::vector<float> readStereoChannel(const std::string& path, int channel) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) return {};
  std::vector<float> frames(static_cast<size_t>(info.frames * info.channels));
  sf_readf_float(file, frames.data(), info.frames);
  sf_close(file);
  if (info.channels != 2) return {};
  std::vector<float> out(static_cast<size_t>(info.frames));
  for (size_t i = 0; i < out.size(); ++i) out[i] = frames[2 * i + static_cast<size_t>(channel)];
  return out;
}

// A stereo float file from two channels of equal length.
inline bool writeStereoWav(const std::string& path, const std::vector<float>& left, const std::vector<float>& right) {
  SF_INFO info{};
  info.samplerate = 48000;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) return false;
  std::vector<float> frames(2 * left.size());
  for (size_t i = 0; i < left.size(); ++i) {
    frames[2 * i] = left[i];
    frames[2 * i + 1] = right[i];
  }
  sf_writef_float(file, frames.data(), static_cast<sf_count_t>(left.size()));
  sf_close(file);
  return true;
}

// The steady tone the preset-change checks play: 0.25 at 220 Hz plus 0.05 at 660 Hz, at 48 kHz.
inline std::vector<float> twoPartialTone(double seconds) {
  std::vector<float> tone(static_cast<size_t>(seconds * 48000));
  for (size_t i = 0; i < tone.size(); ++i) {
    const double t = static_cast<double>(i) / 48000;
    tone[i] = static_cast<float>(0.25 * std::sin(2 * M_PI * 220 * t) + 0.05 * std::sin(2 * M_PI * 660 * t));
  }
  return tone;
}
