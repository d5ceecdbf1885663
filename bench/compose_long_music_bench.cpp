// The cost of a 1-hour raw MP3 as the music of the command-line host's compose (kyhost compose of a
// 1-second video with --music): the file with the LAME tag FFmpeg's muxer writes, whose music CRC
// matches its frames, against the same file with one byte of a frame changed in place, as gain
// normalisers leave such tags (the CRC fails). A stream longer than ten minutes is counted from its
// packets whatever its tag says, so both should take about the same time and memory (the goal: the
// broken tag within 1.5 times the good one's time, never a decoding of the hour).
//
// Reported as the counters "wall_s" (the child's whole run) and "peak_MiB" (its peak resident
// memory); the load average in the label.
//
// The files are made at the first run: a minute of tone encoded, then its packets repeated to an
// hour (`ffmpeg -stream_loop`), in /tmp.
//
// Run: build/bench/compose_long_music_bench
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "BenchProcess.h"

namespace {

// The video, the good MP3 and the broken one; empty strings when they could not be made.
struct Files {
    std::string video, good, broken;
};

const Files& files() {
    static Files made = [] {
        Files f{"/tmp/ky_compose_music_video.mp4", "/tmp/ky_compose_music_1h.mp3", "/tmp/ky_compose_music_1h_crc.mp3"};
        struct stat info {};
        if (::stat(f.broken.c_str(), &info) == 0) return f;
        const std::string minute = "/tmp/ky_compose_music_minute.mp3";
        const bool ok =
            kybench::run("ffmpeg -v error -y -f lavfi -i testsrc=s=320x240:r=25:d=1 -c:v libx264 '" + f.video + "'") ==
                0 &&
            kybench::run(
                "ffmpeg -v error -y -f lavfi -i 'sine=f=440:d=60:sample_rate=44100' -c:a libmp3lame -b:a "
                "128k '" +
                minute + "'") == 0 &&
            kybench::run("ffmpeg -v error -y -stream_loop 59 -i '" + minute + "' -c copy '" + f.good + "'") == 0;
        if (!ok) return Files{};
        // One byte of a frame's sound, half way through: the tag's CRC fails, the frame decodes.
        std::ifstream in(f.good, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.size() < 1000000) return Files{};
        bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x01);
        std::ofstream(f.broken, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return f;
    }();
    return made;
}

// kyhost compose of the video with the music `state.range(0)` names (0: the good tag, 1: the broken one).
void ComposeLongMusic(benchmark::State& state) {
    const Files& f = files();
    if (f.video.empty()) return state.SkipWithError("ffmpeg could not make the files");
    const std::string kyhost = std::string(KY_BINARY_DIR) + "/tools/kyhost";
    const std::string music = state.range(0) != 0 ? f.broken : f.good;
    double wall = 0, peak = 0;
    for (auto _ : state) {
        const kybench::ChildRun run = kybench::runTimed("'" + kyhost + "' -y compose '" + f.video + "' --music '" +
                                                        music + "' /tmp/ky_compose_music_out.mp4");
        if (!run.ok) return state.SkipWithError("kyhost compose failed");
        wall = std::max(wall, run.wall);
        peak = std::max(peak, run.peakMiB);
    }
    state.counters["wall_s"] = wall;
    state.counters["peak_MiB"] = peak;
    state.SetLabel(std::string(state.range(0) != 0 ? "CRC broken" : "tag whole") + ", load " + kybench::loadAverage());
}

}  // namespace

BENCHMARK(ComposeLongMusic)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
