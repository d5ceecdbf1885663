/*
 * Moves planar float blocks into and out of a sonic stream, interleaving them as 16-bit samples
 * when the stream has two channels. The write and read paths each keep a scratch buffer per
 * thread, which saves an allocation on most calls.
 */
#include "audio/SonicChannels.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace Orrin::Audio {

// Examples: 0 gives 0, -1 gives -32768, and 1 gives 65536, which is clamped to 65535 and stored as
// 32767.
short sonicSampleFromFloat(float x) {
    const int v = static_cast<int>((1.0f + x) * 32768.0f);
    return static_cast<short>(std::clamp(v, 0, 65535) - 32768);
}

int sonicWriteChannelsToStream(sonicStream stream, const float* left, const float* right, int frames) {
    if (frames <= 0) return 1;
    if (sonicGetNumChannels(stream) == 1) {
        return sonicWriteFloatToStream(stream, const_cast<float*>(left), frames);
    }
    thread_local std::vector<short> interleaved;
    interleaved.resize(static_cast<size_t>(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        interleaved[2 * static_cast<size_t>(i)] = sonicSampleFromFloat(left[i]);
        // Without a right channel the left one fills both sides, so the stream still gets complete
        // frames.
        interleaved[2 * static_cast<size_t>(i) + 1] = sonicSampleFromFloat(right != nullptr ? right[i] : left[i]);
    }
    return sonicWriteShortToStream(stream, interleaved.data(), frames) != 0 ? 1 : 0;
}

int sonicReadChannelsFromStream(sonicStream stream, float* left, float* right, int frames) {
    if (frames <= 0) return 0;
    if (sonicGetNumChannels(stream) == 1) {
        const int got = sonicReadFloatFromStream(stream, left, frames);
        if (right != nullptr && got > 0) std::memcpy(right, left, sizeof(float) * static_cast<size_t>(got));
        return got;
    }
    thread_local std::vector<short> interleaved;
    interleaved.resize(static_cast<size_t>(frames) * 2);
    const int got = sonicReadShortFromStream(stream, interleaved.data(), frames);
    // A result of zero or less skips the loop and leaves the outputs untouched.
    for (int i = 0; i < got; ++i) {
        left[i] = interleaved[2 * static_cast<size_t>(i)] / 32767.0f;
        if (right != nullptr) right[i] = interleaved[2 * static_cast<size_t>(i) + 1] / 32767.0f;
    }
    return std::max(0, got);
}

}  // namespace Orrin::Audio
