#include "audio/AlsaCodec.h"

#include <alsa/asoundlib.h>
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <sched.h>
#include <string>

#include "audio/Codec.h"
#include "porting/Clock.h"

namespace {
constexpr const char* TAG = "AlsaCodec";
constexpr snd_pcm_uframes_t kFrames = Codec::kFrames;
// Periods of silence queued before playback starts: room for one late buffer.
constexpr snd_pcm_uframes_t kPrefillFrames = 2 * kFrames;
// With one direction only, latency does not matter and a longer buffer rides out scheduling
// delays of an ordinary PC.
constexpr snd_pcm_uframes_t kRelaxedBufferFrames = 1024;
constexpr float kS32Full = 2147483648.0f;
constexpr float kS32Limit = 2147482624.0f;  // the largest float below full scale kept exact
constexpr float kS16Full = 32768.0f;

// Silence for NaN, full scale for anything beyond it.
inline float unit(float v) {
  if (!(v == v)) return 0.0f;
  return std::clamp(v, -1.0f, 1.0f);
}

const char* directionName(bool capture) { return capture ? "capture" : "playback"; }

// What follows a device that cannot be used: the codec is not found, and on a PC no other codec
// answers.
constexpr const char* kInstead = "the unit runs without audio";

// The ALSA library reports a failed open through its own error handler, several lines on standard
// error per attempt (card look-ups, configuration evaluation). While this codec opens a device the
// handler keeps the first of them, which goes into the codec's one line, and drops the rest.
thread_local std::string* firstAlsaMessage = nullptr;

void keepFirstAlsaMessage(const char*, int, const char*, int, const char* format, ...) {
  if (firstAlsaMessage == nullptr || !firstAlsaMessage->empty()) return;
  char text[256];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  *firstAlsaMessage = text;
}

struct QuietAlsaLibrary {
  QuietAlsaLibrary() {
    firstAlsaMessage = &first;
    snd_lib_error_set_handler(keepFirstAlsaMessage);
  }
  ~QuietAlsaLibrary() {
    snd_lib_error_set_handler(nullptr);
    firstAlsaMessage = nullptr;
  }
  // " (the library's first message)" or nothing.
  std::string detail() const { return first.empty() ? "" : " (" + first + ")"; }
  std::string first;
};
}  // namespace

AlsaCodec::AlsaCodec(std::string captureDevice, std::string playbackDevice)
    : CodecInterface("AlsaCodec") {
  capture_.device = std::move(captureDevice);
  playback_.device = std::move(playbackDevice);
}

AlsaCodec::~AlsaCodec() {
  if (capture_.pcm != nullptr) snd_pcm_close(capture_.pcm);
  if (playback_.pcm != nullptr) snd_pcm_close(playback_.pcm);
}

bool AlsaCodec::initialize() {
  if (capture_.pcm != nullptr || playback_.pcm != nullptr) return true;
  if (capture_.device.empty() && playback_.device.empty()) {
    printf("ERROR (%s): neither a capture nor a playback device is named\n", TAG);
    return false;
  }
  if (!capture_.device.empty() && !open(capture_, true)) return false;
  if (!playback_.device.empty() && !open(playback_, false)) {
    if (capture_.pcm != nullptr) snd_pcm_close(capture_.pcm);
    capture_.pcm = nullptr;
    return false;
  }
  // Linked streams start together, so capture and playback stay a fixed distance apart.
  if (capture_.pcm != nullptr && playback_.pcm != nullptr) snd_pcm_link(capture_.pcm, playback_.pcm);
  return true;
}

bool AlsaCodec::open(Stream& stream, bool capture) {
  const char* device = stream.device.c_str();
  QuietAlsaLibrary quiet;
  snd_pcm_t* pcm = nullptr;
  int err = snd_pcm_open(&pcm, device, capture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK,
                         SND_PCM_NONBLOCK);
  if (err < 0) {
    printf("ERROR (%s): cannot open %s for %s: %s%s; %s\n", TAG, device, directionName(capture),
           snd_strerror(err), quiet.detail().c_str(), kInstead);
    return false;
  }
  auto refuse = [&](const char* what) {
    printf("ERROR (%s): %s (%s) %s%s; %s\n", TAG, device, directionName(capture), what,
           quiet.detail().c_str(), kInstead);
    snd_pcm_close(pcm);
    return false;
  };

  snd_pcm_hw_params_t* hw;
  snd_pcm_hw_params_alloca(&hw);
  snd_pcm_hw_params_any(pcm, hw);
  if (snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) < 0)
    return refuse("has no interleaved access");
  static constexpr struct {
    snd_pcm_format_t alsa;
    Format own;
    const char* name;
  } kFormats[] = {{SND_PCM_FORMAT_FLOAT_LE, Format::Float, "float"},
                  {SND_PCM_FORMAT_S32_LE, Format::S32, "32-bit"},
                  {SND_PCM_FORMAT_S16_LE, Format::S16, "16-bit"}};
  const char* formatName = nullptr;
  for (const auto& format : kFormats) {
    if (snd_pcm_hw_params_test_format(pcm, hw, format.alsa) == 0 &&
        snd_pcm_hw_params_set_format(pcm, hw, format.alsa) == 0) {
      stream.format = format.own;
      formatName = format.name;
      break;
    }
  }
  if (formatName == nullptr) return refuse("takes neither float, 32-bit nor 16-bit samples");
  if (snd_pcm_hw_params_set_channels(pcm, hw, Codec::kChannels) < 0)
    return refuse("does not take 2 channels");
  if (snd_pcm_hw_params_set_rate(pcm, hw, Codec::kSampleRate, 0) < 0)
    return refuse("does not run at 48000 Hz");
  snd_pcm_uframes_t period = kFrames;
  int dir = 0;
  snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, &dir);
  bool duplex = !capture_.device.empty() && !playback_.device.empty();
  snd_pcm_uframes_t buffer = std::max(period * 4, duplex ? 4 * kFrames : kRelaxedBufferFrames);
  snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &buffer);
  if ((err = snd_pcm_hw_params(pcm, hw)) < 0) return refuse(snd_strerror(err));
  snd_pcm_hw_params_get_period_size(hw, &period, &dir);
  snd_pcm_hw_params_get_buffer_size(hw, &buffer);

  snd_pcm_sw_params_t* sw;
  snd_pcm_sw_params_alloca(&sw);
  snd_pcm_sw_params_current(pcm, sw);
  snd_pcm_sw_params_set_avail_min(pcm, sw, kFrames);
  // After an underrun, playback starts again by itself once the silence margin is queued.
  if (!capture) snd_pcm_sw_params_set_start_threshold(pcm, sw, std::min(kPrefillFrames, buffer));
  if ((err = snd_pcm_sw_params(pcm, sw)) < 0) return refuse(snd_strerror(err));

  printf("I (%s): %s opened for %s: %s, period %lu, buffer %lu frames\n", TAG, device,
         directionName(capture), formatName, static_cast<unsigned long>(period),
         static_cast<unsigned long>(buffer));
  stream.pcm = pcm;
  period_ = period;
  return true;
}

bool AlsaCodec::start(void (*)()) {
  if (playback_.pcm != nullptr) {
    unsigned char silence[kPrefillFrames * Codec::kChannels * 4] = {};
    snd_pcm_writei(playback_.pcm, silence, kPrefillFrames);
  }
  for (snd_pcm_t* pcm : {capture_.pcm, playback_.pcm}) {
    // A linked stream is already running once its partner started.
    if (pcm == nullptr || snd_pcm_state(pcm) != SND_PCM_STATE_PREPARED) continue;
    int err = snd_pcm_start(pcm);
    if (err < 0) printf("W (%s): cannot start %s: %s\n", TAG, snd_pcm_name(pcm), snd_strerror(err));
  }
  return false;
}

bool AlsaCodec::recover(snd_pcm_t* pcm, long error) {
  xruns_.fetch_add(1, std::memory_order_relaxed);
  return snd_pcm_recover(pcm, static_cast<int>(error), 1) >= 0;
}

bool AlsaCodec::audioRead(float gain) {
  snd_pcm_t* pcm = capture_.pcm;
  if (pcm == nullptr) return false;
  snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm);
  if (avail < 0) {
    recover(pcm, avail);
    sched_yield();
    return false;
  }
  if (avail < static_cast<snd_pcm_sframes_t>(kFrames)) {
    if (snd_pcm_state(pcm) == SND_PCM_STATE_PREPARED) snd_pcm_start(pcm);
    sched_yield();
    return false;
  }
  snd_pcm_sframes_t got = snd_pcm_readi(pcm, &in_, kFrames);
  if (got != static_cast<snd_pcm_sframes_t>(kFrames)) {
    if (got < 0) recover(pcm, got);
    return false;
  }
  float(*audio)[Codec::kFrames] = Codec::getAudio();
  for (int f = 0; f < Codec::kFrames; ++f) {
    for (int c = 0; c < Codec::kChannels; ++c) {
      int i = f * Codec::kChannels + c;
      float v = 0.0f;
      switch (capture_.format) {
        case Format::Float: v = in_.f32[i]; break;
        case Format::S32: v = static_cast<float>(in_.s32[i]) / kS32Full; break;
        case Format::S16: v = static_cast<float>(in_.s16[i]) / kS16Full; break;
      }
      audio[c][f] = v * gain;
    }
  }
  return true;
}

bool AlsaCodec::audioWrite(float gain) {
  snd_pcm_t* pcm = playback_.pcm;
  if (pcm == nullptr) return false;
  float(*audio)[Codec::kFrames] = Codec::getAudio();
  for (int f = 0; f < Codec::kFrames; ++f) {
    for (int c = 0; c < Codec::kChannels; ++c) {
      int i = f * Codec::kChannels + c;
      float v = unit(audio[c][f] * gain);
      switch (playback_.format) {
        case Format::Float: out_.f32[i] = v; break;
        case Format::S32:
          out_.s32[i] = static_cast<int32_t>(std::clamp(v * kS32Full, -kS32Limit, kS32Limit));
          break;
        case Format::S16:
          out_.s16[i] = static_cast<int16_t>(std::clamp(v * kS16Full, -32768.0f, 32767.0f));
          break;
      }
    }
  }
  const size_t frameBytes = playback_.format == Format::S16 ? 4 : 8;
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&out_);
  snd_pcm_uframes_t done = 0;
  int64_t waitingSince = -1;
  int recoveries = 0;
  while (done < kFrames) {
    snd_pcm_sframes_t result = snd_pcm_avail_update(pcm);
    if (result >= 0 && result < static_cast<snd_pcm_sframes_t>(kFrames - done)) {
      int64_t now = esp_timer_get_time();
      if (waitingSince < 0) waitingSince = now;
      if (now - waitingSince > kWriteTimeoutUs) return false;
      sched_yield();
      continue;
    }
    if (result >= 0) result = snd_pcm_writei(pcm, bytes + done * frameBytes, kFrames - done);
    if (result < 0) {
      // A device that keeps failing after recovery is given up for this buffer.
      if (++recoveries > 3 || !recover(pcm, result)) return false;
      continue;
    }
    done += static_cast<snd_pcm_uframes_t>(result);
    waitingSince = -1;
  }
  return true;
}
