// Encode rate of the MP4 writer alone: 720 × 1280 frames (already read back, BGRA, moving
// content) and one sound block per frame, through the bounded queue, conversion, libx264 and the
// muxer. Reported as frames per second ("items_per_second"); the template export can run no
// faster than this.
//
// Run: build/bench/mp4_writer_bench
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Mp4Writer.h"

using namespace Orrin::Core;

namespace {

constexpr int kWidth = 720;
constexpr int kHeight = 1280;
constexpr int kFrames = 60;

// Frames with a moving gradient, so the encoder does real work.
std::vector<std::vector<uint8_t>> makeFrames() {
    std::vector<std::vector<uint8_t>> frames(8, std::vector<uint8_t>(size_t(kWidth) * kHeight * 4));
    for (size_t f = 0; f < frames.size(); ++f) {
        uint8_t* p = frames[f].data();
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x, p += 4) {
                p[0] = uint8_t(x + f * 9);
                p[1] = uint8_t(y / 2 + f * 5);
                p[2] = uint8_t((x ^ y) + f);
                p[3] = 255;
            }
        }
    }
    return frames;
}

void BM_WriterEncode(benchmark::State& state) {
    static const std::vector<std::vector<uint8_t>> frames = makeFrames();
    const std::string path =
        (std::filesystem::temp_directory_path() / ("ky_writer_bench_" + std::to_string(getpid()) + ".mp4")).string();
    std::vector<float> sound(size_t(Mp4SamplesPerFrame(44100, 30)) * 2, 0.0f);
    for (auto _ : state) {
        Mp4WriterSettings settings;
        settings.path = path;
        settings.width = kWidth;
        settings.height = kHeight;
        settings.frameRate = 30;
        Mp4Writer writer(settings);
        if (!writer.setUp()) {
            state.SkipWithError("writer set-up failed");
            break;
        }
        const int spf = writer.samplesPerFrame();
        for (int n = 0; n < kFrames; ++n) {
            const auto& frame = frames[size_t(n) % frames.size()];
            writer.appendFrame(frame.data(), kWidth * 4, Mp4PixelFormat::BGRA, true, n);
            writer.appendAudio(sound.data(), spf, int64_t(n) * spf);
        }
        if (!writer.finish()) {
            state.SkipWithError("writer finish failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
    std::filesystem::remove(path);
}
BENCHMARK(BM_WriterEncode)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
