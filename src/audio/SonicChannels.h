#pragma once
// Planar float in and out of a sonic stream: the library takes interleaved samples, so two-channel
// audio goes through its 16-bit calls (each sample v = (1 + x) × 32768, limited to 0..65535, minus
// 32768 on the way in; s / 32767 on the way out). A one-channel stream uses the float calls.
//
// Threading: as the stream (one thread at a time).

#include <sonic.h>

namespace Orrin::Audio {

// Returns 1 on success, 0 when the stream could not take the input.
int sonicWriteChannelsToStream(sonicStream stream, const float* left, const float* right, int frames);
// Returns the frames read (0 when the stream holds none); a one-channel stream copies to right.
int sonicReadChannelsFromStream(sonicStream stream, float* left, float* right, int frames);
// The 16-bit value a float sample is stored as.
short sonicSampleFromFloat(float x);

}  // namespace Orrin::Audio
