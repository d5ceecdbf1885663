#pragma once
// Helpers of the audio suite: media made with ffmpeg, raw float dumps and simple measurements.

#include <cstdint>
#include <string>
#include <vector>

namespace audiotest {

// True when the tools exist. Outside CI a missing tool skips the test; with CI set it fails.
bool haveMediaTools();
#define AUDIO_REQUIRE_FFMPEG()                                                        \
    do {                                                                              \
        if (!audiotest::haveMediaTools()) {                                           \
            if (std::getenv("CI") != nullptr) FAIL() << "ffmpeg/ffprobe missing in CI"; \
            GTEST_SKIP() << "ffmpeg/ffprobe missing";                                  \
        }                                                                             \
    } while (0)

// Runs "ffmpeg -v error -y <args>"; true on success.
bool ffmpeg(const std::string& args);
// Planar channels of the file decoded by ffmpeg as f32le (optionally resampled to rate).
std::vector<std::vector<float>> dumpPlanar(const std::string& path, int channels, int rate = 0);
// Packets of the first audio stream counted by ffprobe.
int64_t countPackets(const std::string& path);

// Frequency from the rising zero crossings of a span (linear interpolation between samples).
double zeroCrossingFrequency(const float* samples, size_t count, double rate);
// RMS level in dB (full scale 1.0).
double levelDb(const float* samples, size_t count);

}  // namespace audiotest
