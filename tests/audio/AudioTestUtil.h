#pragma once
// Helpers of the audio suite: media made with ffmpeg, raw float dumps and simple measurements.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "audio/AudioReader.h"
#include "support/SoundFixtures.h"

namespace audiotest {

// Runs "ffmpeg -v error -y <args>"; true on success.
bool ffmpeg(const std::string& args);
// Planar channels of the file decoded by ffmpeg as f32le (optionally resampled to rate).
std::vector<std::vector<float>> dumpPlanar(const std::string& path, int channels, int rate = 0);
// Packets of the first audio stream counted by ffprobe.
int64_t countPackets(const std::string& path);

// Frequency from the rising zero crossings of a span (linear interpolation between samples).
double zeroCrossingFrequency(const float* samples, size_t count, double rate);
using kytest::lagAgainst;
// RMS level in dB (full scale 1.0).
using kytest::levelDb;

// Waits (bounded) until pred holds; true when it did.
template <typename Pred>
bool waitFor(Pred pred, int timeoutMs = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A reader whose samples come from a function of (frame, channel); frames outside 0..length are
// silent. Records every readSamples call as (start, count).
class FunctionReader : public Orrin::Audio::AudioReader {
public:
    FunctionReader(int64_t length, double rate, unsigned channels, std::function<float(int64_t, int)> sample);
    bool valid() const override { return true; }
    bool readSamples(int** dest, int numDest, int offset, int64_t start, int count) override;
    std::vector<std::pair<int64_t, int>> reads;

private:
    std::function<float(int64_t, int)> mSample;
};

}  // namespace audiotest
