// Peak memory of the command-line host's "GIF to video" (kyhost gif2mp4) by the number of the
// GIF's frames and by its size: a GIF is read from its file a piece at a time and decoded frame by
// frame (its check before the work included), so the peak stays flat from 100 to 1,000 frames (the
// encoder's own frames in flight are the most of it); a 4096x4096 GIF (64 MiB
// a frame) holds one canvas besides the encoder's frames, each frame composed on it and lent to
// the writer without a copy (the goal: no more than ffmpeg's peak for the same GIF). ffmpeg's
// conversion of the same GIF is measured beside it for scale.
// Reported as counters: "peak_MiB" (kyhost) and "ffmpeg_peak_MiB", each the child process's peak
// resident memory.
//
// Run: build/bench/gif_to_video_bench
#include <benchmark/benchmark.h>

#include <string>

#include "BenchProcess.h"

namespace {

void GifToVideo(benchmark::State& state) {
    const int frames = static_cast<int>(state.range(0));
    const std::string size = std::to_string(state.range(1)) + "x" + std::to_string(state.range(2));
    kybench::TempFolder folder("ky_gif_bench_");
    const std::string gif = folder.path() + "/in.gif", out = folder.path() + "/out.mp4";
    if (folder.path().empty() || kybench::run("ffmpeg -v error -y -f lavfi -i testsrc=size=" + size +
                                              ":rate=25 -frames:v " + std::to_string(frames) + " '" + gif + "'") != 0) {
        state.SkipWithError("ffmpeg could not make the GIF");
        return;
    }
    const std::string kyhost = std::string(KY_BINARY_DIR) + "/tools/kyhost";
    double peak = 0, reference = 0;
    for (auto _ : state) {
        const kybench::ChildRun run = kybench::runTimed("'" + kyhost + "' -y gif2mp4 '" + gif + "' '" + out + "'");
        if (!run.ok) {
            state.SkipWithError("kyhost gif2mp4 failed");
            return;
        }
        peak = std::max(peak, run.peakMiB);
        const kybench::ChildRun ffmpeg =
            kybench::runTimed("ffmpeg -v error -y -i '" + gif + "' -c:v libx264 -pix_fmt yuv420p '" + out + ".ff.mp4'");
        reference = std::max(reference, ffmpeg.peakMiB);
    }
    state.counters["peak_MiB"] = peak;
    state.counters["ffmpeg_peak_MiB"] = reference;
}

}  // namespace

// Frames, width, height.
BENCHMARK(GifToVideo)
    ->Args({100, 480, 360})
    ->Args({1000, 480, 360})
    ->Args({100, 480, 270})
    ->Args({1000, 480, 270})
    ->Args({10, 4096, 4096})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
