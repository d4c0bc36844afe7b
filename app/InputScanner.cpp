#include "app/InputScanner.h"

#include <utility>

#include "ui/EventDispatcher.h"

namespace {

using namespace EventCode;

bool bitOf(uint32_t inputs, int n) { return (inputs >> n) & 1u; }

// Quadrature steps by previous * 4 + current contact state (A * 2 + B); 0 for no change.
constexpr int quadrature[16] = {0, -1, 1, 0, 1, 0, 0, -1, -1, 0, 0, 1, 0, 1, -1, 0};

// The buttons and encoder contacts whose parity tells whether anyone touched the panel; the
// footswitches do not count.
constexpr int idleBits[] = {5, 10, 12, 19, 22, 21, 20, 17, 18, 13, 14, 11, 4, 3, 6};

constexpr int buttonBits[5] = {InputScanner::browseBit, InputScanner::button2Bit, InputScanner::button3Bit,
                               InputScanner::button4Bit, InputScanner::button5Bit};
constexpr int groups[5] = {group1, group2, group3, group4, group5};
constexpr int footswitchBits[3] = {InputScanner::footswitch1Bit, InputScanner::footswitch2Bit,
                                   InputScanner::footswitch3Bit};

}  // namespace

InputScanner::InputScanner(Sink sink, int idleFrames) : sink_(std::move(sink)), idleFrames_(idleFrames) {
  pairs_[0].first = 0;
  pairs_[0].second = 1;
  pairs_[1].first = 1;
  pairs_[1].second = 2;
}

void InputScanner::start(uint32_t inputs, int64_t now, bool reversed) {
  auto rest = [&](Switch& s, bool level) {
    s.rest = s.status = s.previous = level;
    s.debounceTime = s.pressTimer = now;
    s.longEnabled = true;
  };
  for (int i = 0; i < 3; ++i) rest(footswitches_[i], bitOf(inputs, footswitchBits[i]));
  for (int i = 0; i < 5; ++i) rest(buttons_[i], bitOf(inputs, buttonBits[i]));
  for (Pair& p : pairs_) {
    rest(p.machine, false);
    p.latch = false;
    p.lastAway = now;
  }
  for (int i = 0; i < 5; ++i) {
    const EncoderBits& e = encoderBits[i];
    const int a = reversed ? e.b : e.a, b = reversed ? e.a : e.b;
    encoders_[i].previous = bitOf(inputs, a) * 2 + bitOf(inputs, b);
    encoders_[i].sum = 0;
    encoders_[i].pause = now;
  }
  idleReference_ = false;
  for (int bit : idleBits) idleReference_ ^= bitOf(inputs, bit);
  idleCounter_ = 0;
  started_ = true;
}

void InputScanner::scan(uint32_t inputs, int64_t now, bool reversed) {
  if (!started_) start(inputs, now, reversed);

  latch(pairs_[0], inputs, now);
  step(pairs_[0].machine, pairs_[0].latch, now, {-1, pair12, -1, -1});
  latch(pairs_[1], inputs, now);
  step(pairs_[1].machine, pairs_[1].latch, now, {-1, pair23, -1, -1});

  // A footswitch that belongs to a pair held together stays silent until it is pressed anew.
  const bool held[3] = {pairs_[0].latch, pairs_[0].latch || pairs_[1].latch, pairs_[1].latch};
  for (int i = 0; i < 3; ++i) {
    const bool raw = bitOf(inputs, footswitchBits[i]);
    const int base = groups[i] + footswitch;
    if (held[i])
      silence(footswitches_[i], raw, now);
    else
      step(footswitches_[i], raw, now, {base + press, base + shortRelease, base + hold, base + holdRelease});
  }
  for (int i = 0; i < 5; ++i) {
    const int base = groups[i];
    step(buttons_[i], bitOf(inputs, buttonBits[i]), now,
         {base + press, base + shortRelease, base + hold, base + holdRelease});
  }
  for (int i = 0; i < 5; ++i) {
    const EncoderBits& e = encoderBits[i];
    const int a = reversed ? e.b : e.a, b = reversed ? e.a : e.b;
    decode(encoders_[i], bitOf(inputs, a) * 2 + bitOf(inputs, b), now, groups[i] + encoderUp,
           groups[i] + encoderDown);
  }
  idle(inputs);
  publishTaken();
}

void InputScanner::publishTaken() {
  uint32_t taken = 0;
  for (int i = 0; i < 3; ++i) taken |= static_cast<uint32_t>(footswitches_[i].status) << footswitchBits[i];
  for (int i = 0; i < 5; ++i) taken |= static_cast<uint32_t>(buttons_[i].status) << buttonBits[i];
  // Released after the codes the level queued, so that a reader who sees it also sees them queued.
  taken_.store(taken, std::memory_order_release);
}

void InputScanner::step(Switch& s, bool raw, int64_t now, const Codes& codes) {
  if (raw == s.status)
    s.debounceTime = now;
  else if (now - s.debounceTime > debounceUs)
    s.status = raw;
  if (now - s.pressTimer > pressTimerLimitUs) s.pressTimer = now - pressTimerLimitUs;

  if (s.status == s.rest) {
    if (s.previous != s.rest) {
      queue(now - s.pressTimer < longPressUs ? codes.shortRelease : codes.holdRelease);
      s.previous = s.status;
    }
    s.pressTimer = now;
    s.longEnabled = true;
    return;
  }
  if (now - s.pressTimer > longPressUs && s.longEnabled) {
    queue(codes.hold);
    s.longEnabled = false;
  }
  if (s.previous == s.rest) {
    queue(codes.press);
    s.previous = s.status;
    s.pressTimer = now;
  }
}

void InputScanner::latch(Pair& p, uint32_t inputs, int64_t now) {
  const bool awayA = bitOf(inputs, footswitchBits[p.first]) != footswitches_[p.first].rest;
  const bool awayB = bitOf(inputs, footswitchBits[p.second]) != footswitches_[p.second].rest;
  if (awayA && awayB)
    p.latch = true;
  else if (!awayA && !awayB && now - p.lastAway > debounceUs)
    p.latch = false;
  if (awayA || awayB) p.lastAway = now;
}

void InputScanner::silence(Switch& s, bool raw, int64_t now) {
  s.status = s.previous = raw;
  s.debounceTime = now;
  s.longEnabled = false;
}

void InputScanner::decode(Encoder& e, int value, int64_t now, int up, int down) {
  if (value == e.previous) {
    if (now - e.pause > encoderPauseUs) e.pause = now - encoderPauseUs;
  } else {
    e.pause = now;
  }
  if (value != e.previous && ((value ^ e.previous) == 3)) {
    // Both contacts changed between two frames: the direction is unknown.
    e.previous = value;
    e.sum = 0;
    return;
  }
  const int stepValue = quadrature[e.previous * 4 + value];
  e.previous = value;
  if (now - e.pause < encoderPauseUs) {
    e.sum += stepValue;
    if (e.sum > 2) {
      e.sum -= 4;
      queue(up);
    } else if (e.sum < -2) {
      e.sum += 4;
      queue(down);
    }
  } else {
    e.sum = 0;
  }
}

void InputScanner::idle(uint32_t inputs) {
  if (idleFrames_ < 1) return;
  bool parity = false;
  for (int bit : idleBits) parity ^= bitOf(inputs, bit);
  if (parity != idleReference_) {
    idleCounter_ = 0;
    return;
  }
  if (++idleCounter_ > idleFrames_) {
    queue(EventCode::idle);
    idleCounter_ = 0;
  }
}
