// CPU cost a frame of converting decoded 1080p video to the packed B, G, R, A rows the engine draws,
// by the frame's colour: 10-bit HLG (BT.2020, what phones record by default) goes through the tone
// mapping (linear light, primaries, Hable's curve, BT.1886 coding), 10-bit and 8-bit BT.709 through
// swscale's plain path. One frame of each clip (made by ffmpeg), decoded once, converted at its
// own size on every iteration; the time a frame is the benchmark's, "fps" the frames a second one
// thread converts.
//
// Run: build/bench/tone_map_bench
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "BenchProcess.h"
#include "platform/VideoFrameConverter.h"

namespace {

struct Clip {
    const char* name;
    std::string encode;  // ffmpeg's output options for the 1080p test pattern
};

const Clip kClips[] = {
    {"hlg_10bit",
     "-vf zscale=tin=bt709:pin=bt709:min=bt709:rin=tv:t=arib-std-b67:p=bt2020:m=bt2020nc:r=tv:npl=1000,"
     "format=yuv420p10le -c:v libx265 -x265-params log-level=error -color_primaries bt2020 -color_trc "
     "arib-std-b67 -colorspace bt2020nc"},
    {"bt709_10bit",
     "-pix_fmt yuv420p10le -c:v libx265 -x265-params log-level=error -color_primaries bt709 -color_trc "
     "bt709 -colorspace bt709"},
    {"bt709_8bit", "-pix_fmt yuv420p -c:v libx264 -color_primaries bt709 -color_trc bt709 -colorspace bt709"},
};

// The first frame of a file's video, decoded by FFmpeg; null when it cannot be read.
AVFrame* firstFrame(const std::string& path) {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return nullptr;
    AVFrame* frame = nullptr;
    const AVCodec* codec = nullptr;
    const int index = avformat_find_stream_info(format, nullptr) >= 0
                          ? av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0)
                          : -1;
    AVCodecContext* decoder = index >= 0 ? avcodec_alloc_context3(codec) : nullptr;
    if (decoder != nullptr && avcodec_parameters_to_context(decoder, format->streams[index]->codecpar) >= 0 &&
        avcodec_open2(decoder, codec, nullptr) >= 0) {
        AVPacket* packet = av_packet_alloc();
        frame = av_frame_alloc();
        bool got = false;
        while (!got && av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == index) avcodec_send_packet(decoder, packet);
            av_packet_unref(packet);
            got = avcodec_receive_frame(decoder, frame) >= 0;
        }
        if (!got) {
            avcodec_send_packet(decoder, nullptr);
            got = avcodec_receive_frame(decoder, frame) >= 0;
        }
        if (!got) av_frame_free(&frame);
        av_packet_free(&packet);
    }
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
    return frame;
}

void ConvertFrame(benchmark::State& state) {
    const Clip& clip = kClips[state.range(0)];
    state.SetLabel(clip.name);
    kybench::TempFolder folder("ky_tone_bench_");
    const std::string path = folder.path() + "/clip.mp4";
    const std::string make = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v 2 " +
                             clip.encode + " '" + path + "'";
    if (folder.path().empty() || kybench::run(make) != 0) {
        state.SkipWithError(("ffmpeg could not make the clip: " + make).c_str());
        return;
    }
    AVFrame* frame = firstFrame(path);
    if (frame == nullptr) {
        state.SkipWithError("the clip's first frame cannot be decoded");
        return;
    }
    Orrin::Core::VideoFrameConverter converter(path);
    for (auto _ : state) {
        std::shared_ptr<Orrin::Core::KyPixelData> picture =
            converter.convert(frame, frame->width, frame->height, Orrin::Core::BaseVideoSourceProvider::Crop());
        if (!picture) {
            state.SkipWithError("the frame cannot be converted");
            break;
        }
        benchmark::DoNotOptimize(picture->data);
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    av_frame_free(&frame);
}

}  // namespace

BENCHMARK(ConvertFrame)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
