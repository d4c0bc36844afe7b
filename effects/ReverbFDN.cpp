/*
 * Turns the nodes into a Compiled set and runs it as a four-line feedback delay network. compile()
 * works on a copy of compiled_ and publishes it through exchange_. At the start of every buffer
 * exec() calls takeNewSet(), which moves a published set into active_ and may start a hand-over
 * from the old set, kept in outgoing_. Each buffer then reads modulated taps from the lines, damps
 * and diffuses them, writes the Hadamard mix of them and the input back at writeIndex_, and mixes
 * the dry copy with the wet output through outputGlide_.
 */
#include "effects/ReverbFDN.h"

#include <cmath>
#include <cstring>

#include "audio/AudioProcessor.h"
#include "dsp/QuadBiquad.h"
#include "dsp/SchroederAllPass.h"
#include "dsp/SpectralTools.h"
#include "nodes/NodeEnum.h"
#include "nodes/NodeFloat.h"
#include "nodes/NodeOnOff.h"

int GALAXY_DELAY_1 = 1343;
int GALAXY_DELAY_2 = 2447;
int GALAXY_DELAY_3 = 3087;
int GALAXY_DELAY_4 = 3749;
int GALAXY_DELAY_ALLPASS_1 = 214;
int GALAXY_DELAY_ALLPASS_2 = 412;
int GALAXY_DELAY_ALLPASS_3 = 379;
int GALAXY_DELAY_ALLPASS_4 = 341;

namespace {

// kLineSize is a power of two (16384), so an unsigned difference masked with this wraps correctly
// even when it underflows.
constexpr uint32_t kMask = ReverbFDN::kLineSize - 1;
// Samples of read-position swing per unit of depth and LFO position, per line.
constexpr float kSwing[ReverbFDN::kLines] = {11.0f, 107.0f, 47.0f, 89.0f};
// ln 0.001: a fall of 60 dB.
constexpr double kLn60dB = -6.907755278982137;
// A line shorter than this would read, through the largest swing, samples of the block being
// written; one longer than the ring less a block would read them a whole ring late. The lengths
// are writable globals, so compile holds them inside.
constexpr uint32_t kShortestLine = 16 + 108;
constexpr uint32_t kLongestLine = ReverbFDN::kLineSize - 16;

// For example, 100 becomes 124, 20000 becomes 16368, and 1343 stays 1343.
uint32_t lineLength(int samples) {
  if (samples < static_cast<int>(kShortestLine)) return kShortestLine;
  if (samples > static_cast<int>(kLongestLine)) return kLongestLine;
  return static_cast<uint32_t>(samples);
}

float curve(float x) { return exponentialCurve(x, 10.0f); }

}  // namespace

// The lines are not cleared here: readTaps only hears samples that fill_ says were written since
// the last clear. Compiled{} leaves enabled at 0, and active_ and outgoing_ start as copies of
// this set, so the first takeNewSet() compares against it.
ReverbFDN::ReverbFDN(Node* folder) : AudioBlock("ReverbFDN", folder, &ReverbFDN::dsp, kBack) {
  for (int k = 0; k < kLines; ++k) {
    line_[k] = dsp::alignedFloats(kLineSize);
    for (auto& set : damping_) set[k] = new QuadBiquad();
    allPass_[k] = new SchroederAllPass(kAllPassSize);
  }
  lfo_[0] = Lfo{0.0f, 1.1770833e-05f, 1.0f};
  lfo_[1] = Lfo{0.32f, 2.9479166e-05f, 1.0f};
  lfo_[2] = Lfo{0.17f, 6.354166e-06f, 1.0f};
  lfo_[3] = Lfo{0.63f, 8.645833e-06f, 1.0f};
  dampingDesign_ = new QuadBiquad();
  std::memset(dampingSet_, 0, sizeof(dampingSet_));
  std::memset(tap_, 0, sizeof(tap_));
  std::memset(outgoingTap_, 0, sizeof(outgoingTap_));
  std::memset(lfoAt_, 0, sizeof(lfoAt_));
  std::memset(left_, 0, sizeof(left_));
  std::memset(right_, 0, sizeof(right_));
  std::memset(dryCopy_, 0, sizeof(dryCopy_));
  compiled_ = Compiled{};
  compiled_.length[0] = lineLength(GALAXY_DELAY_1);
  compiled_.length[1] = lineLength(GALAXY_DELAY_2);
  compiled_.length[2] = lineLength(GALAXY_DELAY_3);
  compiled_.length[3] = lineLength(GALAXY_DELAY_4);
  compiled_.depth = 0.0f;
  compiled_.dry = 0.0f;
  compiled_.wet = 1.0f;
  active_ = compiled_;
  outgoing_ = compiled_;

  onOff_ = new NodeOnOff(folder, "Enable", "OFF");
  mode_ = new NodeEnum(folder, "mode", "Mode", {"ROOM", "HALL", "GALAXY"}, "ROOM");
  decay_ = new NodeFloat(folder, "decay", "Decay", 0, 1, 0.2f, "", 0.2f, false);
  mix_ = new NodeFloat(folder, "mix", "Dry-Wet", 0, 1, 0.5f, "", 0.5f, false);
  modulation_ = new NodeFloat(folder, "mod", "Modulation", 0, 100, 25, "%", 0.5f, false, 0);
  hiDamp_ = new NodeFloat(folder, "hi_damp", "Hi Damp", 900, 18000, 10000, "Hz", 0.2f, true, 0);
  loDamp_ = new NodeFloat(folder, "lo_damp", "Lo Damp", 20, 1200, 20, "Hz", 0.2f, false, 0);
  for (NodeFloat* linkable : {mix_, decay_, hiDamp_, loDamp_}) linkable->setLinkable(true);
  onOff_->setOnChange(&AudioProcessor::debounce);
}

ReverbFDN::~ReverbFDN() {
  for (int k = 0; k < kLines; ++k) {
    dsp::alignedDelete(line_[k]);
    for (auto& set : damping_) delete set[k];
    delete allPass_[k];
  }
  delete dampingDesign_;
}

// T60 = a + b x decay, so HALL at decay 0.2 rings 1.0 + 2.0 x 0.2 = 1.4 s. An unknown mode leaves
// a = b = 0, so T60 is 0, and keeps the previous lengths.
bool ReverbFDN::compile() {
  Compiled c = compiled_;
  const bool on = !onOff_->isValue(NodeOnOff::OFF);
  c.enabled = on && extOnOff_.load(std::memory_order_relaxed) ? 1 : 0;

  float a = 0.0f, b = 0.0f;
  bool known = true;
  if (mode_->isValue("ROOM")) {
    a = 0.1f;
    b = 0.9f;
  } else if (mode_->isValue("HALL")) {
    a = 1.0f;
    b = 2.0f;
  } else if (mode_->isValue("GALAXY")) {
    a = 2.0f;
    b = 28.0f;
  } else {
    known = false;
  }
  // Every known mode reads the same global lengths, again at each compile, because those globals
  // can be changed at any time.
  if (known) {
    c.length[0] = lineLength(GALAXY_DELAY_1);
    c.length[1] = lineLength(GALAXY_DELAY_2);
    c.length[2] = lineLength(GALAXY_DELAY_3);
    c.length[3] = lineLength(GALAXY_DELAY_4);
  }
  const float t60 = a + b * decay_->getValue();

  const int allPassLength[kLines] = {GALAXY_DELAY_ALLPASS_1, GALAXY_DELAY_ALLPASS_2, GALAXY_DELAY_ALLPASS_3,
                                     GALAXY_DELAY_ALLPASS_4};
  const float first = static_cast<float>(allPassLength[0] > 0 ? allPassLength[0] : 1);
  for (int k = 0; k < kLines; ++k) {
    const int length = allPassLength[k] > 0 ? allPassLength[k] : 0;
    const float g = std::exp(-0.6568152f * static_cast<float>(length) / first);
    allPass_[k]->compile(g, static_cast<unsigned>(length));
  }

  // T60 of 0 (an unknown mode) stops the feedback.
  const float g = t60 > 0.0f ? static_cast<float>(std::exp(kLn60dB / (static_cast<double>(t60) * 48000.0))) : 0.0f;
  // Raising the per-sample g to each line's own length makes every line lose 60 dB in the same
  // T60. At 1.4 s and D1 = 1343, g^D1 = exp(-6.9078 x 1343 / 67200) ≈ 0.871.
  float total = 0.0f;
  for (int k = 0; k < kLines; ++k) {
    c.feedback[k] = std::pow(g, static_cast<float>(c.length[k]));
    total += static_cast<float>(c.length[k]);
  }
  // The weights add up to 0.5. With the default lengths the total is 10626, so weight[0] = 1343 x
  // 0.5 / 10626 ≈ 0.063.
  for (int k = 0; k < kLines; ++k) c.weight[k] = static_cast<float>(c.length[k]) * 0.5f / total;

  // Modulation 0..100 maps to depth 0.2..1.0, so the lines are never left unmodulated. At 25 the
  // depth is 0.4.
  c.depth = modulation_->getValue() * 0.008f + 0.2f;

  // Below the middle the dry gain stays 1 and the wet gain rises. From the middle up the wet gain
  // stays 1 and the dry gain falls.
  const float m = mix_->getValue();
  if (m < 0.5f) {
    c.wet = curve(2.0f * m);
    c.dry = 1.0f;
  } else {
    c.wet = 1.0f;
    c.dry = curve(2.0f * (1.0f - m));
  }
  if (!on) c.dry = 1.0f;

  // The design takes each line's feedback, so a new decay or mode also changes the damping
  // coefficients and, in takeNewSet(), starts a damping hand-over.
  for (int k = 0; k < kLines; ++k) {
    dampingDesign_->set_lohi_cut_1_order(loDamp_->getValue(), hiDamp_->getValue(), c.feedback[k] * 0.5f);
    std::memcpy(c.damping[k], dampingDesign_->coefficients(), sizeof(c.damping[k]));
  }

  compiled_ = c;
  exchange_.publish(c);
  return false;
}

bool ReverbFDN::dsp(void* self, float (*buffer)[16]) { return exec(static_cast<ReverbFDN*>(self), buffer); }

// fill_.clear() silences every read without writing to the lines. The glide jumps to its aim and
// any running hand-over stops.
void ReverbFDN::clearState() {
  fill_.clear();
  outputGlide_.settle();
  handOver_.end();
  for (int k = 0; k < kLines; ++k) {
    for (auto& set : damping_) set[k]->reset();
    allPass_[k]->clear();
  }
}

void ReverbFDN::setDamping(int set, const Compiled& c) {
  // Returning early keeps running sections from being given their own coefficients again.
  if (std::memcmp(dampingSet_[set], c.damping, sizeof(c.damping)) == 0) return;
  for (int k = 0; k < kLines; ++k) {
    const float* d = c.damping[k];
    damping_[set][k]->set_coeffs(d[0], d[1], d[2], d[3], d[4]);
  }
  std::memcpy(dampingSet_[set], c.damping, sizeof(c.damping));
}

void ReverbFDN::takeNewSet() {
  // While a hand-over runs, outgoing_ and both damping sets are in use, so a new set is taken only
  // after it ends.
  if (handOver_.running()) return;
  Compiled c;
  if (!exchange_.take(c)) return;
  const Compiled before = active_;
  active_ = c;
  const bool reads = c.depth != before.depth || std::memcmp(c.length, before.length, sizeof(c.length)) != 0;
  const bool damping = std::memcmp(c.damping, before.damping, sizeof(c.damping)) != 0;
  // When the hand-over would not be heard, or nothing it covers changed, the new set's damping
  // goes straight into the current sections.
  if (!handOver_.heard() || (!reads && !damping)) {
    setDamping(current_, c);
    return;
  }
  outgoing_ = before;
  handOver_.start();
  readsHandedOver_ = reads;
  dampingHandedOver_ = damping;
  if (damping) {
    // The other damping set starts from silence with the new coefficients. The previous current_
    // keeps the old ones and filters the outgoing taps.
    current_ = 1 - current_;
    for (QuadBiquad* section : damping_[current_]) section->reset();
    setDamping(current_, c);
  }
}

void ReverbFDN::readTaps(const Compiled& c, float (*taps)[16]) const {
  const uint32_t w = writeIndex_;
  for (int k = 0; k < kLines; ++k) {
    const float* line = line_[k];
    // The line's base read point, length samples behind the write position, advanced by j for each
    // sample of the buffer.
    const uint32_t start = (w - c.length[k]) & kMask;
    const float swing = c.depth * kSwing[k];
    for (int j = 0; j < 16; ++j) {
      // Whole samples and the fraction apart, so the fraction keeps its precision.
      const float offset = swing * lfoAt_[k][j];
      // For example, an offset of 3.25 gives whole 3 and frac 0.25, and the tap is 0.75 x line[n]
      // + 0.25 x line[n + 1]. An offset of -0.5 truncates to 0, the floor step makes it -1, and
      // frac becomes 0.5.
      int32_t whole = static_cast<int32_t>(offset);
      if (static_cast<float>(whole) > offset) --whole;  // floor
      const float frac = offset - static_cast<float>(whole);
      const uint32_t n = start + static_cast<uint32_t>(j) + static_cast<uint32_t>(whole);
      // What the line took before it was last cleared is silence.
      taps[k][j] = fill_.holds((w - n) & kMask) ? (1.0f - frac) * line[n & kMask] + frac * line[(n + 1) & kMask] : 0.0f;
    }
  }
}

bool ReverbFDN::exec(ReverbFDN* r, float (*buffer)[16]) {
  r->takeNewSet();
  const Compiled& c = r->active_;
  // Switched on again, a tail still ringing from before carries on under the new input: the
  // network is never cleared for a switch, only when its output was not finite.
  std::memcpy(r->dryCopy_, buffer, sizeof(r->dryCopy_));
  // Only the signal fed into the network is zeroed. dryCopy_ keeps the input for the dry path.
  if (c.enabled == 0) std::memset(buffer, 0, sizeof(r->dryCopy_));

  // The turns look at the direction too: a test on the position alone turns an oscillator that
  // starts at 0 moving up back and forth at 0 for ever, leaving its line unmodulated.
  for (Lfo& lfo : r->lfo_) {
    // The turns are tested once per buffer. Turning up below 16 increments keeps a falling
    // position from going below 0, and a rising one can pass 1 by up to 16 increments before it
    // turns.
    if (lfo.position < 16.0f * lfo.increment && lfo.direction < 0.0f) lfo.direction = 1.0f;
    if (lfo.position >= 1.0f && lfo.direction > 0.0f) lfo.direction = -1.0f;
  }

  for (int k = 0; k < kLines; ++k) {
    Lfo& lfo = r->lfo_[k];
    for (int j = 0; j < 16; ++j) {
      lfo.position += lfo.increment * lfo.direction;
      r->lfoAt_[k][j] = lfo.position;
    }
  }
  const bool handingOver = r->handOver_.running();
  // The weight of the new set at each sample of a hand-over.
  float weight[16];
  r->handOver_.weights(weight);
  r->readTaps(c, r->tap_);
  if (handingOver && r->readsHandedOver_) {
    r->readTaps(r->outgoing_, r->outgoingTap_);
    for (int k = 0; k < kLines; ++k)
      for (int j = 0; j < 16; ++j)
        r->tap_[k][j] = weight[j] * r->tap_[k][j] + (1.0f - weight[j]) * r->outgoingTap_[k][j];
  }

  // Left and right are taken from the taps before damping. Left + right = 2(w1 t0 + w3 t2) and
  // left - right = 2(w2 t1 + w4 t3), so each output channel hears two of the lines.
  const float w1 = c.weight[0], w2 = c.weight[1], w3 = c.weight[2], w4 = c.weight[3];
  for (int j = 0; j < 16; ++j) {
    r->left_[j] = w1 * r->tap_[0][j] + w2 * r->tap_[1][j] + w3 * r->tap_[2][j] + w4 * r->tap_[3][j];
    r->right_[j] = w1 * r->tap_[0][j] - w2 * r->tap_[1][j] + w3 * r->tap_[2][j] - w4 * r->tap_[3][j];
  }

  // Both damping sets filter the same blended taps, and the result glides from the old set's
  // output to the new one's.
  if (handingOver && r->dampingHandedOver_) {
    std::memcpy(r->outgoingTap_, r->tap_, sizeof(r->tap_));
    for (int k = 0; k < kLines; ++k) {
      r->damping_[1 - r->current_][k]->exec(r->outgoingTap_[k], r->outgoingTap_[k], 16);
      r->damping_[r->current_][k]->exec(r->tap_[k], r->tap_[k], 16);
      for (int j = 0; j < 16; ++j)
        r->tap_[k][j] = weight[j] * r->tap_[k][j] + (1.0f - weight[j]) * r->outgoingTap_[k][j];
    }
  } else {
    for (int k = 0; k < kLines; ++k) r->damping_[r->current_][k]->exec(r->tap_[k], r->tap_[k], 16);
  }
  // The hand-over advances only after this buffer's weights were used, for the reads and the
  // damping alike.
  r->handOver_.advance();
  for (int k = 0; k < kLines; ++k) r->allPass_[k]->exec(r->tap_[k], r->tap_[k], 16);

  const uint32_t w = r->writeIndex_;
  const float gain = AudioProcessor::getDebounceVolume() * 0.707f;
  float* l1 = r->line_[0];
  float* l2 = r->line_[1];
  float* l3 = r->line_[2];
  float* l4 = r->line_[3];
  for (int j = 0; j < 16; ++j) {
    // Both input channels are summed, scaled by the debounce volume, and fed only into the first
    // tap of the mix.
    const float in = gain * (buffer[0][j] + buffer[1][j]);
    const float a = r->tap_[0][j] + in, b = r->tap_[1][j], cc = r->tap_[2][j], d = r->tap_[3][j];
    // There is no mask here: writeIndex_ is always a multiple of 16, so at + 15 stays inside the
    // line.
    const uint32_t at = w + static_cast<uint32_t>(j);
    l1[at] = a + b + cc + d;
    l2[at] = a - b + cc - d;
    l3[at] = a + b - cc - d;
    l4[at] = a - b - cc + d;
  }
  r->writeIndex_ = (w + 16) & kMask;
  r->fill_.wrote(16);

  // The gains glide towards dry and wet across the buffer rather than stepping, so a new mix or an
  // on/off change makes no click.
  const float aimed[2] = {c.dry, c.wet};
  r->outputGlide_.aim(aimed);
  float g[2][16];
  r->outputGlide_.next(g);
  for (int j = 0; j < 16; ++j) {
    const float out0 = r->left_[j] + r->right_[j];
    const float out1 = r->left_[j] - r->right_[j];
    buffer[0][j] = g[0][j] * r->dryCopy_[0][j] + g[1][j] * out0;
    buffer[1][j] = g[0][j] * r->dryCopy_[1][j] + g[1][j] * out1;
  }
  return false;
}
