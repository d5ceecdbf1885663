// Peak memory of the command-line host's reverse (kyhost reverse) of a video with sound, by the
// video's length: the pictures go through a temporary file and are read back a range at a time,
// and the sound is mixed into a temporary file and read back from its end a block at a time, so
// the peak stays flat from 5 to 30 minutes (the goal: at most 150 MiB whatever the length, a 2-hour
// file included; 30 minutes already holds 600 MiB of decoded sound, which a whole-sound reverse
// would keep). The inputs are 32x32 pictures at 1 frame a second with a stereo AAC tone, so that
// making them and reversing them stay quick. Reported as the counter "peak_MiB", the child
// process's peak resident memory, beside "sound_MiB", what the whole decoded sound would take
// (as the 16-bit samples the reverse spills to its temporary file).
//
// The pictures' share of the peak does not grow with the length either, but with the size: a
// 20-second 1280x720 clip at 30 fps gives the peak of any length at that size (ReverseHd; 172 MiB
// with the encoder's threads left to x264, 123 MiB with the four the reverse now runs).
//
// Run: build/bench/reverse_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "BenchProcess.h"

namespace {

// The child's peak resident memory over the benchmark's runs of kyhost reverse of input, in MiB; 0
// (the error set) when a run failed.
double reversePeak(benchmark::State& state, const std::string& input, const std::string& out) {
    const std::string kyhost = std::string(KY_BINARY_DIR) + "/tools/kyhost";
    double peak = 0;
    for (auto _ : state) {
        const kybench::ChildRun run = kybench::runTimed("'" + kyhost + "' -y reverse '" + input + "' '" + out + "'");
        if (!run.ok) {
            state.SkipWithError("kyhost reverse failed");
            return 0;
        }
        peak = std::max(peak, run.peakMiB);
    }
    return peak;
}

void ReverseWithSound(benchmark::State& state) {
    const int minutes = static_cast<int>(state.range(0));
    const int seconds = minutes * 60;
    kybench::TempFolder folder("ky_reverse_bench_");
    const std::string input = folder.path() + "/in.mp4", out = folder.path() + "/out.mp4";
    if (folder.path().empty() ||
        kybench::run("ffmpeg -v error -y -f lavfi -i testsrc=size=32x32:rate=1:d=" + std::to_string(seconds) +
                     " -f lavfi -i sine=frequency=440:sample_rate=44100:d=" + std::to_string(seconds) +
                     " -ac 2 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -b:a 64k -shortest '" + input +
                     "'") != 0) {
        state.SkipWithError("ffmpeg could not make the input");
        return;
    }
    state.counters["peak_MiB"] = reversePeak(state, input, out);
    state.counters["sound_MiB"] = seconds * 44100.0 * 2 * sizeof(int16_t) / (1024.0 * 1024.0);
}

void ReverseHd(benchmark::State& state) {
    kybench::TempFolder folder("ky_reverse_bench_");
    const std::string input = folder.path() + "/in.mp4", out = folder.path() + "/out.mp4";
    if (folder.path().empty() ||
        kybench::run("ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=30:d=20 -f lavfi -i "
                     "sine=frequency=440:sample_rate=44100:d=20 -ac 2 -c:v libx264 -preset ultrafast -pix_fmt yuv420p "
                     "-c:a aac -shortest '" +
                     input + "'") != 0) {
        state.SkipWithError("ffmpeg could not make the input");
        return;
    }
    state.counters["peak_MiB"] = reversePeak(state, input, out);
}

}  // namespace

BENCHMARK(ReverseWithSound)->Arg(5)->Arg(30)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(ReverseHd)->Iterations(1)->Unit(benchmark::kSecond);
