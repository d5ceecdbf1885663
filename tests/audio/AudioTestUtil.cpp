/*
 * Produces reference audio data by running command-line tools, measures frequency from raw
 * samples, and supplies a synthetic reader. Decoded or generated samples are plain floats, so
 * tests can compare them directly. The reader computes each frame on demand from a callback and
 * logs the request first.
 */
#include "AudioTestUtil.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "support/SoundFixtures.h"
#include "support/TestUtil.h"

namespace audiotest {

bool ffmpeg(const std::string& args) { return kytest::runCommand("ffmpeg -nostdin -v error -y " + args) == 0; }

std::vector<std::vector<float>> dumpPlanar(const std::string& path, int channels, int rate) {
    std::string args = "-ac " + std::to_string(channels);
    if (rate > 0) args += " -ar " + std::to_string(rate);
    const std::vector<float> interleaved = kytest::ffmpegFloats(path, args);
    const size_t count = static_cast<size_t>(channels);
    // Channels must be at least 1. Integer division drops an incomplete last frame, and empty
    // output still gives one empty plane per channel.
    std::vector<std::vector<float>> planes(count, std::vector<float>(interleaved.size() / count));
    for (size_t i = 0; i < planes[0].size(); ++i) {
        for (size_t c = 0; c < count; ++c) planes[c][i] = interleaved[i * count + c];
    }
    return planes;
}

int64_t countPackets(const std::string& path) {
    std::string out;
    kytest::runCommand(
        "ffprobe -v error -select_streams a:0 -count_packets -show_entries stream=nb_read_packets -of csv=p=0 '" +
            path + "'",
        &out);
    // The exit status is ignored; output that doesn't start with a number gives 0.
    return std::atoll(out.c_str());
}

double zeroCrossingFrequency(const float* s, size_t count, double rate) {
    double first = -1;
    double last = -1;
    int crossings = 0;
    for (size_t i = 1; i < count; ++i) {
        if (s[i - 1] < 0 && s[i] >= 0) {
            // Samples -0.25 at 9 and 0.75 at 10 cross at 9.25; the divisor is always positive
            // here.
            const double at = static_cast<double>(i - 1) + (-s[i - 1]) / (s[i] - s[i - 1]);
            if (first < 0) {
                first = at;
            } else {
                ++crossings;
            }
            last = at;
        }
    }
    if (crossings == 0) return 0;
    // The first crossing only opens the span, so crossings counts whole periods: one period of 48
    // samples at 48000 gives 1000.
    return crossings * rate / (last - first);
}

FunctionReader::FunctionReader(int64_t length, double rate, unsigned channels,
                               std::function<float(int64_t, int)> sample)
    : mSample(std::move(sample)) {
    lengthInSamples = length;
    sampleRate = rate;
    numChannels = channels;
    usesFloatingPointData = true;
}

bool FunctionReader::readSamples(int** dest, int numDest, int offset, int64_t start, int count) {
    reads.push_back({start, count});
    for (int c = 0; c < numDest; ++c) {
        if (dest[c] == nullptr) continue;
        // The int buffers carry float bits, matching usesFloatingPointData; offset shifts the
        // destination only, not the source frame.
        float* d = reinterpret_cast<float*>(dest[c]) + offset;
        for (int i = 0; i < count; ++i)
            d[i] = (start + i >= 0 && start + i < lengthInSamples) ? mSample(start + i, c) : 0.0f;
    }
    return true;
}

}  // namespace audiotest
