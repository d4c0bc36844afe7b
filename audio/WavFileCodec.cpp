#include "audio/WavFileCodec.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <pthread.h>
#include <sndfile.h>
#include <vector>

#include "porting/TimedWait.h"

namespace {
constexpr const char* TAG = "WavFileCodec";
// The longest sleep of the file thread: well inside what a ring holds (85 ms), and often enough
// that the output file on disk follows the audio closely.
constexpr int64_t kIdleWaitUs = 20000;
// What an audio thread asking for buffers after the end of the input sleeps each time.
constexpr long kEndedPauseNs = 10000000;
// What the audio thread sleeps while the file thread is behind, a third of a buffer: it cannot
// go on before the file thread has moved a buffer, and polling would only take processor time
// from it.
constexpr long kBehindPauseNs = 100000;

void pause(long ns) {
  timespec time{0, ns};
  clock_nanosleep(CLOCK_MONOTONIC, 0, &time, nullptr);
}
}  // namespace

WavFileCodec::WavFileCodec(std::string inputPath, std::string outputPath, Play play)
    : CodecInterface("WavFileCodec"),
      inputPath_(std::move(inputPath)),
      outputPath_(std::move(outputPath)),
      play_(play),
      inRing_(std::make_unique<Ring>()),
      outRing_(std::make_unique<Ring>()) {
  sem_init(&wake_, 0, 0);
}

WavFileCodec::~WavFileCodec() {
  close();
  sem_destroy(&wake_);
}

bool WavFileCodec::initialize() {
  if (running_.load(std::memory_order_acquire)) return true;
  if (inputPath_.empty() && outputPath_.empty()) {
    printf("ERROR (%s): neither an input nor an output file is named\n", TAG);
    return false;
  }
  // Creating the output would empty the recording that is to be played.
  std::error_code ignored;
  if (!inputPath_.empty() && !outputPath_.empty() && std::filesystem::equivalent(inputPath_, outputPath_, ignored)) {
    printf("ERROR (%s): %s is both the input and the output; it is left as it is\n", TAG, inputPath_.c_str());
    return false;
  }
  if (!inputPath_.empty()) {
    SF_INFO info{};
    input_ = sf_open(inputPath_.c_str(), SFM_READ, &info);
    if (input_ == nullptr) {
      printf("ERROR (%s): cannot read %s: %s\n", TAG, inputPath_.c_str(), sf_strerror(nullptr));
      return false;
    }
    if (info.samplerate != 48000 || info.channels < 1 || info.channels > 2) {
      printf("ERROR (%s): %s has %d Hz and %d channels; only 48000 Hz mono or stereo is played\n",
             TAG, inputPath_.c_str(), info.samplerate, info.channels);
      sf_close(input_);
      input_ = nullptr;
      return false;
    }
    inputChannels_ = info.channels;
    inputFrames_ = info.frames;
  }
  if (!outputPath_.empty()) {
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    output_ = sf_open(outputPath_.c_str(), SFM_WRITE, &info);
    if (output_ == nullptr) {
      printf("ERROR (%s): cannot create %s: %s\n", TAG, outputPath_.c_str(), sf_strerror(nullptr));
      if (input_ != nullptr) sf_close(input_);
      input_ = nullptr;
      return false;
    }
    // No peak chunk: it carries a time stamp, and the same render must give the same bytes.
    sf_command(output_, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    sf_command(output_, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
  }
  inRing_ = std::make_unique<Ring>();
  outRing_ = std::make_unique<Ring>();
  inputDone_.store(false, std::memory_order_relaxed);
  outputFailed_.store(false, std::memory_order_relaxed);
  if (input_ != nullptr)
    printf("I (%s): reading %s (%s, %lld frames)\n", TAG, inputPath_.c_str(),
           inputChannels_ == 1 ? "mono" : "stereo", static_cast<long long>(inputFrames_));
  if (output_ != nullptr) printf("I (%s): writing %s (stereo float)\n", TAG, outputPath_.c_str());
  stop_.store(false, std::memory_order_relaxed);
  running_.store(true, std::memory_order_release);
  thread_ = std::thread(&WavFileCodec::run, this);
  return true;
}

bool WavFileCodec::inputEnded() const {
  // Done is set after the last buffer went into the ring, so an empty ring seen after it is final.
  return inputDone_.load(std::memory_order_acquire) && inRing_->size() == 0;
}

bool WavFileCodec::start(void (*)()) {
  if (play_ == Play::RealTime) BlockPacer::sleepPrecisely();
  return false;
}

bool WavFileCodec::readSilence() {
  if (play_ == Play::RealTime && !pacer_.wait()) return false;
  float(*audio)[Codec::kFrames] = Codec::getAudio();
  for (int c = 0; c < Codec::kChannels; ++c)
    for (int f = 0; f < Codec::kFrames; ++f) audio[c][f] = 0.0f;
  return true;
}

bool WavFileCodec::audioRead(float gain) {
  if (input_ == nullptr) return false;
  const CodecBlock* block = inRing_->front();
  if (block == nullptr) {
    if (inputEnded()) {
      if (play_ != Play::Offline) return readSilence();
      // Nothing will come any more; the caller is only kept from spinning.
      pause(kEndedPauseNs);
    } else {
      wakeFileThread();
      pause(kBehindPauseNs);
    }
    return false;
  }
  if (play_ == Play::RealTime && !pacer_.wait()) return false;
  float(*audio)[Codec::kFrames] = Codec::getAudio();
  for (int c = 0; c < Codec::kChannels; ++c)
    for (int f = 0; f < Codec::kFrames; ++f) audio[c][f] = block->samples[c][f] * gain;
  inRing_->pop();
  // Once: the ring only shrinks one buffer at a time while the file thread sleeps.
  if (inRing_->size() == kRingBlocks - kChunkBlocks) wakeFileThread();
  return true;
}

bool WavFileCodec::audioWrite(float gain) {
  if (output_ == nullptr || !running_.load(std::memory_order_acquire)) return false;
  CodecBlock* block;
  // The file thread drains the ring even after a write error, so this wait ends.
  while ((block = outRing_->back()) == nullptr) {
    wakeFileThread();
    pause(kBehindPauseNs);
  }
  float(*audio)[Codec::kFrames] = Codec::getAudio();
  for (int c = 0; c < Codec::kChannels; ++c)
    for (int f = 0; f < Codec::kFrames; ++f) block->samples[c][f] = audio[c][f] * gain;
  outRing_->push();
  if (outRing_->size() == kChunkBlocks) wakeFileThread();
  return true;
}

void WavFileCodec::close() {
  if (running_.exchange(false, std::memory_order_acq_rel)) {
    stop_.store(true, std::memory_order_release);
    wakeFileThread();
    thread_.join();
  }
  if (input_ != nullptr) sf_close(input_);
  if (output_ != nullptr) sf_close(output_);
  input_ = output_ = nullptr;
}

void WavFileCodec::run() {
  pthread_setname_np(pthread_self(), "wavFile");
  std::vector<float> frames(kChunkBlocks * Codec::kFrames * Codec::kChannels);
  bool endLogged = false;
  for (;;) {
    bool stopping = stop_.load(std::memory_order_acquire);
    bool busy = false;
    if (input_ != nullptr && !inputDone_.load(std::memory_order_relaxed))
      busy = fillInput(frames.data());
    if (output_ != nullptr) busy = drainOutput(frames.data()) || busy;
    // Stop only with every buffer queued before the request in the file.
    if (stopping && outRing_->size() == 0) return;
    if (!endLogged && input_ != nullptr && inputEnded()) {
      endLogged = true;
      printf("I (%s): input %s ended after %.3f s; no more audio comes in\n", TAG, inputPath_.c_str(),
             static_cast<double>(inputFrames_) / Codec::kSampleRate);
    }
    if (!busy) waitPostOrTimeout(&wake_, kIdleWaitUs);
  }
}

bool WavFileCodec::fillInput(float* frames) {
  size_t blocks = std::min(kRingBlocks - inRing_->size(), kChunkBlocks);
  if (blocks == 0) return false;
  const sf_count_t wanted = static_cast<sf_count_t>(blocks) * Codec::kFrames;
  sf_count_t got = sf_readf_float(input_, frames, wanted);
  if (got < 0) got = 0;
  for (sf_count_t first = 0; first < got; first += Codec::kFrames) {
    CodecBlock* block = inRing_->back();  // room was counted above; only this thread fills
    for (int f = 0; f < Codec::kFrames; ++f) {
      sf_count_t frame = first + f;
      for (int c = 0; c < Codec::kChannels; ++c) {
        // A mono file has no input 2: silence there.
        const bool recorded = frame < got && c < inputChannels_;
        block->samples[c][f] = recorded ? frames[frame * inputChannels_ + c] : 0.0f;
      }
    }
    inRing_->push();
  }
  if (got < wanted) inputDone_.store(true, std::memory_order_release);
  return true;
}

bool WavFileCodec::drainOutput(float* frames) {
  size_t blocks = 0;
  for (const CodecBlock* block; blocks < kChunkBlocks && (block = outRing_->front()) != nullptr;
       ++blocks) {
    float* out = frames + blocks * Codec::kFrames * Codec::kChannels;
    for (int f = 0; f < Codec::kFrames; ++f)
      for (int c = 0; c < Codec::kChannels; ++c) out[f * Codec::kChannels + c] = block->samples[c][f];
    outRing_->pop();
  }
  if (blocks == 0) return false;
  if (!outputFailed_.load(std::memory_order_relaxed)) {
    const sf_count_t count = static_cast<sf_count_t>(blocks) * Codec::kFrames;
    if (sf_writef_float(output_, frames, count) != count) {
      printf("ERROR (%s): writing %s failed: %s\n", TAG, outputPath_.c_str(), sf_strerror(output_));
      outputFailed_.store(true, std::memory_order_release);
    }
  }
  return true;
}
