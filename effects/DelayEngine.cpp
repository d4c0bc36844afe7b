/*
 * A stereo delay reading two lines from one interleaved ring, with LFO and tape-wobble modulation.
 * compile() turns the nodes into a whole Compiled set and publishes it through exchange_. This set
 * holds lengths, feedback matrix, input and output gains and tone coefficients. exec takes a new
 * set between buffers, only while no hand-over runs. A set that moves the reads or changes the
 * tone is handed over: the old set goes on reading, or filtering in the other Tone bank, and the
 * two results are crossfaded. Gains glide instead. Each buffer reads the taps, feeds them back
 * with the input through the filters into the ring, then mixes the taps into the output.
 */
#include "effects/DelayEngine.h"

#include <cmath>
#include <cstring>
#include <string>

#include "audio/AudioProcessor.h"
#include "dsp/QuadBiquad.h"
#include "dsp/SpectralTools.h"
#include "effects/ModulationsEngine.h"
#include "effects/Tempo.h"
#include "nodes/NodeEnum.h"
#include "nodes/NodeFloat.h"
#include "nodes/NodeItem.h"
#include "nodes/NodeOnOff.h"

namespace {

// Masking wraps frame indices correctly only while kFrames is a power of two.
constexpr uint32_t kFrameMask = DelayEngine::kFrames - 1;
// Two floats per frame, left then right.
constexpr uint32_t kFloats = 2 * DelayEngine::kFrames;
constexpr int kPoints = ModulationsEngine::kShapePoints;
constexpr float kPi = 3.14159265358979f;
constexpr float kPerMinute = 0.016666668f;
constexpr float kPointsPerHzSample = 0.0009375f;
// See ModulationsEngine: 16 samples move the phase by at most 4 of the 90 table entries.
constexpr float kMaxIncrement = 0.25f;
// Per-sample steps of the four wobble oscillators.
constexpr float kWobbleStep[4] = {3.6145833e-05f, 6.0520833e-05f, 0.0001003125f, 0.00014406249f};

constexpr int kTriangle = 0;
constexpr int kSine = 1;
constexpr int kSquare = 2;

// Any other shape reads the triangle table.
const float* shapeTable(int32_t shape) {
  switch (shape) {
    case kSine:
      return referenceShapeSin;
    case kSquare:
      return referenceShapeSquare;
    default:
      return referenceShapeTriang;
  }
}

// x = 0.5 gives (sqrt 10 - 1) / 9 ≈ 0.240.
float curve(float x) { return exponentialCurve(x, 10.0f); }

struct Factor {
  const char* name;
  float factor;
};

// The first factor whose name the enum holds; otherwise when none does.
float factorOf(NodeEnum* subdivision, const Factor* factors, size_t count, float otherwise) {
  for (size_t i = 0; i < count; ++i)
    if (subdivision->isValue(factors[i].name)) return factors[i].factor;
  return otherwise;
}

// Reads one line of the interleaved memory (channel 0 left, 1 right) at base - offset frames:
// the whole frames and the fraction are kept apart, so the fraction keeps its precision however
// far into the 131072 frames the position lies. `next` is the frame the block writes first and
// `fill` what the lines hold since they were last cleared: a read reaching further back is silence.
inline float readTap(const float* memory, int ch, int32_t base, float offset, int32_t next, const LineFill& fill) {
  // Truncation goes toward zero, so a negative offset steps down once more: -0.25 gives whole -1
  // and below 0.75.
  int32_t whole = static_cast<int32_t>(offset);
  if (static_cast<float>(whole) > offset) --whole;  // floor
  const float below = offset - static_cast<float>(whole);  // 0 <= below < 1
  int32_t n = base - whole;
  float frac = 0.0f;
  // A fractional position lies between frames n - 1 and n. With base 100 and offset 2.25, n = 97
  // and frac = 0.75, giving 0.25 of frame 97 plus 0.75 of frame 98, position 97.75.
  if (below > 0.0f) {
    n -= 1;
    frac = 1.0f - below;
  }
  if (!fill.holds(next - n)) return 0.0f;
  const uint32_t a = static_cast<uint32_t>(n) & kFrameMask;
  // b wraps as well, so the last frame interpolates with the first.
  const uint32_t b = (a + 1) & kFrameMask;
  return memory[2 * a + ch] * (1.0f - frac) + memory[2 * b + ch] * frac;
}

}  // namespace

DelayEngine::DelayEngine(Node* folder, Tempo* tempo)
    : AudioBlock("DelayEngine", folder, &DelayEngine::dsp, kBack), tempo_(tempo), memory_(dsp::alignedFloats(kFloats)) {
  modulationsEngine_initReferenceShapes();
  for (Tone& tone : tones_) {
    for (auto& section : tone.line) section = new QuadBiquad();
    for (auto& section : tone.analog) section = new QuadBiquad();
    std::memset(tone.set, 0, sizeof(tone.set));
  }
  lineDesign_ = new QuadBiquad();
  analogDesign_ = new QuadBiquad();
  std::memset(outgoingInL_, 0, sizeof(outgoingInL_));
  std::memset(outgoingInR_, 0, sizeof(outgoingInR_));
  std::memset(tapL_, 0, sizeof(tapL_));
  std::memset(tapR_, 0, sizeof(tapR_));
  std::memset(outgoingTapL_, 0, sizeof(outgoingTapL_));
  std::memset(outgoingTapR_, 0, sizeof(outgoingTapR_));
  std::memset(wobbleSum_, 0, sizeof(wobbleSum_));
  std::memset(wobbleDifference_, 0, sizeof(wobbleDifference_));
  std::memset(lfo_, 0, sizeof(lfo_));
  std::memset(inL_, 0, sizeof(inL_));
  std::memset(inR_, 0, sizeof(inR_));
  std::memset(outL_, 0, sizeof(outL_));
  std::memset(outR_, 0, sizeof(outR_));
  std::memset(dryCopy_, 0, sizeof(dryCopy_));
  // Compiled{} zeroes every field. The lines below set only what differs: straight input and pans,
  // full dry, no wet, 4096-frame lines with no feedback.
  compiled_ = Compiled{};
  compiled_.shape = kTriangle;
  compiled_.lengthL = 4096;
  compiled_.lengthR = 4096;
  compiled_.matrix[0] = compiled_.matrix[3] = 0.0f;
  compiled_.inputC = 1.0f;
  compiled_.inputS = 0.0f;
  compiled_.pan[0] = compiled_.pan[3] = 1.0f;
  compiled_.dry = 1.0f;
  compiled_.wet = 0.0f;
  // takeNewSet compares the first set taken against these defaults.
  active_ = compiled_;

  // One vector serves both time subdivision enums.
  static const std::vector<const char*> kTimeSubdivisions{"1/4", "Dotted 8th", "1/8", "1/16", "Triplet"};

  onOff_ = new NodeOnOff(folder, "Enable", "OFF");
  time_ = new NodeItem(folder, "dlytime", "Time", "partempo", "module");
  timeRaw_ = new NodeFloat(time_, "rawdata", "Time", 1, 2000, 300, "ms", 0.2f, false, 0);
  timeSubdivision_ = new NodeEnum(time_, "sbdv", "Time Subdivision", kTimeSubdivisions, "1/4");
  // Without a tempo source there is no lock node; lockTaken then reports unlocked.
  timeLock_ = tempo_ != nullptr ? tempo_->createLinkNode(time_) : nullptr;
  feedback_ = new NodeFloat(folder, "fdbk", "Feedback", 0, 100, 30, "%", 0.5f, false, 0);
  mix_ = new NodeFloat(folder, "mix", "Dry-Wet", 0, 100, 20, "%", 0.5f, false, 0);
  toneFolder_ = new NodeItem(folder, "tcfolder", "Tone and Character", "", "vfolder");
  analog_ = new NodeFloat(toneFolder_, "analog", "Analog BBD", 0, 100, 0, "%", 0.5f, false, 0);
  tape_ = new NodeFloat(toneFolder_, "tape", "Tape", 0, 100, 0, "%", 0.5f, false, 0);
  hiDamp_ = new NodeFloat(toneFolder_, "hi_damp", "Hi-Cut", 900, 20000, 18000, "Hz", 0.2f, true, 0);
  loDamp_ = new NodeFloat(toneFolder_, "lo_damp", "Lo-Cut", 20, 1200, 20, "Hz", 0.2f, false, 0);
  spread_ = new NodeFloat(toneFolder_, "spread", "Stereo Spread", 0, 100, 0, "%", 0.5f, false, 0);
  bounce_ = new NodeFloat(toneFolder_, "bounce", "Stereo Bouncing", -100, 100, 0, "%", 0.5f, false, 0);
  modFolder_ = new NodeItem(folder, "modfolder", "Modulation", "", "vfolder_tc");
  modFolder_->setStyleColor(65535);
  modOnOff_ = new NodeOnOff(modFolder_, "Enable", "OFF");
  rate_ = new NodeItem(modFolder_, "rate", "Rate", "partempo", "module");
  rateRaw_ = new NodeFloat(rate_, "rawdata", "Rate", 0.05f, 8.0f, 1.0f, "Hz", 0.15f, false);
  rateSubdivision_ = new NodeEnum(rate_, "sbdv", "Time Subdivision",
                                  {"4/4", "2/4", "1/4", "Dotted 8th", "1/8", "1/16", "Triplet"}, "1/4");
  rateLock_ = tempo_ != nullptr ? tempo_->createLinkNode(rate_) : nullptr;
  depth_ = new NodeFloat(modFolder_, "dpth", "Depth", 0, 100, 50, "%", 0.5f, false, 0);
  shape_ = new NodeEnum(modFolder_, "shape", "Shape", {"Triang", "Sin", "Square"}, "Triang");
  stereoPhase_ = new NodeFloat(modFolder_, "sphase", "Stereo Phase", 0, 180, 0, "deg", 0.5f, false, 0);
  dualFolder_ = new NodeItem(folder, "ddfolder", "Dual Delay", "", "vfolder_tc");
  dualFolder_->setStyleColor(65535);
  dualOnOff_ = new NodeOnOff(dualFolder_, "Enable", "OFF");
  rightTime_ = new NodeItem(dualFolder_, "rtime", "Time R", "partempo", "module");
  rightTimeRaw_ = new NodeFloat(rightTime_, "rawdata", "Time R", 1, 2000, 300, "ms", 0.2f, false, 0);
  rightTimeSubdivision_ = new NodeEnum(rightTime_, "sbdv", "Time Subdivision R", kTimeSubdivisions, "1/4");
  rightTimeLock_ = tempo_ != nullptr ? tempo_->createLinkNode(rightTime_) : nullptr;
  feedbackPolicy_ = new NodeEnum(dualFolder_, "fbpol", "Feedback", {"Independent", "Locked"}, "Independent");
  feedbackRight_ = new NodeFloat(dualFolder_, "fdbkr", "Feedback R", 0, 100, 30, "%", 0.5f, false, 0);
  mixBalance_ = new NodeFloat(dualFolder_, "mixb", "Mix Balance", -100, 100, 0, "%", 0.5f, false, 0);
  panLeft_ = new NodeFloat(dualFolder_, "panl", "Left Line Pan", -100, 100, -100, "%", 0.5f, false, 0);
  panRight_ = new NodeFloat(dualFolder_, "panr", "Right Line Pan", -100, 100, 100, "%", 0.5f, false, 0);

  for (NodeFloat* linkable : {feedback_, mix_, analog_, tape_, hiDamp_, loDamp_, spread_, bounce_, stereoPhase_,
                              mixBalance_, panLeft_, panRight_})
    linkable->setLinkable(true);
  onOff_->setOnChange(&AudioProcessor::debounce);
}

DelayEngine::~DelayEngine() {
  dsp::alignedDelete(memory_);
  for (Tone& tone : tones_) {
    for (QuadBiquad* section : tone.line) delete section;
    for (QuadBiquad* section : tone.analog) delete section;
  }
  delete lineDesign_;
  delete analogDesign_;
}

// Writes *bpm only when returning true, that is when the lock names a source the tempo reports as
// locked.
bool DelayEngine::lockTaken(NodeEnum* lock, float* bpm) const {
  if (tempo_ == nullptr || lock == nullptr) return false;
  const std::string text = lock->toString();
  if (!tempo_->isLocked(text.c_str())) return false;
  *bpm = tempo_->getTempo(text.c_str());
  return true;
}

float DelayEngine::time(NodeFloat* raw, NodeEnum* subdivision, NodeEnum* lock) const {
  float t = raw->getValue();
  float bpm = 0.0f;
  if (!lockTaken(lock, &bpm)) return t;
  // A beat in milliseconds, then the subdivision factor: 120 bpm gives 500 ms, 375 ms for a dotted
  // eighth. A tempo of 0 keeps the raw time but still scales it.
  if (bpm != 0.0f) t = 59999.996f / bpm;
  static constexpr Factor factors[] = {
      {"Dotted 8th", 0.75f}, {"1/4", 1.0f}, {"1/8", 0.5f}, {"Triplet", 0.333f}, {"1/16", 0.25f}};
  return t * factorOf(subdivision, factors, 5, 1.0f);
}

bool DelayEngine::compile() {
  // Starts from the last compiled set, so a shape matching no name keeps its previous value.
  Compiled c = compiled_;
  const bool on = !onOff_->isValue(NodeOnOff::OFF);
  c.enabled = on && extOnOff_.load(std::memory_order_relaxed) ? 1 : 0;

  float f = rateRaw_->getValue();
  float bpm = 0.0f;
  if (lockTaken(rateLock_, &bpm)) {
    static constexpr Factor factors[] = {{"4/4", 0.25f}, {"2/4", 0.5f}, {"Dotted 8th", 1.33333f}, {"1/4", 1.0f},
                                         {"1/8", 2.0f},  {"Triplet", 3.0f}, {"1/16", 4.0f}};
    // Beats per second times the factor: 120 bpm at 1/8 gives 4 Hz.
    f = bpm * kPerMinute * factorOf(rateSubdivision_, factors, 7, 1.0f);
  }
  float increment = f * kPointsPerHzSample;
  // 1 Hz gives 0.0009375 table points per sample. The cap is reached near 266.7 Hz, and a rate of
  // 0 or below stops the phase.
  c.increment = increment > 0.0f ? (increment < kMaxIncrement ? increment : kMaxIncrement) : 0.0f;

  if (shape_->isValue("Triang")) c.shape = kTriangle;
  else if (shape_->isValue("Sin")) c.shape = kSine;
  else if (shape_->isValue("Square")) c.shape = kSquare;

  if (modOnOff_->isValue(NodeOnOff::ON)) {
    const float amount = curve(depth_->getValue() * 0.01f);
    // Depth falls with the fourth root of 20 f. At 1 Hz and 100%, root ≈ 2.115 and depth ≈ 591
    // frames. At 0.05 Hz, the lowest raw rate, root is 1 and the full 1250 is reached.
    const float root = f > 0.0f ? std::sqrt(std::sqrt(20.0f * f)) : 0.0f;
    // A rate of 0 (a tempo source reading 0) would divide by 0: full depth, or none at depth 0.
    const float depth = root > 0.0f ? 1250.0f * amount / root : (amount > 0.0f ? 1250.0f : 0.0f);
    c.depth = depth < 1250.0f ? depth : 1250.0f;
  } else {
    c.depth = 0.0f;
  }

  // Stereo phase in table points, truncated: 180 degrees gives 22, added to the right channel's
  // index in readTaps.
  c.offset = static_cast<int32_t>(stereoPhase_->getValue() * 0.125f);

  const bool dual = dualOnOff_->isValue(NodeOnOff::ON);
  const float tL = time(timeRaw_, timeSubdivision_, timeLock_);
  const float tR = dual ? time(rightTimeRaw_, rightTimeSubdivision_, rightTimeLock_) : tL;

  const float T = tape_->getValue() * 0.48f;
  const float D = c.depth * 0.5f;
  const float S = spread_->getValue();
  // Frames at 48 per ms. Spread lengthens the left line and shortens the right, and both lose room
  // for the tape and modulation swings. 300 ms with nothing else gives 14400 frames.
  float lengthL = (tL + S * 0.099999994f) * 48.000004f - 2.0f * T - D;
  float lengthR = (tR - S * 0.099999994f) * 48.000004f - (D + 2.0f * T);
  const float shortest = 2.0f * T + D + 32.0f;
  // Too short for the swings, or NaN (which fails the comparison): the depth allowance is dropped
  // and 32 frames are kept past the tape swing.
  if (!(lengthL >= shortest)) lengthL = 2.0f * T + 32.0f;
  if (!(lengthR >= shortest)) lengthR = 2.0f * T + 32.0f;
  if (lengthL > kMaxLength) lengthL = kMaxLength;
  if (lengthR > kMaxLength) lengthR = kMaxLength;
  c.lengthL = static_cast<int32_t>(std::round(lengthL));
  c.lengthR = static_cast<int32_t>(std::round(lengthR));
  c.tape = T;

  const float fL = feedback_->getValue() * 0.01f;
  float fR = fL;
  const bool independent = feedbackPolicy_->isValue("Independent");
  if (dual) {
    if (independent) {
      fR = feedbackRight_->getValue() * 0.01f;
    } else if (feedbackPolicy_->isValue("Locked")) {
      // Locked: the right feedback is the left one raised to the length ratio, so both lines decay
      // equally per frame. fL = 0.5 with the right line twice as long gives 0.25.
      const float exponent =
          c.lengthL > 0 && c.lengthR > 0 ? static_cast<float>(c.lengthR) / static_cast<float>(c.lengthL) : 1.0f;
      fR = std::pow(fL, exponent);
    }
  }
  // Right feedback is shown only in Independent mode.
  feedbackRight_->setStyleVisible(independent);

  const float b = bounce_->getValue();
  // Bounce rotates the feedback. At 0 each line feeds itself; at 100% (a = pi/2) each feeds only
  // the other, the right-to-left path negated. Every path is scaled by 0.999.
  const float a = b * 0.01f * kPi * 0.5f;
  const float ca = std::cos(a), sa = std::sin(a);
  c.matrix[0] = ca * fL * 0.999f;
  c.matrix[1] = -(fR * 0.999f * sa);
  c.matrix[2] = sa * fL * 0.999f;
  c.matrix[3] = ca * fR * 0.999f;

  // Positive bounce splits the input between the lines: at 0, inputC is 1 and inputS 0. At 100, a2
  // = pi/3 and 0.366 + 0.134 makes both 0.5.
  if (b >= 0.0f) {
    const float a2 = b * 0.01f * kPi / 3.0f;
    const float c2 = std::cos(a2), s2 = std::sin(a2);
    c.inputC = c2 / (s2 + c2) + b * 0.0013397464f;
    c.inputS = (1.0f - c2) / (s2 + c2) + b * 0.0013397464f;
  } else {
    c.inputC = 1.0f;
    c.inputS = 0.0f;
  }

  const float m = mix_->getValue() * 0.01f;
  // m = 0.25 gives dry 1 and wet 0.5^1.33 ≈ 0.398; at 0.5 both are 1.
  if (m < 0.5f) {
    c.dry = 1.0f;
    c.wet = std::pow(2.0f * m, 1.33f);
  } else {
    c.wet = 1.0f;
    c.dry = std::pow(2.0f * (1.0f - m), 1.33f);
  }
  // With the block's own switch off, dry is full whatever the mix. The taps still ring out through
  // wet.
  if (!on) c.dry = 1.0f;

  if (dual) {
    // Pan -100 .. 100 becomes an angle of 0 .. pi/2: -100 sends a line only left, 0 gives 0.707 to
    // each side.
    const float aL = (panLeft_->getValue() + 100.0f) * 0.0025f * kPi;
    const float aR = (panRight_->getValue() + 100.0f) * 0.0025f * kPi;
    const float k = mixBalance_->getValue() * 0.01f;
    float gL, gR;
    // Negative balance lowers the right line, positive the left, along the base-10 curve: k = -0.5
    // gives gR ≈ 0.240.
    if (k < 0.0f) {
      gL = 1.0f;
      gR = curve(k + 1.0f);
    } else {
      gR = 1.0f;
      gL = curve(1.0f - k);
    }
    c.pan[0] = std::cos(aL) * gL;
    c.pan[1] = std::cos(aR) * gR;
    c.pan[2] = std::sin(aL) * gL;
    c.pan[3] = std::sin(aR) * gR;
  } else {
    // Single mode: each line goes straight to its own side.
    c.pan[0] = 1.0f;
    c.pan[1] = 0.0f;
    c.pan[2] = 0.0f;
    c.pan[3] = 1.0f;
  }

  // The designs run on scratch sections. Only their coefficients travel in the set, and the audio
  // side copies them into the Tone banks.
  lineDesign_->set_lohi_cut_1_order(loDamp_->getValue(), hiDamp_->getValue(), 1.0f);
  // 0% analog leaves the low-pass at 20000 Hz, 100% lowers it to 1250 Hz.
  const float fc = 20000.0f - std::pow(analog_->getValue() * 0.01f, 0.167f) * 18750.0f;
  analogDesign_->set_lpf_2_order(fc, 0.707f);
  std::memcpy(c.lineTone, lineDesign_->coefficients(), sizeof(c.lineTone));
  std::memcpy(c.analogTone, analogDesign_->coefficients(), sizeof(c.analogTone));

  // Kept on the compile side as the start of the next pass.
  compiled_ = c;
  exchange_.publish(c);
  return false;
}

bool DelayEngine::dsp(void* self, float (*buffer)[16]) { return exec(static_cast<DelayEngine*>(self), buffer); }

// Empties the lines' fill, settles both glides, ends any hand-over and silences both tone banks.
// The ring itself is not zeroed; the emptied fill makes its old frames read as silence.
void DelayEngine::clearState() {
  fill_.clear();
  outputGlide_.settle();
  matrixGlide_.settle();
  handOver_.end();
  for (Tone& tone : tones_) {
    for (QuadBiquad* section : tone.line) section->reset();
    for (QuadBiquad* section : tone.analog) section->reset();
  }
}

// Runs before each buffer. A set arriving during a hand-over stays in exchange_ until the
// hand-over ends, so at most two sets are heard at once.
void DelayEngine::takeNewSet() {
  if (handOver_.running()) return;
  Compiled c;
  if (!exchange_.take(c)) return;
  const Compiled before = active_;
  active_ = c;
  // reads covers everything that moves where the taps read; tone covers both filters. Gains are
  // not compared, since the glides carry them.
  const bool reads = c.shape != before.shape || c.lengthL != before.lengthL || c.lengthR != before.lengthR ||
                     c.tape != before.tape || c.offset != before.offset || c.depth != before.depth;
  const bool tone = std::memcmp(c.lineTone, before.lineTone, sizeof(c.lineTone)) != 0 ||
                    std::memcmp(c.analogTone, before.analogTone, sizeof(c.analogTone)) != 0;
  // Otherwise the set takes effect at once, the playing bank retuned in place.
  if (!handOver_.heard() || (!reads && !tone)) {
    setTone(tones_[tone_], c);
    return;
  }
  // readTaps goes on reading with the previous set while the hand-over runs.
  outgoing_ = before;
  handOver_.start();
  readsHandedOver_ = reads;
  toneHandedOver_ = tone;
  if (tone) {
    // The new coefficients go to the other bank, and the playing one keeps its set and state for
    // the crossfade.
    tone_ = 1 - tone_;
    Tone& to = tones_[tone_];
    // What a section holds only means the same under the same coefficients: under others it can
    // be many times the signal (a low-pass far below its new corner). The new sections start
    // from silence, their start-up covered by the hand-over.
    for (QuadBiquad* section : to.line) section->reset();
    for (QuadBiquad* section : to.analog) section->reset();
    setTone(to, c);
  }
}

void DelayEngine::setTone(Tone& tone, const Compiled& c) {
  float set[10];
  std::memcpy(set, c.lineTone, sizeof(c.lineTone));
  std::memcpy(set + 5, c.analogTone, sizeof(c.analogTone));
  // Retunes only when the bank does not already hold this set.
  if (std::memcmp(set, tone.set, sizeof(set)) == 0) return;
  for (QuadBiquad* section : tone.line) section->set_coeffs(set[0], set[1], set[2], set[3], set[4]);
  for (QuadBiquad* section : tone.analog) section->set_coeffs(set[5], set[6], set[7], set[8], set[9]);
  std::memcpy(tone.set, set, sizeof(set));
}

// Each channel goes through its lo/hi cut, then two analog low-pass sections in series.
void DelayEngine::filter(Tone& tone, float* inL, float* inR) {
  tone.line[0]->exec(inL, inL, 16);
  tone.analog[0]->exec(inL, inL, 16);
  tone.analog[1]->exec(inL, inL, 16);
  tone.line[1]->exec(inR, inR, 16);
  tone.analog[2]->exec(inR, inR, 16);
  tone.analog[3]->exec(inR, inR, 16);
}

void DelayEngine::readTaps(const Compiled& c, float* tapL, float* tapR) const {
  const float* table = shapeTable(c.shape);
  // writeIndex_ counts floats, two per frame, so halving gives the frame this buffer writes first.
  const int32_t frame0 = static_cast<int32_t>(writeIndex_ / 2);
  for (int k = 0; k < 16; ++k) {
    const float phase = lfo_[k];
    const int i = static_cast<int>(phase);
    const float f = phase - static_cast<float>(i);
    // The right channel reads offset points further along, wrapped back by kPoints, with the
    // left's fraction f.
    int iR = static_cast<int>(phase + static_cast<float>(c.offset));
    if (iR > kPoints) iR -= kPoints;
    const float vL = table[i] * (1.0f - f) + table[i + 1] * f;
    const float vR = table[iR] * (1.0f - f) + table[iR + 1] * f;
    const int32_t w = frame0 + k;
    // The read lies length frames plus the offset behind sample k's frame. The offset is the LFO
    // swing plus tape times the wobbles' sum on the left, their difference on the right.
    tapL[k] = readTap(memory_, 0, w - c.lengthL, vL * c.depth + c.tape * wobbleSum_[k], frame0, fill_);
    tapR[k] = readTap(memory_, 1, w - c.lengthR, c.tape * wobbleDifference_[k] + vR * c.depth, frame0, fill_);
  }
}

bool DelayEngine::exec(DelayEngine* d, float (*buffer)[16]) {
  d->takeNewSet();
  const Compiled& c = d->active_;
  // Switched on again, the repeats still ringing from before carry on under the new input: the
  // lines are never cleared for a switch, only when their output was not finite.
  std::memcpy(d->dryCopy_, buffer, sizeof(d->dryCopy_));
  // Disabled, the lines get no new input, but the taps still play and feed back; dryCopy_ was
  // saved first.
  if (c.enabled == 0) std::memset(buffer, 0, sizeof(d->dryCopy_));

  // Directions are set once per buffer. Within 16 steps of 0 a wobble turns up, within 16 steps of
  // 1 it turns down, so this buffer's 16 steps keep it between them.
  for (int j = 0; j < 4; ++j) {
    if (d->wobble_[j] < 16.0f * kWobbleStep[j]) d->wobbleDirection_[j] = 1.0f;
    if (d->wobble_[j] >= 1.0f - 16.0f * kWobbleStep[j]) d->wobbleDirection_[j] = -1.0f;
  }
  // Wrapped once per buffer, before its 16 steps, so lfo_ can run a little past kPoints within a
  // buffer.
  if (d->phase_ > kPoints) d->phase_ -= kPoints;
  for (int k = 0; k < 16; ++k) {
    float* o = d->wobble_;
    // Sum and difference are taken before the step, so sample k uses the wobbles at k.
    d->wobbleSum_[k] = o[0] + o[1] + o[2] + o[3];
    d->wobbleDifference_[k] = o[0] + o[2] - o[1] - o[3];
    for (int j = 0; j < 4; ++j) o[j] += d->wobbleDirection_[j] * kWobbleStep[j];
    d->phase_ += c.increment;
    d->lfo_[k] = d->phase_;
  }
  const bool handingOver = d->handOver_.running();
  // The weight of the new set at each sample of a hand-over.
  float weight[16];
  // Read before advance(), so this buffer uses the hand-over's current position.
  d->handOver_.weights(weight);
  d->readTaps(c, d->tapL_, d->tapR_);
  // Only a change of reads needs the outgoing taps; a tone-only hand-over reads once.
  if (handingOver && d->readsHandedOver_) {
    d->readTaps(d->outgoing_, d->outgoingTapL_, d->outgoingTapR_);
    for (int k = 0; k < 16; ++k) {
      const float t = weight[k];
      d->tapL_[k] = t * d->tapL_[k] + (1.0f - t) * d->outgoingTapL_[k];
      d->tapR_[k] = t * d->tapR_[k] + (1.0f - t) * d->outgoingTapR_[k];
    }
  }

  // Feedback gains glide to the new matrix instead of being handed over.
  d->matrixGlide_.aim(c.matrix);
  float m[4][16];
  d->matrixGlide_.next(m);
  const float v = AudioProcessor::getDebounceVolume();
  // AudioProcessor's debounce volume scales the input gains.
  const float cv = c.inputC * v, sv = c.inputS * v;
  for (int k = 0; k < 16; ++k) {
    const float x0 = buffer[0][k], x1 = buffer[1][k];
    float inL = m[0][k] * d->tapL_[k] + m[1][k] * d->tapR_[k];
    float inR = m[2][k] * d->tapL_[k] + m[3][k] * d->tapR_[k];
    inL += cv * x0;
    inL += sv * x1;
    inR += cv * x1;
    inR -= sv * x1;
    d->inL_[k] = inL;
    d->inR_[k] = inR;
  }
  // Both banks filter the same fed-back input, and the old bank's result fades out by 1 - t.
  if (handingOver && d->toneHandedOver_) {
    std::memcpy(d->outgoingInL_, d->inL_, sizeof(d->inL_));
    std::memcpy(d->outgoingInR_, d->inR_, sizeof(d->inR_));
    filter(d->tones_[1 - d->tone_], d->outgoingInL_, d->outgoingInR_);
    filter(d->tones_[d->tone_], d->inL_, d->inR_);
    for (int k = 0; k < 16; ++k) {
      const float t = weight[k];
      d->inL_[k] = t * d->inL_[k] + (1.0f - t) * d->outgoingInL_[k];
      d->inR_[k] = t * d->inR_[k] + (1.0f - t) * d->outgoingInR_[k];
    }
  } else {
    filter(d->tones_[d->tone_], d->inL_, d->inR_);
  }
  // Advanced after both crossfades, so taps and tone used the same weights.
  d->handOver_.advance();

  // writeIndex_ steps by 32 from 0 through 131072 frames' worth of floats, so a buffer's 16 frames
  // never straddle the ring's end.
  float* line = d->memory_ + d->writeIndex_;
  for (int k = 0; k < 16; ++k) {
    line[2 * k] = d->inL_[k];
    line[2 * k + 1] = d->inR_[k];
  }
  d->writeIndex_ = (d->writeIndex_ + 32) % kFloats;
  // Counted in frames, for readTap's fill check.
  d->fill_.wrote(16);

  // Dry, wet and the four pans glide together.
  const float aimed[6] = {c.dry, c.wet, c.pan[0], c.pan[1], c.pan[2], c.pan[3]};
  d->outputGlide_.aim(aimed);
  float g[6][16];
  d->outputGlide_.next(g);
  const float* dry = g[0];
  const float* wet = g[1];
  for (int k = 0; k < 16; ++k) {
    // The taps were read before this buffer's write, so the output holds no sample of this
    // buffer's line input.
    d->outL_[k] = g[2][k] * d->tapL_[k] + g[3][k] * d->tapR_[k];
    d->outR_[k] = g[4][k] * d->tapL_[k] + g[5][k] * d->tapR_[k];
  }
  for (int k = 0; k < 16; ++k) {
    buffer[0][k] = d->dryCopy_[0][k] * dry[k] + d->outL_[k] * wet[k];
    buffer[1][k] = d->dryCopy_[1][k] * dry[k] + d->outR_[k] * wet[k];
  }
  return false;
}
