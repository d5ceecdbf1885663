// Time to refuse a WAV file whose chunks would make FFmpeg allocate 1.34 GB (a LIST chunk behind
// an RF64 file's sound data, and behind 4,100 empty chunks), through the SDK's sound reader and
// the media reader of a user's files; an intact WAV file's open for comparison. The refusal is
// the chunk walk alone: well under a millisecond for the 208-byte file, a few for the 33 KB one.
//
// Run: build/bench/damaged_wav_open
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "audio/AudioFFmpegReader.h"
#include "foundation/CoreLog.h"
#include "platform/VideoSourceProvider.h"
#include "support/WavFixtures.h"

namespace {

std::string writeFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = "/tmp/ky_damaged_wav_bench_" + name;
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
    return path;
}

std::vector<uint8_t> intactWav() {
    std::vector<uint8_t> bytes = kytest::wavWithListBehindJunk(0);
    bytes.resize(bytes.size() - 28);  // without the LIST chunk
    return bytes;
}

const std::string& fileOf(int which) {
    static const std::string files[] = {writeFile("rf64.wav", kytest::rf64WavWithListBehindData()),
                                        writeFile("junk.wav", kytest::wavWithListBehindJunk()),
                                        writeFile("intact.wav", intactWav())};
    return files[which];
}

void SoundReader(benchmark::State& state) {
    setLoggerLevel(0);
    const std::string& path = fileOf(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        Orrin::Audio::AudioFFmpegReader reader(path);
        benchmark::DoNotOptimize(reader.valid());
    }
}

void MediaReader(benchmark::State& state) {
    setLoggerLevel(0);
    const std::string& path = fileOf(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        Orrin::Core::VideoSourceProvider provider(path, nullptr);
        benchmark::DoNotOptimize(provider.getMetadata().getDurationInSeconds());
    }
}

}  // namespace

// 0: RF64 with a LIST behind its sound data; 1: a LIST behind 4,100 chunks; 2: an intact file.
BENCHMARK(SoundReader)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(MediaReader)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
