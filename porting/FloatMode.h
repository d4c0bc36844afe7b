#pragma once
// Denormal floats make decaying filter states up to twenty times slower on the audio path. Real-time
// threads flush them to zero; only the calling thread's floating-point mode changes.
void enableFlushToZero();
