#include "effects/PickupResponses.h"

#include <cmath>

// A magnetic pickup behaves, to a first approximation, as a second-order low-pass: its coil
// inductance against the cable capacitance gives a resonance whose height is set by the coil's
// resistance and the controls' load. Changing pickup A into pickup B is then the filter
// H_B(s) / H_A(s) = (s^2 + s wa/Qa + wa^2) / (s^2 + s wb/Qb + wb^2) x wb^2 / wa^2, which is stable
// (its poles are pickup B's) and minimum phase. Each response is that filter, made digital by the
// bilinear transform prewarped at B's resonance, sampled for 1024 samples and scaled to a peak of
// -1 dB.
namespace {

constexpr int kInputs = 3;
constexpr int kOutputs = 18;
constexpr int kCount = kInputs * kOutputs;
constexpr float kPeak = 0.8912508f;
constexpr double kFs = 48000.0;
constexpr double kPi = 3.14159265358979323846;

struct Resonance {
  double hz;
  double q;
};

// The fitted pickups, in block order: humbucker, single coil, bright single coil.
constexpr Resonance kFitted[kInputs] = {{3000.0, 1.6}, {5600.0, 2.2}, {7200.0, 2.0}};

// The imitated pickups, in the order of the "Output" options.
constexpr Resonance kImitated[kOutputs] = {
    {3800.0, 1.5},  // Humbucker Bright
    {3000.0, 1.8},  // Humbucker Classic
    {2600.0, 1.3},  // Humbucker Modern
    {4200.0, 1.2},  // Humbucker Rails
    {4600.0, 2.4},  // Humbucker Ricky
    {3400.0, 2.2},  // Humbucker Vintage
    {5200.0, 1.9},  // Humbucker Wide
    {4800.0, 1.6},  // Humbucker Wide Jazz
    {4300.0, 1.4},  // Humbucker Jazz Box
    {6500.0, 0.9},  // Single Coil Active
    {6800.0, 1.7},  // Single Coil Bridge+Mid
    {4400.0, 2.1},  // Single Coil Hot
    {6000.0, 1.8},  // Single Coil Modern
    {7400.0, 1.6},  // Single Coil Neck+Mid
    {3600.0, 2.3},  // Single Coil P90
    {3900.0, 2.0},  // Single Coil P90J
    {5000.0, 2.6},  // Single Coil Tele
    {5800.0, 2.4},  // Single Coil Vintage
};

struct Table {
  float samples[kCount][kPickupTaps];
  Table() {
    for (int in = 0; in < kInputs; ++in)
      for (int out = 0; out < kOutputs; ++out) make(kFitted[in], kImitated[out], samples[in * kOutputs + out]);
  }

  static void make(const Resonance& a, const Resonance& b, float* h) {
    const double wa = 2.0 * kPi * a.hz;
    const double wb = 2.0 * kPi * b.hz;
    // Bilinear transform s = k (1 - z^-1) / (1 + z^-1), prewarped so that B's resonance stays put.
    const double k = wb / std::tan(wb / (2.0 * kFs));
    const double scale = (wb * wb) / (wa * wa);
    // Numerator N(s) = s^2 + s wa/Qa + wa^2, denominator D(s) = s^2 + s wb/Qb + wb^2.
    auto section = [k](double w, double q, double* c) {
      const double k2 = k * k;
      c[0] = k2 + k * w / q + w * w;
      c[1] = 2.0 * (w * w - k2);
      c[2] = k2 - k * w / q + w * w;
    };
    double num[3], den[3];
    section(wa, a.q, num);
    section(wb, b.q, den);
    const double b0 = scale * num[0] / den[0], b1 = scale * num[1] / den[0], b2 = scale * num[2] / den[0];
    const double a1 = den[1] / den[0], a2 = den[2] / den[0];
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0, peak = 0.0;
    double y[kPickupTaps];
    for (int n = 0; n < kPickupTaps; ++n) {
      const double x = n == 0 ? 1.0 : 0.0;
      const double v = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
      x2 = x1;
      x1 = x;
      y2 = y1;
      y1 = v;
      y[n] = v;
      peak = std::fmax(peak, std::fabs(v));
    }
    // The tail below any audible level is cut to 0: subnormal taps would slow the filter down
    // many times over on every block.
    for (int n = 0; n < kPickupTaps; ++n) {
      const double v = y[n] * kPeak / peak;
      h[n] = std::fabs(v) < 1e-12 ? 0.0f : static_cast<float>(v);
    }
  }
};

const Table table;

}  // namespace

const int pickup_count = kCount;

#define PICKUP_ROW(i) table.samples[i]
const float* const pickup_ptr[kCount] = {
    PICKUP_ROW(0),  PICKUP_ROW(1),  PICKUP_ROW(2),  PICKUP_ROW(3),  PICKUP_ROW(4),  PICKUP_ROW(5),
    PICKUP_ROW(6),  PICKUP_ROW(7),  PICKUP_ROW(8),  PICKUP_ROW(9),  PICKUP_ROW(10), PICKUP_ROW(11),
    PICKUP_ROW(12), PICKUP_ROW(13), PICKUP_ROW(14), PICKUP_ROW(15), PICKUP_ROW(16), PICKUP_ROW(17),
    PICKUP_ROW(18), PICKUP_ROW(19), PICKUP_ROW(20), PICKUP_ROW(21), PICKUP_ROW(22), PICKUP_ROW(23),
    PICKUP_ROW(24), PICKUP_ROW(25), PICKUP_ROW(26), PICKUP_ROW(27), PICKUP_ROW(28), PICKUP_ROW(29),
    PICKUP_ROW(30), PICKUP_ROW(31), PICKUP_ROW(32), PICKUP_ROW(33), PICKUP_ROW(34), PICKUP_ROW(35),
    PICKUP_ROW(36), PICKUP_ROW(37), PICKUP_ROW(38), PICKUP_ROW(39), PICKUP_ROW(40), PICKUP_ROW(41),
    PICKUP_ROW(42), PICKUP_ROW(43), PICKUP_ROW(44), PICKUP_ROW(45), PICKUP_ROW(46), PICKUP_ROW(47),
    PICKUP_ROW(48), PICKUP_ROW(49), PICKUP_ROW(50), PICKUP_ROW(51), PICKUP_ROW(52), PICKUP_ROW(53),
};
#undef PICKUP_ROW

const char* const pickup_names[kCount] = {
    "HumBkr--HB-Bright",      "HumBkr--HB-Classic",      "HumBkr--HB-Modern",      "HumBkr--HB-Rails",
    "HumBkr--HB-Ricky",       "HumBkr--HB-Vintage",      "HumBkr--HB-Wide",        "HumBkr--HB-WideJazz",
    "HumBkr--HB-WideJazzBox", "HumBkr--SC-Active",       "HumBkr--SC-Bridge+Mid",  "HumBkr--SC-Hot",
    "HumBkr--SC-Modern",      "HumBkr--SC-Neck+Mid",     "HumBkr--SC-P90",         "HumBkr--SC-P90J",
    "HumBkr--SC-Tele",        "HumBkr--SC-Vintage",      "Single--HB-Bright",      "Single--HB-Classic",
    "Single--HB-Modern",      "Single--HB-Rails",        "Single--HB-Ricky",       "Single--HB-Vintage",
    "Single--HB-Wide",        "Single--HB-WideJazz",     "Single--HB-WideJazzBox", "Single--SC-Active",
    "Single--SC-Bridge+Mid",  "Single--SC-Hot",          "Single--SC-Modern",      "Single--SC-Neck+Mid",
    "Single--SC-P90",         "Single--SC-P90J",         "Single--SC-Tele",        "Single--SC-Vintage",
    "SingleBrite--HB-Bright", "SingleBrite--HB-Classic", "SingleBrite--HB-Modern", "SingleBrite--HB-Rails",
    "SingleBrite--HB-Ricky",  "SingleBrite--HB-Vintage", "SingleBrite--HB-Wide",   "SingleBrite--HB-WideJazz",
    "SingleBrite--HB-WideJazzBox", "SingleBrite--SC-Active", "SingleBrite--SC-Bridge+Mid", "SingleBrite--SC-Hot",
    "SingleBrite--SC-Modern", "SingleBrite--SC-Neck+Mid", "SingleBrite--SC-P90",   "SingleBrite--SC-P90J",
    "SingleBrite--SC-Tele",   "SingleBrite--SC-Vintage",
};
