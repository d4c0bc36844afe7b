#include "effects/IrLoader.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "audio/AudioProcessor.h"
#include "dsp/FrameOps.h"
#include "nodes/NodeFloat.h"
#include "nodes/NodeItem.h"
#include "nodes/NodeList.h"
#include "nodes/NodeOnOff.h"
#include "nodes/NodeParList.h"
#include "porting/LogText.h"

namespace {

constexpr const char* TAG = "IrLoader";
constexpr float kHalfPiOver200 = 0.0078539816f;  // pi / 400: -100 % is 0, +100 % is pi / 2
// Below this fade gain the audio is inaudible, so the filters may forget their history.
constexpr float kResetVolume = 0.01f;

void unitImpulse(float* taps) {
  std::memset(taps, 0, IrLoader::kTaps * sizeof(float));
  taps[0] = 1.0f;
}

// The largest sum of |taps|, the most a full-scale input can come out at: the float range less a
// headroom of 2^64 for what the block's own level (+20 dB) and the chain after it (equalizer, the
// repeats of delay and reverb, the output level) may add together. Real cabinets sum to tens.
constexpr double kLargestTapSum = std::numeric_limits<float>::max() / 18446744073709551616.0;

}  // namespace

IrLoader::IrLoader(Node* folder, Node* root, const char* listKey)
    : AudioBlock("IrLoader", folder, &IrLoader::exec, kBack),
      taps1_(dsp::alignedFloats(kTaps)),
      taps2_(dsp::alignedFloats(kTaps)),
      handOver1_(kTaps),
      handOver2_(kTaps),
      fir1_(kTaps),
      fir2_(kTaps),
      // The cuts are turned while the response rings through them.
      sectionA_(QuadBiquad::Change::kHandedOver),
      sectionB_(QuadBiquad::Change::kHandedOver) {
  list_ = new NodeList(root, listKey, "IR list", "wav_48000", kSlotBytes, kSlots);
  onOff_ = new NodeOnOff(folder, "Enable", NodeOnOff::OFF);
  ir_ = new NodeParList(folder, "ir", "IR (Mono - 1)", "", list_);
  loCut_ = new NodeFloat(folder, "lo_cut", "Lo Cut", 20, 1000, 20, "Hz", 0.2f, false, 0);
  hiCut_ = new NodeFloat(folder, "hi_cut", "Hi Cut", 2000, 20000, 20000, "Hz", 0.5f, true, 0);
  ir2Folder_ = new NodeItem(folder, "ir2", "Stereo IR", "", "vfolder");
  stereoOnOff_ = new NodeOnOff(ir2Folder_, "Enable", NodeOnOff::OFF);
  ir2_ = new NodeParList(ir2Folder_, "ir", "IR (Stereo - 2)", "", list_);
  loCut2_ = new NodeFloat(ir2Folder_, "lo_cut", "Lo Cut", 20, 1000, 20, "Hz", 0.2f, false, 0);
  hiCut2_ = new NodeFloat(ir2Folder_, "hi_cut", "Hi Cut", 2000, 20000, 20000, "Hz", 0.5f, true, 0);
  balance1_ = new NodeFloat(ir2Folder_, "balance1", "Level IR 1", -20, 20, 0, "dB", 0.5f, false, 1);
  balance2_ = new NodeFloat(ir2Folder_, "balance2", "Level IR 2", -20, 20, 0, "dB", 0.5f, false, 1);
  pan1_ = new NodeFloat(ir2Folder_, "pan1", "Pan IR 1", -100, 100, -100, "%", 0.5f, false, 0);
  pan2_ = new NodeFloat(ir2Folder_, "pan2", "Pan IR 2", -100, 100, 100, "%", 0.5f, false, 0);

  onOff_->setOnChange(&AudioProcessor::debounce);
  ir_->setOnChange(&AudioProcessor::debounce);
  stereoOnOff_->setOnChange(&AudioProcessor::debounce);
  ir2_->setOnChange(&AudioProcessor::debounce);
  unitImpulse(taps1_);
  unitImpulse(taps2_);
  // A transfer into the list is refused whole when its response could not play.
  list_->setDataCheck([](const uint8_t* data) {
    std::vector<float> taps(kTaps);
    std::memcpy(taps.data(), data, kSlotBytes);
    const char* why = responseFault(taps.data());
    return std::string(why != nullptr ? why : "");
  });
}

IrLoader::~IrLoader() {
  dsp::alignedDelete(taps1_);
  dsp::alignedDelete(taps2_);
}

const char* IrLoader::responseFault(const float* taps) {
  double sum = 0.0;
  for (int k = 0; k < kTaps; ++k) {
    if (!std::isfinite(taps[k])) return "an impulse response sample that is not a number";
    sum += std::fabs(static_cast<double>(taps[k]));
  }
  if (sum > kLargestTapSum) return "impulse response taps that could overflow a float on a full-scale input";
  return nullptr;
}

bool IrLoader::takeSelected(NodeParList* selector, float* taps, int* refused) {
  const int index = selector->getIndex();
  if (index < 0 || !list_->copyDataAt(index, reinterpret_cast<uint8_t*>(taps))) {
    *refused = -1;
    return false;
  }
  if (const char* why = responseFault(taps)) {
    if (*refused != index)
      printf("W (%s): impulse response \"%s\" refused, played without it: %s\n", TAG, logText(list_->nameAt(index)).c_str(),
             why);
    *refused = index;
    return false;
  }
  *refused = -1;
  // A subnormal tap slows every block down many times over, and is inaudible.
  for (int k = 0; k < kTaps; ++k)
    if (!std::isnormal(taps[k])) taps[k] = 0.0f;
  return true;
}

bool IrLoader::isEnabled() const { return onOff_->isValue(NodeOnOff::ON); }

void IrLoader::toggle() { onOff_->setValue(isEnabled() ? NodeOnOff::OFF : NodeOnOff::ON); }

bool IrLoader::compile() {
  const bool on = isEnabled();
  const bool enabled = on && extOnOff_.load(std::memory_order_relaxed);
  enabled_.store(enabled ? 1 : 0, std::memory_order_relaxed);

  const bool have1 = takeSelected(ir_, taps1_, &refused1_);
  const bool have2 = takeSelected(ir2_, taps2_, &refused2_);
  const bool stereoOn = stereoOnOff_->isValue(NodeOnOff::ON);
  const bool stereo = stereoOn && have2;
  if (enabled && have1) {
    if (!stereo) std::memcpy(taps2_, taps1_, kTaps * sizeof(float));
  } else {
    unitImpulse(taps1_);
    unitImpulse(taps2_);
  }
  // A set still waiting is offered again on the next pass (10 ms later).
  handOver1_.offer(taps1_);
  handOver2_.offer(taps2_);

  const float level2 = std::pow(10.0f, balance2_->getValue() * 0.05f);
  const float level1 = std::pow(10.0f, balance1_->getValue() * 0.05f);
  level2_.store(level2, std::memory_order_relaxed);
  level1_.store(level1, std::memory_order_relaxed);

  float a0 = 1.0f, a1 = 0.0f, b0 = 0.0f, b1 = 1.0f;
  if (!on || !have1) {
    sectionA_.set_lohi_cut_1_order(20, 20000, 1);
    sectionB_.set_lohi_cut_1_order(20, 20000, 1);
  } else if (stereo) {
    sectionA_.set_lohi_cut_1_order(loCut_->getValue(), hiCut_->getValue(), 1);
    sectionB_.set_lohi_cut_1_order(loCut2_->getValue(), hiCut2_->getValue(), 1);
    const float x1 = (pan1_->getValue() + 100.0f) * kHalfPiOver200;
    const float x2 = (pan2_->getValue() + 100.0f) * kHalfPiOver200;
    a0 = std::cos(x1) * level1;
    a1 = std::sin(x1) * level1;
    b0 = std::cos(x2) * level2;
    b1 = std::sin(x2) * level2;
  } else {
    sectionA_.set_lohi_cut_1_order(loCut_->getValue(), hiCut_->getValue(), 1);
    sectionB_.set_lohi_cut_1_order(loCut_->getValue(), hiCut_->getValue(), 1);
  }
  pan_[0].store(a0, std::memory_order_relaxed);
  pan_[1].store(a1, std::memory_order_relaxed);
  pan_[2].store(b0, std::memory_order_relaxed);
  pan_[3].store(b1, std::memory_order_relaxed);

  if (AudioProcessor::getDebounceVolume() < kResetVolume) {
    fir1_.resetStatus();
    fir2_.resetStatus();
  }
  return false;
}

void IrLoader::clearState() {
  fir1_.resetStatus();
  fir2_.resetStatus();
  sectionA_.reset();
  sectionB_.reset();
  panGlide_.settle();
}

bool IrLoader::exec(void* self, float (*buf)[16]) {
  auto* ir = static_cast<IrLoader*>(self);
  // New responses are taken even while off, so switching on never starts with a stale one.
  ir->handOver1_.apply(ir->fir1_);
  ir->handOver2_.apply(ir->fir2_);
  if (ir->enabled_.load(std::memory_order_relaxed) == 0) {
    ir->wasOn_ = false;
    return false;
  }
  const float pans[4] = {ir->pan_[0].load(std::memory_order_relaxed), ir->pan_[1].load(std::memory_order_relaxed),
                         ir->pan_[2].load(std::memory_order_relaxed), ir->pan_[3].load(std::memory_order_relaxed)};
  ir->panGlide_.aim(pans);
  // The filters last ran when the block was last on: switched on, it starts from silence, at the
  // levels and pans set now.
  if (!ir->wasOn_) ir->clearState();
  ir->wasOn_ = true;

  const float volume = AudioProcessor::getDebounceVolume();
  MK_vec_scale_SFRAME(buf[0], volume);
  MK_vec_scale_SFRAME(buf[1], volume);
  ir->fir2_.exec(buf[1], buf[1], 16);
  ir->fir1_.exec(buf[0], buf[0], 16);
  ir->sectionB_.exec(buf[1], buf[1], 16);
  ir->sectionA_.exec(buf[0], ir->work_, 16);

  float g[4][GainGlide<4>::kFrames];
  ir->panGlide_.next(g);
  for (int i = 0; i < 16; ++i) {
    const float w = ir->work_[i];
    const float r = buf[1][i];
    buf[0][i] = g[0][i] * w + g[2][i] * r;
    buf[1][i] = g[1][i] * w + g[3][i] * r;
  }
  return false;
}
