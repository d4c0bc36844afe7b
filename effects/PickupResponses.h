#pragma once
// The built-in pickup conversion responses: 54 impulse responses of 1024 samples at 48000 Hz, each
// with a peak of 0.8912508 (-1 dB). Index = block x 18 + output pickup, block 0 for a fitted
// humbucker, 1 for a single coil, 2 for a bright single coil; the output pickups follow the order
// of the pickup simulator's "Output" options.
constexpr int kPickupTaps = 1024;

extern const int pickup_count;
extern const float* const pickup_ptr[];
extern const char* const pickup_names[];
