// The cost of opening a 3-hour sound file (ADTS AAC, MP3, Ogg Opus; 0: ADTS, 1: MP3, 2: Opus)
// against FFmpeg's own read of its packets, which the length count repeats: the SDK's sound reader
// (the waveform's and the mixer's) and the music decoder of the compositor, each on a file whose
// count is not kept yet (the file's time is moved before each open) and once it is. An open of a
// file not counted yet should cost at most twice the packet read.
//
// The files are made at the first run: a minute of tone encoded, then its packets repeated to three
// hours (`ffmpeg -stream_loop`), in /tmp.
//
// Run: build/bench/long_sound_open
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

#include "audio/AudioFFmpegReader.h"
#include "foundation/CoreLog.h"
#include "platform/SoundFileDecoder.h"

namespace {

const std::string& fileOf(int which) {
    static const char* const kKinds[][2] = {
        {"aac", "-c:a aac -b:a 64k -f adts"}, {"mp3", "-c:a libmp3lame -b:a 64k"}, {"opus", "-c:a libopus -b:a 48k"}};
    static std::string files[3];
    std::string& path = files[which];
    if (path.empty()) {
        const std::string minute = std::string("/tmp/ky_long_sound_minute.") + kKinds[which][0];
        path = std::string("/tmp/ky_long_sound_3h.") + kKinds[which][0];
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0) {
            const std::string make =
                std::string("ffmpeg -v error -y -f lavfi -i 'sine=f=440:d=60:sample_rate=48000' ") + kKinds[which][1] +
                " '" + minute + "' && ffmpeg -v error -y -stream_loop 179 -i '" + minute + "' -c copy " +
                (which == 0 ? "-f adts " : "") + "'" + path + "'";
            if (std::system(make.c_str()) != 0) path.clear();
        }
    }
    return path;
}

// A new modification time: the file is counted anew.
void touch(const std::string& path) { ::utimensat(AT_FDCWD, path.c_str(), nullptr, 0); }

void FfmpegPacketRead(benchmark::State& state) {
    const std::string& path = fileOf(static_cast<int>(state.range(0)));
    if (path.empty()) return state.SkipWithError("ffmpeg could not make the file");
    for (auto _ : state) {
        AVFormatContext* format = nullptr;
        if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return state.SkipWithError("open");
        AVPacket* packet = av_packet_alloc();
        int64_t packets = 0;
        while (av_read_frame(format, packet) >= 0) {
            ++packets;
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
        avformat_close_input(&format);
        benchmark::DoNotOptimize(packets);
    }
}

// Opens the file `state.range(0)` names with `open` each round; `state.range(1)` 1: its count is kept
// from an open before.
template <typename Open>
void opens(benchmark::State& state, Open open) {
    setLoggerLevel(0);
    const std::string& path = fileOf(static_cast<int>(state.range(0)));
    if (path.empty()) return state.SkipWithError("ffmpeg could not make the file");
    const bool counted = state.range(1) != 0;
    for (auto _ : state) {
        if (!counted) touch(path);
        benchmark::DoNotOptimize(open(path));
    }
}

void SoundReaderOpen(benchmark::State& state) {
    opens(state, [](const std::string& path) { return Orrin::Audio::AudioFFmpegReader(path).lengthInSamples; });
}

void MusicDecoderOpen(benchmark::State& state) {
    opens(state, [](const std::string& path) { return Orrin::Core::SoundFileDecoder(path).length(); });
}

}  // namespace

BENCHMARK(FfmpegPacketRead)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(3);
// Second argument 1: the file's count is kept from an open before.
BENCHMARK(SoundReaderOpen)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(MusicDecoderOpen)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond)->Iterations(3);
