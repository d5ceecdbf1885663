/*
 * Hands out a looped sample buffer and sleeps until those frames would have been recorded. open()
 * restarts the clock and the frame count that pace read(), so it must come first; the loop
 * position carries on across a reopen.
 */
#include "platform/PcmCaptureSource.h"

#include <cmath>
#include <thread>

namespace Orrin::Core {

PcmCaptureSource::PcmCaptureSource(std::vector<int16_t> samples) : mSamples(std::move(samples)) {
    // Cuts an incomplete last frame, so that the wrap keeps left and right in place: 5 values
    // become 4.
    mSamples.resize(mSamples.size() / kChannels * kChannels);
}

std::vector<int16_t> PcmCaptureSource::sine(double frequency, double amplitude) {
    std::vector<int16_t> samples(static_cast<size_t>(kSampleRate) * kChannels);
    for (uint32_t i = 0; i < kSampleRate; ++i) {
        const double value = amplitude * std::sin(2.0 * M_PI * frequency * i / kSampleRate);
        samples[i * 2] = samples[i * 2 + 1] = static_cast<int16_t>(std::lround(value * 32767.0));
    }
    return samples;
}

bool PcmCaptureSource::open() {
    mStart = std::chrono::steady_clock::now();
    mFramesRead = 0;
    return true;
}

bool PcmCaptureSource::read(int16_t* interleaved, uint32_t frames) {
    for (uint32_t i = 0; i < frames * kChannels; ++i) {
        interleaved[i] = mSamples.empty() ? 0 : mSamples[mPosition];
        if (!mSamples.empty()) mPosition = (mPosition + 1) % mSamples.size();
    }
    // The total since open() sets the deadline, so late wake-ups do not add up.
    mFramesRead += frames;
    // The frames are "captured" once their time has come.
    std::this_thread::sleep_until(mStart + std::chrono::microseconds(mFramesRead * 1000000 / kSampleRate));
    return true;
}

}  // namespace Orrin::Core
