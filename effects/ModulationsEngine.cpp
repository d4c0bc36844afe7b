/*
 * Implements a chorus, flanger and phaser followed by a tremolo, on 16-sample stereo buffers.
 * compile reads the nodes on its own thread into a Compiled set and publishes it through
 * exchange_. exec, on the audio thread, takes a published set in takeNewSet, advances the shared
 * LFO, plays the set through one of two paths, writes the delay lines once, then applies the
 * tremolo. While a set that changes the sound takes over, the previous set plays on in the other
 * path and handOver_ mixes the two. The global shape tables are built once and read by every LFO.
 */
#include "effects/ModulationsEngine.h"

#include <cmath>
#include <cstring>
#include <string>

#include "audio/AudioProcessor.h"
#include "dsp/QuadBiquad.h"
#include "dsp/SpectralTools.h"
#include "effects/Tempo.h"
#include "nodes/NodeEnum.h"
#include "nodes/NodeFloat.h"
#include "nodes/NodeItem.h"
#include "nodes/NodeOnOff.h"

// Shared by every instance; null until modulationsEngine_initReferenceShapes has run, which each
// constructor calls before anything reads them.
float* referenceShapeSin = nullptr;
float* referenceShapeSquare = nullptr;
float* referenceShapeTriang = nullptr;
bool referenceShapeInitialized = false;

namespace {

// A triangle, sine and square cycle each fill this many points, twice over, so tables hold 90
// floats.
constexpr int kPoints = ModulationsEngine::kShapePoints;
// kLineSize is 2048, a power of two, so masking with it wraps a line index without a division.
constexpr uint32_t kLineMask = ModulationsEngine::kLineSize - 1;
constexpr float kAngleStep = 0.13955556f;  // 6.28 / 45
constexpr float kTriangleStep = 0.044444446f;  // 2 / 45
// Beats per second from BPM, and table points per sample from Hz (45 points at 48000 Hz).
constexpr float kPerMinute = 0.016666668f;
constexpr float kPointsPerHzSample = 0.0009375f;
// Equals 1/48000, so multiplying an angular frequency by it gives radians per sample in the phaser
// coefficient.
constexpr float kOneOverFs = 2.0833333e-05f;
constexpr double kTwoPi = 6.283185307179586;
// The fastest LFO the tables are laid out for: 16 samples of it move the phase by 4 points, which
// keeps every read (up to i + 31 after the once-per-block reduction) inside the 90 points. The
// node ranges stay far below it (32 Hz is 0.03).
constexpr float kMaxIncrement = 0.25f;

// Values stored in Compiled::shape; shapeTable turns them back into a table.
constexpr int kTriangle = 0;
constexpr int kSine = 1;
constexpr int kSquare = 2;

float curve(float x) { return exponentialCurve(x, 10.0f); }

// Any shape other than sine or square, including an unknown value, reads the triangle.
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

// Point i of a table and its neighbour, weighted by the fraction f.
inline float shapeAt(const float* table, int i, float f) { return f * table[i + 1] + (1.0f - f) * table[i]; }

// A line read between samples j and j + 1 (P >= 0).
inline float readLine(const float* line, float P) {
  // Example: P = 10.25 gives j = 10 and frac = 0.25, so the result is 0.25 * line[11] + 0.75 *
  // line[10]; masking j + 1 lets a read at 2047.5 blend in line[0].
  const int j = static_cast<int>(P);
  const float frac = P - static_cast<float>(j);
  return frac * line[static_cast<uint32_t>(j + 1) & kLineMask] +
         (1.0f - frac) * line[static_cast<uint32_t>(j) & kLineMask];
}

// Adds one line length to a position behind the start of the line; this lands inside the line only
// while the position is less than 2048 samples behind.
inline float wrapPosition(float P) { return P < 0.0f ? P + static_cast<float>(ModulationsEngine::kLineSize) : P; }

// The right channel's table index: the left phase moved on by the offset, one cycle back when it
// passed the end of the first cycle.
inline int rightIndex(float phase, float offset) {
  // Example: phase 40.3 and offset 23 give 63, which is past 45, so the index becomes 18; an index
  // of exactly 45 stays 45 and reads the copied second cycle.
  int i = static_cast<int>(phase + offset);
  if (i > kPoints) i -= kPoints;
  return i;
}

// Whole table points, halves away from zero (8 degrees per point).
float phaseOffset(NodeFloat* degrees) {
  // Example: 180 degrees gives 22.5, rounded to 23 points; a missing node (mono instance) gives no
  // offset.
  return degrees != nullptr ? std::round(degrees->getValue() * 0.125f) : 0.0f;
}

// A negative, zero or NaN increment fails the test and stops the LFO at 0 rather than running it
// backwards.
float clampIncrement(float increment) {
  if (!(increment > 0.0f)) return 0.0f;
  return increment < kMaxIncrement ? increment : kMaxIncrement;
}

}  // namespace

void modulationsEngine_initReferenceShapes() {
  // Guards against a second build; the three tables are assigned only after both loops have filled
  // them.
  if (referenceShapeInitialized) return;
  float* sine = dsp::alignedFloats(2 * kPoints);
  float* square = dsp::alignedFloats(2 * kPoints);
  float* triangle = dsp::alignedFloats(2 * kPoints);
  float value = 0.5f;
  float step = kTriangleStep;
  // The triangle starts at 0.5 and climbs in steps of 2/45; a step is reversed whenever the next
  // value would pass 1 or fall below 0, so it stays within 0..1.
  for (int i = 0; i < kPoints; ++i) {
    const float s = std::sin(static_cast<float>(i) * kAngleStep);
    sine[i] = (s + 1.0f) * 0.5f;
    // The fourth root of |sin| pushes values toward 0 and 1, giving a rounded square; at s = 0 the
    // product is 0, so the point is 0.5.
    square[i] = (signf(s) * std::sqrt(std::sqrt(std::fabs(s))) + 1.0f) * 0.5f;
    triangle[i] = value;
    if (value + step > 1.0f) step = -kTriangleStep;
    if (value + step < 0.0f) step = kTriangleStep;
    value += step;
  }
  // Copies cycle one into points 45..89 so reads at i + 1, i + 15 and i + 30 never need wrapping.
  for (int i = 0; i < kPoints; ++i) {
    sine[i + kPoints] = sine[i];
    square[i + kPoints] = square[i];
    triangle[i + kPoints] = triangle[i];
  }
  referenceShapeSin = sine;
  referenceShapeSquare = square;
  referenceShapeTriang = triangle;
  referenceShapeInitialized = true;
}

void phaserAllpass_init(PhaserAllpass* stage) {
  stage->x1 = 0.0f;
  stage->y1 = 0.0f;
}

float signf(float x) { return x > 0.0f ? 1.0f : -1.0f; }

float ModulationsEngine::phaserStageExec(PhaserAllpass* stage, float a, float x) {
  const float y = a * (x + stage->y1) - stage->x1;
  stage->x1 = x;
  stage->y1 = y;
  return y;
}

// Without a stereo flag the block is the stereo one at the back of the ring.
ModulationsEngine::ModulationsEngine(Node* folder, Tempo* tempo) : ModulationsEngine(folder, tempo, true) {}

ModulationsEngine::ModulationsEngine(Node* folder, Tempo* tempo, bool stereo)
    : AudioBlock("ModulationsEngine", folder, &ModulationsEngine::dsp, stereo ? kBack : kFront),
      tempo_(tempo),
      stereo_(stereo),
      lineL_(dsp::alignedFloats(kLineSize)),
      lineR_(dsp::alignedFloats(kLineSize)) {
  // The tables must exist before any block runs, and the build is skipped when another instance
  // already made them.
  modulationsEngine_initReferenceShapes();
  toneDesign_ = new QuadBiquad();
  for (Path& path : paths_) {
    // Every path gets its own tone sections; toneSet is zeroed, so setTone applies the first set's
    // coefficients unless they are all zero.
    for (QuadBiquad*& tone : path.tone) tone = new QuadBiquad();
    std::memset(path.toneSet, 0, sizeof(path.toneSet));
  }
  // Must follow the allocation above: silence resets every path's tone sections.
  silence();
  std::memset(lfo_, 0, sizeof(lfo_));
  std::memset(wet_, 0, sizeof(wet_));
  std::memset(dryCopy_, 0, sizeof(dryCopy_));
  std::memset(played_, 0, sizeof(played_));
  std::memset(lineFeedback_, 0, sizeof(lineFeedback_));
  // Compiled{} leaves on at 0, so until compile publishes, exec passes the input at dry 1 and wet
  // 0.
  compiled_ = Compiled{};
  compiled_.shape = kTriangle;
  compiled_.base[0] = 783.0f;
  compiled_.base[1] = 1781.0f;
  compiled_.base[2] = 2033.0f;
  compiled_.lower = 1655.0f;
  compiled_.upper = 1655.0f;
  compiled_.dry = 1.0f;
  compiled_.wet = 0.0f;
  // Both copies start equal to the defaults, so the first comparison in takeNewSet has a defined
  // "before".
  active_ = compiled_;
  outgoing_ = compiled_;

  onOff_ = new NodeOnOff(folder, "Enable", "OFF");
  onOff_->setOnChange(&AudioProcessor::debounce);
  mode_ = new NodeEnum(folder, "mode", "Mode", {"Chorus", "Flanger", "Phaser"}, "Chorus");
  rate_ = new NodeItem(folder, "rate", "Rate", "partempo", "module");
  rateRaw_ = new NodeFloat(rate_, "rawdata", "Rate", 0.05f, 8.0f, 1.0f, "Hz", 0.15f, false);
  rateSubdivision_ = new NodeEnum(rate_, "sbdv", "Time Subdivision",
                                  {"4/4", "2/4", "1/4", "Dotted 8th", "1/8", "1/16", "Triplet"}, "1/4");
  // Without a tempo there is no lock node, and rate() then returns the raw Hz value.
  rateLock_ = tempo_ != nullptr ? tempo_->createLinkNode(rate_) : nullptr;
  depth_ = new NodeFloat(folder, "dpth", "Depth", 0, 100, 50, "%", 0.5f, false, 0);
  mix_ = new NodeFloat(folder, "mix", "Dry-Wet", 0, 100, 50, "%", 0.5f, false, 0);
  toneFolder_ = new NodeItem(folder, "tcfolder", "Tone and Character", "", "vfolder");
  emphasis_ = new NodeFloat(toneFolder_, "emp", "Emphasis", 0, 100, 50, "%", 0.5f, false, 0);
  shape_ = new NodeEnum(toneFolder_, "shape", "Shape", {"Triang", "Sin", "Square"}, "Triang");
  hiCut_ = new NodeFloat(toneFolder_, "hicut", "Hi-Cut", 900, 20000, 18000, "Hz", 0.2f, true, 0);
  loCut_ = new NodeFloat(toneFolder_, "locut", "Lo-Cut", 20, 1200, 20, "Hz", 0.2f, false, 0);
  // Only the stereo instance has this node; compile reads it through phaseOffset, which accepts
  // null.
  if (stereo_) stereoPhase_ = new NodeFloat(toneFolder_, "sphase", "Stereo Phase", 0, 180, 0, "deg", 0.5f, false, 0);
  tremoloFolder_ = new NodeItem(folder, "trfolder", "Tremolo", "", "vfolder");
  tremoloFolder_->setStyleColor(0xFFFF00);
  tremoloOnOff_ = new NodeOnOff(tremoloFolder_, "Enable", "OFF");
  tremoloOnOff_->setOnChange(&AudioProcessor::debounce);
  tremoloRate_ = new NodeItem(tremoloFolder_, "rate", "Rate", "partempo", "module");
  tremoloRateRaw_ = new NodeFloat(tremoloRate_, "rawdata", "Rate", 0.7f, 15.0f, 4.0f, "Hz", 0.2f, false);
  tremoloLock_ = tempo_ != nullptr ? tempo_->createLinkNode(tremoloRate_) : nullptr;
  tremoloSubdivision_ = new NodeEnum(tremoloRate_, "sbdv", "Time Subdivision",
                                     {"4/4", "2/4", "1/4", "Dotted 8th", "1/8", "1/16", "1/32", "Triplet"}, "1/4");
  tremoloDepth_ = new NodeFloat(tremoloFolder_, "dpt", "Depth", 0, 100, 25, "%", 0.5f, false, 0);
  tremoloWave_ = new NodeFloat(tremoloFolder_, "wave", "Waveform", 0, 100, 0, "%", 0.5f, false, 0);
  if (stereo_)
    tremoloStereoPhase_ = new NodeFloat(tremoloFolder_, "sphase", "Stereo Phase", 0, 180, 0, "deg", 0.5f, false, 0);

  for (Node* linkable : {static_cast<Node*>(mix_), static_cast<Node*>(depth_), static_cast<Node*>(emphasis_),
                         static_cast<Node*>(hiCut_), static_cast<Node*>(loCut_), static_cast<Node*>(tremoloDepth_),
                         static_cast<Node*>(tremoloWave_)})
    linkable->setLinkable(true);

  // Publishes a first set built from the nodes' defaults.
  compile();
}

ModulationsEngine::~ModulationsEngine() {
  dsp::alignedDelete(lineL_);
  dsp::alignedDelete(lineR_);
  for (Path& path : paths_)
    for (QuadBiquad* tone : path.tone) delete tone;
  delete toneDesign_;
}

float ModulationsEngine::rate(NodeFloat* raw, NodeEnum* subdivision, NodeEnum* lock, bool tremolo) const {
  float r = raw->getValue();
  if (tempo_ == nullptr || lock == nullptr) return r;
  const std::string text = lock->toString();
  if (!tempo_->isLocked(text.c_str())) return r;
  r = tempo_->getTempo(text.c_str()) * kPerMinute;
  struct Factor {
    const char* name;
    float factor;
  };
  static constexpr Factor factors[] = {{"4/4", 0.25f}, {"2/4", 0.5f}, {"Dotted 8th", 1.33333f}, {"1/4", 1.0f},
                                       {"1/8", 2.0f},  {"Triplet", 3.0f}, {"1/16", 4.0f}, {"1/32", 8.0f}};
  for (const Factor& f : factors) {
    // "1/32" is taken only for the tremolo; the first matching entry returns.
    if (!tremolo && std::strcmp(f.name, "1/32") == 0) continue;
    if (subdivision->isValue(f.name)) return r * f.factor;
  }
  return r;
}

bool ModulationsEngine::compile() {
  // Starts from the last set, so fields a mode does not set (the phaser's lower and upper in
  // chorus mode, depth in phaser mode) keep their previous values.
  Compiled c = compiled_;
  const bool chorus = mode_->isValue("Chorus");
  const bool flanger = mode_->isValue("Flanger");
  const bool phaser = mode_->isValue("Phaser");
  c.phaser = phaser ? 1 : 0;

  toneDesign_->set_lohi_cut_1_order(loCut_->getValue(), hiCut_->getValue(), 1.0f);
  // The coefficients travel with the set; only the audio thread gives them to its tone sections,
  // in setTone.
  std::memcpy(c.tone, toneDesign_->coefficients(), sizeof(c.tone));

  const float r = rate(rateRaw_, rateSubdivision_, rateLock_, false);
  // Example: 1 Hz gives 0.0009375 points per sample, 0.015 points per 16-sample buffer.
  c.increment = clampIncrement(r * kPointsPerHzSample);
  c.tremoloIncrement = clampIncrement(rate(tremoloRateRaw_, tremoloSubdivision_, tremoloLock_, true) *
                                      kPointsPerHzSample);

  if (shape_->isValue("Triang")) c.shape = kTriangle;
  else if (shape_->isValue("Sin")) c.shape = kSine;
  else if (shape_->isValue("Square")) c.shape = kSquare;

  if (chorus || flanger) {
    const float amount = curve(depth_->getValue() * 0.01f);
    // Depth falls with the fourth root of the rate. Example: at 1 Hz the root is about 2.115, so
    // depth is about 591 * amount samples; below 0.05 Hz the root is under 1 and the clamp at 1250
    // can take effect.
    const float root = std::sqrt(std::sqrt(20.0f * r));
    // A rate of 0 (a tempo source reading 0) would divide by 0: full depth, or none at depth 0.
    float depth = root > 0.0f ? 1250.0f * amount / root : (amount > 0.0f ? 1250.0f : 0.0f);
    c.depth = depth < 1250.0f ? depth : 1250.0f;
  } else if (phaser) {
    // Example: depth 0 gives e = 1 and lower = upper = 1655 * 2 pi, about 10399; depth 100 gives e
    // = 11, so lower is about 945 and upper takes the cap, which equals the formula's value at the
    // threshold, keeping upper continuous.
    const float e = std::exp(depth_->getValue() * 0.023978952f);
    c.upper = e > 6.9607253f ? 72382.3f : static_cast<float>(static_cast<double>(e) * 1655.0 * kTwoPi);
    c.lower = static_cast<float>(static_cast<double>(1655.0f / e) * kTwoPi);
  }

  if (chorus) {
    c.base[0] = 783.0f;
    c.base[1] = 1781.0f - c.depth;
    c.base[2] = 2033.0f - c.depth;
  } else if (flanger) {
    c.base[1] = 1781.0f - c.depth;
    c.base[2] = 2033.0f - c.depth;
  } else if (phaser) {
    c.base[0] = 783.0f;
    c.base[1] = 1781.0f;
    c.base[2] = 2033.0f;
  }

  c.offset = stereo_ ? phaseOffset(stereoPhase_) : 0.0f;

  const float emphasis = emphasis_->getValue() * 0.01f;
  if (chorus) {
    c.feedback = 0.0f;
    c.gain[0] = 1.0f;
    c.gain[1] = curve(emphasis);
    c.gain[2] = curve(emphasis);
  } else if (flanger) {
    c.base[0] = 40.0f;
    c.gain[0] = 1.0f;
    c.gain[1] = 0.0f;
    c.gain[2] = 0.0f;
    c.feedback = curve(emphasis) * 0.9f;
  } else if (phaser) {
    c.feedback = exponentialCurve(emphasis, 2.33f) * 0.9f;
  }

  const float m = mix_->getValue() * 0.01f;
  float wet, dry;
  // Each side of the knob's middle holds one level at 1 and curves the other: at 50% both start at
  // 1 before normalising.
  if (m < 0.5f) {
    wet = curve(2.0f * m);
    dry = 1.0f;
  } else {
    wet = 1.0f;
    dry = curve(2.0f * (1.0f - m));
  }
  c.on = onOff_->isValue(NodeOnOff::OFF) ? 0 : 1;
  // Off, the block passes its input unchanged whatever the mix.
  if (c.on == 0) {
    wet = 0.0f;
    dry = 1.0f;
  } else {
    float n;
    // The chorus adds the power of its three voices; the other modes scale wet by sqrt(1 -
    // feedback squared) first. Example: dry = wet = 1 with no feedback gives n = 0.707 and both
    // levels 0.707.
    if (chorus) {
      n = 1.0f / std::sqrt(wet * wet * (c.gain[0] * c.gain[0] + c.gain[1] * c.gain[1] + c.gain[2] * c.gain[2]) +
                           dry * dry);
    } else {
      wet = wet * std::sqrt(1.0f - c.feedback * c.feedback);
      n = 1.0f / std::sqrt(wet * wet + dry * dry);
    }
    dry *= n;
    wet *= n;
  }
  c.dry = dry;
  c.wet = wet;

  // The tremolo sounds only when both the block's and the tremolo's Enable are on.
  const bool tremoloOn = !onOff_->isValue(NodeOnOff::OFF) && !tremoloOnOff_->isValue(NodeOnOff::OFF);
  c.tremoloDepth = tremoloOn ? tremoloDepth_->getValue() * 0.01f : 0.0f;
  c.tremoloOffset = stereo_ ? phaseOffset(tremoloStereoPhase_) : 0.0f;
  c.tremoloWave = tremoloWave_->getValue() * 0.01f;

  // compiled_ becomes the starting point of the next compile; exec sees the set only once it takes
  // it from exchange_.
  compiled_ = c;
  exchange_.publish(c);
  return false;
}

bool ModulationsEngine::dsp(void* self, float (*buffer)[16]) {
  return exec(static_cast<ModulationsEngine*>(self), buffer);
}

void ModulationsEngine::silence() {
  std::memset(lineL_, 0, kLineSize * sizeof(float));
  std::memset(lineR_, 0, kLineSize * sizeof(float));
  for (Path& path : paths_) {
    for (int ch = 0; ch < 2; ++ch) {
      path.tone[ch]->reset();
      for (PhaserAllpass& stage : path.stages[ch]) phaserAllpass_init(&stage);
      path.feedbackState[ch] = 0.0f;
    }
  }
}

void ModulationsEngine::clearState() {
  silence();
  // Ending the hand-over stops exec from playing or mixing the outgoing path, whose state silence
  // has just cleared.
  handOver_.end();
}

void ModulationsEngine::setTone(Path& path, const Compiled& c) {
  // Bitwise comparison: equal coefficients leave running sections untouched, so a set with
  // unchanged cuts makes no jump in them.
  if (std::memcmp(path.toneSet, c.tone, sizeof(path.toneSet)) == 0) return;
  for (QuadBiquad* tone : path.tone) tone->set_coeffs(c.tone[0], c.tone[1], c.tone[2], c.tone[3], c.tone[4]);
  std::memcpy(path.toneSet, c.tone, sizeof(path.toneSet));
}

void ModulationsEngine::takeNewSet() {
  // A set arriving during a hand-over stays in exchange_ until the hand-over ends.
  if (handOver_.running()) return;
  Compiled next;
  if (!exchange_.take(next)) return;
  const Compiled before = active_;
  active_ = next;
  // Nothing heard yet, or off in both sets (the block passes its input exactly, and keeps doing
  // so), or nothing changed: the set is taken as it is.
  if (!handOver_.heard() || (before.on == 0 && active_.on == 0) || std::memcmp(&before, &active_, sizeof before) == 0) {
    setTone(paths_[current_], active_);
    return;
  }
  // The new set goes on from where the old one's filters and stages are, in the other path.
  Path& from = paths_[current_];
  // Swapping the index leaves the old path intact for outgoing_, which keeps playing in it.
  current_ = 1 - current_;
  Path& to = paths_[current_];
  // A tone section's state only means the same under the same coefficients: under new cuts the
  // new path's sections start from silence instead, their start-up covered by the hand-over.
  const bool sameTone = std::memcmp(from.toneSet, active_.tone, sizeof(from.toneSet)) == 0;
  for (int ch = 0; ch < 2; ++ch) {
    if (sameTone)
      to.tone[ch]->copyState(*from.tone[ch]);
    else
      to.tone[ch]->reset();
    // The phaser stages and their feedback carry over so the new set continues from the old one's
    // state instead of silence.
    std::memcpy(to.stages[ch], from.stages[ch], sizeof to.stages[ch]);
    to.feedbackState[ch] = from.feedbackState[ch];
  }
  setTone(to, active_);
  outgoing_ = before;
  handOver_.start();
}

bool ModulationsEngine::exec(ModulationsEngine* engine, float (*buffer)[16]) {
  engine->takeNewSet();
  // Switched on, the voices would read up to 42 ms of what the lines took while the block was off:
  // the sound before the change, at its level then. The block starts from silence instead. What
  // the cleared state feeds is the wet path, which was silent (wet gain 0) in every buffer the
  // block was off, so the clearing itself makes no step.
  if (engine->active_.on != 0 && !engine->wasOn_) engine->silence();
  // wasOn_ tracks the previous buffer, so the clearing above happens only on the buffer where
  // Enable turns on.
  engine->wasOn_ = engine->active_.on != 0;
  // play and writeLines read this copy, because buffer is overwritten with the output below.
  std::memcpy(engine->dryCopy_, buffer, sizeof(engine->dryCopy_));
  // Once per buffer and before both plays: the active and outgoing sets read the same lfo_ phases.
  engine->advanceLfo();
  engine->play(engine->active_, engine->paths_[engine->current_], engine->played_[0], engine->lineFeedback_[0]);
  if (engine->handOver_.running()) {
    engine->play(engine->outgoing_, engine->paths_[1 - engine->current_], engine->played_[1],
                 engine->lineFeedback_[1]);
    for (int ch = 0; ch < 2; ++ch) {
      engine->handOver_.mix(engine->played_[0][ch], engine->played_[1][ch]);
      engine->handOver_.mix(engine->lineFeedback_[0][ch], engine->lineFeedback_[1][ch]);
    }
  }
  // The lines are written once per buffer, with the feedback already mixed between the two sets
  // during a hand-over.
  engine->writeLines(engine->lineFeedback_[0]);
  // The tremolo then works in place on the mixed output.
  std::memcpy(buffer, engine->played_[0], sizeof(engine->played_[0]));
  engine->levelBasedModulationsExec(buffer);
  engine->handOver_.advance();
  return false;
}

void ModulationsEngine::advanceLfo() {
  // The phase is reduced once per buffer, before the 16 increments; lfo_ holds the phase after
  // each sample's step.
  if (phase_ > kPoints) phase_ -= kPoints;
  for (int k = 0; k < 16; ++k) {
    phase_ += active_.increment;
    lfo_[k] = phase_;
  }
}

// Example: dry sample 0.5, wet 0.2, dry gain 0.7 and wet gain 0.7 give 0.49.
void ModulationsEngine::play(const Compiled& c, Path& path, float (*out)[16], float (*lineFeedback)[16]) {
  if (c.phaser != 0)
    phaseBasedWet(c, path, wet_);
  else
    timeBasedWet(c, path, wet_);
  // The phaser feeds back through its own stages; the lines take only the input from it, so that
  // a switch to the chorus or the flanger hears the last moments, not whatever was playing when
  // they were last in use.
  const float feedback = c.phaser != 0 ? 0.0f : c.feedback;
  for (int ch = 0; ch < 2; ++ch) {
    for (int k = 0; k < 16; ++k) {
      lineFeedback[ch][k] = feedback * wet_[ch][k];
      out[ch][k] = dryCopy_[ch][k] * c.dry + wet_[ch][k] * c.wet;
    }
  }
}

// Three voices per channel read the same shape a third of a cycle apart (0, 15 and 30 points),
// each swept by its own fraction of depth; the right channel's fractions differ slightly from the
// left's.
void ModulationsEngine::timeBasedWet(const Compiled& c, Path& path, float (*wet)[16]) {
  const float* table = shapeTable(c.shape);
  const float depth2L = c.depth * 0.92f, depth3L = c.depth * 0.81f;
  const float depth2R = c.depth * 0.89f, depth3R = c.depth * 0.83f;
  for (int k = 0; k < 16; ++k) {
    // The read position is counted from where this buffer's samples will be written, which happens
    // only after play.
    const float n = static_cast<float>(writeIndex_ + static_cast<uint32_t>(k));
    const float phase = lfo_[k];
    const int i = static_cast<int>(phase);
    const float f = phase - static_cast<float>(i);
    const int iR = rightIndex(phase, c.offset);
    const float P1 = wrapPosition(n - c.base[0] - shapeAt(table, i, f) * c.depth);
    const float P2 = wrapPosition(n - c.base[1] - shapeAt(table, i + 15, f) * depth2L);
    const float P3 = wrapPosition(n - c.base[2] - shapeAt(table, i + 30, f) * depth3L);
    const float Q1 = wrapPosition(n - c.base[0] - shapeAt(table, iR, f) * c.depth);
    const float Q2 = wrapPosition(n - c.base[1] - shapeAt(table, iR + 15, f) * depth2R);
    const float Q3 = wrapPosition(n - c.base[2] - shapeAt(table, iR + 30, f) * depth3R);
    wet[0][k] = c.gain[0] * readLine(lineL_, P1) + c.gain[1] * readLine(lineL_, P2) + c.gain[2] * readLine(lineL_, P3);
    wet[1][k] = c.gain[0] * readLine(lineR_, Q1) + c.gain[1] * readLine(lineR_, Q2) + c.gain[2] * readLine(lineR_, Q3);
  }
  path.tone[0]->exec(wet[0], wet[0], 16);
  path.tone[1]->exec(wet[1], wet[1], 16);
}

// Each sample sets a first-order all-pass coefficient a = 1 - w / 48000, where w runs from lower
// at shape 0 to upper at shape 1 along the square of the shape. Example: at depth 0, a is about 1
// - 10399 / 48000, roughly 0.783.
void ModulationsEngine::phaseBasedWet(const Compiled& c, Path& path, float (*wet)[16]) {
  const float* table = shapeTable(c.shape);
  const float span = c.upper - c.lower;
  for (int k = 0; k < 16; ++k) {
    const float phase = lfo_[k];
    const int i = static_cast<int>(phase);
    const float f = phase - static_cast<float>(i);
    const int iR = rightIndex(phase, c.offset);
    const float sL = shapeAt(table, i, f);
    const float sR = shapeAt(table, iR, f);
    const float aL = 1.0f - (c.lower + sL * sL * span) * kOneOverFs;
    const float aR = 1.0f - (c.lower + sR * sR * span) * kOneOverFs;
    // The last output of the four stages returns into the next input, scaled by the set's
    // feedback.
    float xL = dryCopy_[0][k] + path.feedbackState[0] * c.feedback;
    float xR = dryCopy_[1][k] + path.feedbackState[1] * c.feedback;
    for (int s = 0; s < 4; ++s) {
      xL = phaserStageExec(&path.stages[0][s], aL, xL);
      xR = phaserStageExec(&path.stages[1][s], aR, xR);
    }
    path.feedbackState[0] = xL;
    path.feedbackState[1] = xR;
    wet[0][k] = xL;
    wet[1][k] = xR;
  }
  path.tone[0]->exec(wet[0], wet[0], 16);
  path.tone[1]->exec(wet[1], wet[1], 16);
}

// Each line sample holds the fed-back wet signal plus the dry input scaled by the debounce volume.
void ModulationsEngine::writeLines(const float (*lineFeedback)[16]) {
  const float v = AudioProcessor::getDebounceVolume();
  for (int k = 0; k < 16; ++k) {
    lineL_[writeIndex_ + k] = lineFeedback[0][k] + v * dryCopy_[0][k];
    lineR_[writeIndex_ + k] = lineFeedback[1][k] + v * dryCopy_[1][k];
  }
  // writeIndex_ moves in steps of 16 and 2048 is a multiple of 16, so the 16 writes above never
  // run past the end of a line.
  writeIndex_ = (writeIndex_ + 16) & kLineMask;
}

void ModulationsEngine::levelBasedModulationsExec(float (*buffer)[16]) {
  // The tremolo's gains of a set at one LFO phase, left and right.
  auto gains = [](const Compiled& c, float phase, float& left, float& right) {
    const float w = c.tremoloWave;
    const int i = static_cast<int>(phase);
    const float f = phase - static_cast<float>(i);
    const int iR = rightIndex(phase, c.tremoloOffset);
    const float vL = w * shapeAt(referenceShapeSquare, i, f) + (1.0f - w) * shapeAt(referenceShapeSin, i, f);
    const float vR = w * shapeAt(referenceShapeSquare, iR, f) + (1.0f - w) * shapeAt(referenceShapeSin, iR, f);
    left = 1.0f - c.tremoloDepth * vL;
    right = 1.0f - c.tremoloDepth * vR;
  };
  const bool handingOver = handOver_.running();
  float weight[16];
  handOver_.weights(weight);
  // Like the modulation LFO, the tremolo phase is reduced once per buffer and always steps at the
  // active set's rate.
  if (tremoloPhase_ > kPoints) tremoloPhase_ -= kPoints;
  for (int k = 0; k < 16; ++k) {
    tremoloPhase_ += active_.tremoloIncrement;
    float left, right;
    gains(active_, tremoloPhase_, left, right);
    // During a hand-over, the gains of both sets are blended per sample by the hand-over's
    // weights, so a change of tremolo depth or wave is not a step.
    if (handingOver) {
      float outgoingLeft, outgoingRight;
      gains(outgoing_, tremoloPhase_, outgoingLeft, outgoingRight);
      const float t = weight[k];
      left = t * left + (1.0f - t) * outgoingLeft;
      right = t * right + (1.0f - t) * outgoingRight;
    }
    buffer[0][k] *= left;
    buffer[1][k] *= right;
  }
}
