#pragma once
// Frame filters as a state record plus one call per 16-float frame, built on the frame kernels.
// Fill the record (coefficients, zeroed state) and call its _exec for each frame; out may be in.

// Second-order section: b = b0, b1, b2; a = a0 (unused), a1, a2; d = the carried terms.
struct BiquadObjExec {
  float b[3];
  float a[3];
  float d[2];
};
void BiquadObjExec_exec(BiquadObjExec* obj, const float* in, float* out);

// Fourth-order section: b = b0..b4, a = a0 (unused), a1..a4; the last frame of input and the last
// four outputs (oldest first) carry the history.
struct IIR4Obj {
  float b[5];
  float a[5];
  float lastInput[16];
  float lastOutput[4];
};
void IIR4Obj_exec(IIR4Obj* obj, const float* in, float* out);

// FIR over an input ring of mask + 1 floats (a power of two of at least taps + 15); index is the
// ring position of the next frame.
struct FIRExecObj {
  const float* h;
  int taps;
  float* ring;
  unsigned mask;
  unsigned index;
};
void FIRExecObj_exec(FIRExecObj* obj, const float* in, float* out);

// One pole: y = b0 x + b1 x[n-1] - a1 y[n-1]; x1 and y1 carry the previous input and output.
struct SinglePoleIIRObj {
  float b0;
  float b1;
  float a1;
  float x1;
  float y1;
};
void SinglePoleIIRObj_exec(SinglePoleIIRObj* obj, const float* in, float* out);
