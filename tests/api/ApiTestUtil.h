#pragma once
// Helpers of the public-class suites: outside tools, decoded sound and its measures.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/TestUtil.h"

namespace kytest {

// The first channel of a media file's sound, decoded by ffmpeg to 16-bit samples at 44,100 Hz.
inline std::vector<int16_t> decodeLeftChannel(const std::string& input) {
    std::string raw;
    runCommand("ffmpeg -v error -i '" + input + "' -af 'pan=mono|c0=c0' -ar 44100 -f s16le -acodec pcm_s16le -", &raw);
    std::vector<int16_t> samples(raw.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<int16_t>(uint8_t(raw[2 * i]) | (uint8_t(raw[2 * i + 1]) << 8));
    }
    return samples;
}

// Frequency from the rising zero crossings over [begin, end).
inline double zeroCrossingFrequency(const std::vector<int16_t>& s, size_t begin, size_t end, double rate = 44100.0) {
    long first = -1, last = -1, count = 0;
    for (size_t i = begin + 1; i < end && i < s.size(); ++i) {
        if (s[i - 1] < 0 && s[i] >= 0) {
            if (first < 0) first = long(i);
            last = long(i);
            ++count;
        }
    }
    if (count < 2) return 0;
    return (count - 1) * rate / double(last - first);
}

inline double rms(const std::vector<int16_t>& s, size_t begin, size_t end) {
    double sum = 0;
    size_t n = 0;
    for (size_t i = begin; i < end && i < s.size(); ++i, ++n) sum += double(s[i]) * s[i];
    return n ? std::sqrt(sum / n) : 0;
}

inline double decibels(double a, double b) { return 20.0 * std::log10(a / b); }

}  // namespace kytest
