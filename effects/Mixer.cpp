/*
 * Mixes the processed pair in buf with the dry pair in aux_ through eight gliding gains and writes
 * the result back into buf; compile does nothing, so all the work happens in exec on the audio
 * thread.
 */
#include "effects/Mixer.h"

#include <cstdio>

namespace {
constexpr const char* TAG = "Mixer";
constexpr std::memory_order relaxed = std::memory_order_relaxed;
constexpr int kFrames = 16;
}  // namespace

Mixer::Mixer(Node* folder, float (*aux)[16])
    : AudioBlock("Mixer", folder, &Mixer::exec, kBack),
      aux_(aux),
      work_(reinterpret_cast<float (*)[16]>(dsp::alignedFloats(2 * kFrames))),
      gains_{1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
      glide_({1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}) {
  // Construction still succeeds; exec checks aux_ for null on every buffer and then mixes the
  // processed pair only.
  if (aux == nullptr) printf("ERROR (%s): Error, aux_path not provided\n", TAG);
}

Mixer::~Mixer() { dsp::alignedDelete(work_); }

void Mixer::setMixerValue(float g0, float g1, float g2, float g3, float g4, float g5, float g6, float g7) {
  const float g[8] = {g0, g1, g2, g3, g4, g5, g6, g7};
  for (int i = 0; i < 8; ++i) gains_[i].store(g[i], relaxed);
}

bool Mixer::compile() { return false; }

bool Mixer::exec(void* self, float (*buf)[16]) {
  auto* mixer = static_cast<Mixer*>(self);
  float set[8];
  for (int i = 0; i < 8; ++i) set[i] = mixer->gains_[i].load(relaxed);
  // Aiming at the latest stored gains on every buffer lets glide_ ramp a change over the following
  // samples instead of stepping.
  mixer->glide_.aim(set);
  float g[8][kFrames];
  mixer->glide_.next(g);
  // Both outputs need both inputs, so the sums go into work_ first; writing buf[0] before w1 is
  // formed would feed it the already mixed left channel.
  float* w0 = mixer->work_[0];
  float* w1 = mixer->work_[1];
  const float* L = buf[0];
  const float* R = buf[1];
  // This order of the sums fixes the rounding of every output sample.
  for (int i = 0; i < kFrames; ++i) w0[i] = g[0][i] * L[i] + g[3][i] * R[i];
  for (int i = 0; i < kFrames; ++i) w1[i] = g[1][i] * R[i] + g[2][i] * L[i];
  if (mixer->aux_ == nullptr) {
    for (int i = 0; i < kFrames; ++i) buf[0][i] = w0[i];
    for (int i = 0; i < kFrames; ++i) buf[1][i] = w1[i];
    return false;
  }
  const float* D0 = mixer->aux_[0];
  const float* D1 = mixer->aux_[1];
  for (int i = 0; i < kFrames; ++i) w0[i] += g[4][i] * D0[i];
  for (int i = 0; i < kFrames; ++i) buf[0][i] = w0[i] + g[7][i] * D1[i];
  for (int i = 0; i < kFrames; ++i) w1[i] += g[6][i] * D0[i];
  for (int i = 0; i < kFrames; ++i) buf[1][i] = w1[i] + g[5][i] * D1[i];
  return false;
}
