#pragma once
// A microphone that plays given 44,100 Hz stereo samples, looped, paced by the wall clock as a
// capture device would be: for tests and demos without a capture device.
//
// Threading: as AudioCaptureSource.

#include <chrono>
#include <vector>

#include "platform/AudioCaptureSource.h"

namespace Orrin::Core {

class PcmCaptureSource : public AudioCaptureSource {
public:
    // Interleaved stereo samples; empty plays silence.
    explicit PcmCaptureSource(std::vector<int16_t> samples);
    // A sine of the frequency at the amplitude (0 to 1) in both channels, one second looped.
    static std::vector<int16_t> sine(double frequency, double amplitude);

    bool open() override;
    bool read(int16_t* interleaved, uint32_t frames) override;
    void close() override {}

private:
    std::vector<int16_t> mSamples;
    size_t mPosition = 0;
    uint64_t mFramesRead = 0;
    std::chrono::steady_clock::time_point mStart;
};

}  // namespace Orrin::Core
