/*
 * Per-frame filters over SFRAME samples, each of which carries its history in the record between
 * calls. The biquad and the fourth-order section hand the work to the frame kernels, while the FIR
 * goes through a power-of-two ring.
 */
#include "dsp/FilterObjects.h"

#include <cstring>

#include "dsp/FrameOps.h"

void BiquadObjExec_exec(BiquadObjExec* obj, const float* in, float* out) {
  MK_biquad_SFRAME(in, obj->b, obj->a, obj->d, out);
}

void IIR4Obj_exec(IIR4Obj* obj, const float* in, float* out) {
  float frame[SFRAME];
  // The input is copied first because out may be in. The kernel is given the last four samples of
  // the previous frame, and the copy is kept as the next frame's history.
  std::memcpy(frame, in, sizeof frame);
  MK_iir4(frame, out, obj->b, obj->a, obj->lastInput + SFRAME - 4, obj->lastOutput);
  std::memcpy(obj->lastInput, frame, sizeof frame);
  std::memcpy(obj->lastOutput, out + SFRAME - 4, 4 * sizeof(float));
}

void FIRExecObj_exec(FIRExecObj* obj, const float* in, float* out) {
  // The frame is written into the ring before filtering, wrapped by the mask; index then advances
  // by one frame.
  for (int i = 0; i < SFRAME; ++i) obj->ring[(obj->index + static_cast<unsigned>(i)) & obj->mask] = in[i];
  MK_fircirc_SFRAME_UNROLLED(obj->h, obj->ring, out, obj->index, obj->mask, obj->taps, SFRAME);
  obj->index = (obj->index + SFRAME) & obj->mask;
}

void SinglePoleIIRObj_exec(SinglePoleIIRObj* obj, const float* in, float* out) {
  float x1 = obj->x1;
  float y1 = obj->y1;
  for (int i = 0; i < SFRAME; ++i) {
    const float x = in[i];
    const float y = obj->b0 * x + obj->b1 * x1 - obj->a1 * y1;
    out[i] = y;
    x1 = x;
    y1 = y;
  }
  obj->x1 = x1;
  obj->y1 = y1;
}
