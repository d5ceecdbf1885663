// Where the time of an edit export goes, on a 12 s timeline at 1280 × 720, 30 fps (360 frames):
// two 1080p H.264 clips of 6 s and 8 s joined by a 2 s crossfade (the sample transition template
// of examples/edit/effects; a colour adjustment on the first clip), a half-transparent logo
// picture over them and 12 s of music with a 2 s fade-in; the media is made by ffmpeg and
// ImageMagick at the start into a temporary folder.
//   BM_DecodeOnly   ffmpeg decoding both clips (the decoder the media tracks use), frames dropped
//   BM_RenderOnly   the session drawing every frame and reading it back (seeks while paused),
//                   which includes the decoding
//   BM_EncodeOnly   the MP4 writer fed 360 frames of 1280 × 720 and a sound block per frame
//   BM_FfmpegGraph  the same timeline as one ffmpeg command (scale, colour, crossfade, logo, music
//                   with its fade-in) encoded with libx264 as our writer encodes (preset, constant
//                   bit rate, key frames, encoder threads) and AAC: the reference to beat
//   BM_WholeExport  KyEditManager::startRender to the delivered file
// The whole export reports "ratio" = export time / max(decode, render, encode), 1.0 meaning that
// decoding, drawing and encoding overlap perfectly (goal at most 1.15), "peak_mib", the
// process's peak resident memory during the export (goal under 400 MiB), its CPU seconds and,
// against the ffmpeg graph, "wall_x_ffmpeg" and "cpu_x_ffmpeg" (goal: wall at most 1.0). It prints
// where the CPU went, stage by stage: the stages counted on our own threads (StageClock) and the
// threads of the libraries by name (the GL driver's rasterizer, the encoder's threads, the
// clips' decoders).
//
// Other processes share the cores: the load average is printed with the result, and a run is only
// worth comparing with another taken at a similar load.
//
// Run: build/bench/edit_export
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchProcess.h"
#include "EditExportDone.h"
#include "api/KyCommon.h"
#include "api/edit/KyEditManager.h"
#include "api/internal/EngineAccess.h"
#include "edit/public/KyWYRenderTrack.h"
#include "foundation/StageClock.h"
#include "platform/GLContextPool.h"
#include "platform/Mp4Writer.h"
#include "platform/TemplateRenderSession.h"

using Clock = std::chrono::steady_clock;

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kFps = 30;
constexpr int kFrames = 12 * kFps;

double g_decode = 0, g_render = 0, g_encode = 0;
kybench::ChildRun g_ffmpeg;

double since(Clock::time_point begin) { return std::chrono::duration<double>(Clock::now() - begin).count(); }

using kybench::run;

// The media, made once and removed with its folder when the program ends (whichever benchmarks
// the filter chose).
struct Media {
    std::string folder, clipA, clipB, logo, music;
    bool ok = false;
};

const Media& media() {
    static const kybench::TempFolder folder("ky_edit_bench_");
    static const Media m = [] {
        Media made;
        if (folder.path().empty()) return made;
        made.folder = folder.path();
        made.clipA = made.folder + "/a.mp4";
        made.clipB = made.folder + "/b.mp4";
        made.logo = made.folder + "/logo.png";
        made.music = made.folder + "/music.m4a";
        const std::string h264 = " -c:v libx264 -preset veryfast -pix_fmt yuv420p -crf 23 ";
        made.ok = run("ffmpeg -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=30:duration=6" + h264 + "'" +
                      made.clipA + "'") == 0 &&
                  run("ffmpeg -v error -y -f lavfi -i mandelbrot=size=1920x1080:rate=30 -t 8" + h264 + "'" +
                      made.clipB + "'") == 0 &&
                  run("convert -size 320x160 xc:'rgba(240,190,60,0.5)' -fill 'rgba(20,30,40,0.5)' -font "
                      "DejaVu-Sans-Mono -pointsize 60 "
                      "-gravity center -annotate 0 LOGO '" +
                      made.logo + "'") == 0 &&
                  run("ffmpeg -v error -y -f lavfi -i sine=frequency=330:sample_rate=44100:duration=12 -ac 2 "
                      "-c:a aac '" +
                      made.music + "'") == 0;
        return made;
    }();
    return m;
}

void setFadeIn(rapidjson::Value& value, rapidjson::Document::AllocatorType& allocator) {
    if (value.IsObject()) {
        for (auto& member : value.GetObject()) {
            if (std::string(member.name.GetString()) == "fade_in") member.value.SetDouble(2.0);
            setFadeIn(member.value, allocator);
        }
    } else if (value.IsArray()) {
        for (auto& item : value.GetArray()) setFadeIn(item, allocator);
    }
}

// A colour adjustment over the whole clip (less saturated, a little brighter), through the edit
// layer: the public effect handles are not there yet.
bool adjustColour(KyEditManager& manager, const std::string& trackId, double seconds) {
    KyEdit::KyWYEditManager* session = EngineAccess::editSession(manager);
    auto* track = session != nullptr ? dynamic_cast<KyEdit::KyWYRenderTrack*>(session->track(trackId)) : nullptr;
    if (track == nullptr) return false;
    KyEdit::KyWYGenericEffect* effect =
        track->addGenericEffect(KyEdit::KyWYGenericEffectColorAdjustment, seconds, 0, nullptr);
    return effect != nullptr && effect->setAttributeFloat("saturation", -0.4f) &&
           effect->setAttributeFloat("brightness", 0.1f);
}

// The 2 s crossfade from the first clip into the second, through the edit layer as well.
bool crossfade(KyEditManager& manager, const std::string& trackId) {
    KyEdit::KyWYEditManager* session = EngineAccess::editSession(manager);
    auto* track = session != nullptr ? dynamic_cast<KyEdit::KyWYRenderTrack*>(session->track(trackId)) : nullptr;
    const KyEdit::KyWYResource fade(KyEdit::KyWYResourceTypeTransition,
                                    std::string(KY_SOURCE_DIR) + "/examples/edit/effects/transition-crossfade");
    return track != nullptr && track->setTransition(fade, 2.0, nullptr);
}

bool hasCrossfade(KyEditManager& manager) {
    KyEdit::KyWYEditManager* session = EngineAccess::editSession(manager);
    if (session == nullptr) return false;
    for (const auto& [id, track] : session->tracks()) {
        auto* render = dynamic_cast<KyEdit::KyWYRenderTrack*>(track);
        if (render != nullptr && render->hasTransition()) return true;
    }
    return false;
}

int colourAdjustments(KyEditManager& manager) {
    KyEdit::KyWYEditManager* session = EngineAccess::editSession(manager);
    int count = 0;
    if (session == nullptr) return count;
    for (const auto& [id, track] : session->tracks()) {
        if (auto* render = dynamic_cast<KyEdit::KyWYRenderTrack*>(track)) count += render->numGenericEffects();
    }
    return count;
}

// The timeline as a new manager; the music's fade-in goes in through the project document.
std::shared_ptr<KyEditManager> timeline() {
    const Media& m = media();
    KyEditOptions options;
    options.width = kWidth;
    options.height = kHeight;
    options.fps = kFps;
    auto built = KyEditManager::create(options);
    built->setDurationInFrame(kFrames);
    auto clips = built->addNewGroup();
    auto a = built->createMediaTrack(KyResource(KyResource::MediaFile, m.clipA));
    auto b = built->createMediaTrack(KyResource(KyResource::MediaFile, m.clipB));
    auto overlay = built->addNewGroup();
    auto logo = built->createMediaTrack(KyResource(KyResource::MediaFile, m.logo));
    auto sound = built->addNewGroup();
    auto music = built->createAudioTrack(KyResource(KyResource::AudioFile, m.music));
    if (!a || !b || !logo || !music) return nullptr;
    clips->addTrack(a->trackId(), 0.0);
    clips->addTrack(b->trackId(), 4.0);
    logo->setDuration(12.0);
    overlay->addTrack(logo->trackId(), 0.0);
    sound->addTrack(music->trackId(), 0.0);
    if (!adjustColour(*built, a->trackId(), 6.0) || !crossfade(*built, a->trackId())) return nullptr;
    rapidjson::Document doc;
    const std::string text = built->toJson().value_or("");
    doc.Parse(text.c_str());
    setFadeIn(doc, doc.GetAllocator());
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    doc.Accept(writer);
    built->stop();
    auto reloaded = KyEditManager::create(options, buffer.GetString());
    if (colourAdjustments(*reloaded) != 1 || !hasCrossfade(*reloaded)) {
        std::fprintf(stderr,
                     "edit export: the colour adjustment or the crossfade did not survive the project document\n");
        return nullptr;
    }
    return reloaded;
}

using kybench::PeakMeter;

void BM_DecodeOnly(benchmark::State& state) {
    if (!media().ok) return state.SkipWithError("no media (ffmpeg, ImageMagick)");
    for (auto _ : state) {
        const auto begin = Clock::now();
        for (const std::string& clip : {media().clipA, media().clipB})
            run("ffmpeg -v error -i '" + clip + "' -f null -");
        g_decode = since(begin);
    }
}

void BM_RenderOnly(benchmark::State& state) {
    auto manager = media().ok ? timeline() : nullptr;
    if (!manager) return state.SkipWithError("no timeline");
    for (auto _ : state) {
        const PeakMeter meter;
        const auto begin = Clock::now();
        for (int frame = 0; frame < kFrames; ++frame) manager->seek(static_cast<float>(frame) / kFps);
        g_render = since(begin);
        state.counters["peak_mib"] = meter.peak();
    }
    state.SetItemsProcessed(kFrames);
}

void BM_EncodeOnly(benchmark::State& state) {
    const std::string path = media().folder + "/encode.mp4";
    std::vector<uint8_t> picture(size_t(kWidth) * kHeight * 4);
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint8_t>((i * 7) ^ (i >> 11));
    for (auto _ : state) {
        const PeakMeter meter;
        const auto begin = Clock::now();
        Orrin::Core::Mp4WriterSettings settings;
        settings.exporter = Orrin::Core::Mp4Exporter::EditExport;
        settings.path = path;
        settings.width = kWidth;
        settings.height = kHeight;
        settings.frameRate = kFps;
        settings.threads = Orrin::Core::TemplateRenderSession::kExportTuning.encoderThreads;  // as the export encodes
        Orrin::Core::Mp4Writer writer(settings);
        if (!writer.setUp()) return state.SkipWithError("writer set-up failed");
        std::vector<float> sound(size_t(writer.samplesPerFrame()) * 2, 0.0f);
        for (int i = 0; i < kFrames; ++i) {
            picture[size_t(i) * 4 % picture.size()] ^= 0xFF;  // each frame differs
            writer.appendFrame(picture.data(), kWidth * 4, Orrin::Core::Mp4PixelFormat::RGBA, false, i);
            writer.appendAudio(sound.data(), writer.samplesPerFrame(), int64_t(i) * writer.samplesPerFrame());
        }
        if (!writer.finish()) return state.SkipWithError("writer failed");
        g_encode = since(begin);
        state.counters["peak_mib"] = meter.peak();
    }
    std::filesystem::remove(path);
    state.SetItemsProcessed(kFrames);
}

// The timeline as an ffmpeg filter graph: the middle of each clip at its own size (the edit draws
// a 1080p clip unscaled, centred on the 720p output), the first one's colour
// adjusted over its 6 s (less saturated, a little brighter), the 2 s crossfade from 4 s, the logo
// over the middle and the music faded in over 2 s; encoded as the writer encodes (libx264 with its
// preset, average bit rate without a rate buffer or macroblock tree and key frame interval, the
// export's encoder threads; AAC at 64 kbit/s).
std::string ffmpegGraph(const std::string& output) {
    const Media& m = media();
    const int64_t rate = Orrin::Core::Mp4AverageBitRate(kWidth, kHeight, kFps, 0.25);
    const int threads = Orrin::Core::TemplateRenderSession::kExportTuning.encoderThreads;
    const std::string size = std::to_string(kWidth) + ":" + std::to_string(kHeight);
    const std::string graph = "[0:v]crop=" + size + ",eq=saturation=0.6:brightness=0.1[a];[1:v]crop=" + size +
                              "[b];[a][b]xfade=transition=fade:duration=2:offset=4[ab];[ab][2:v]" +
                              "overlay=(W-w)/2:(H-h)/2:shortest=1,format=yuv420p[v];[3:a]afade=t=in:d=2[s]";
    return "ffmpeg -v error -y -i '" + m.clipA + "' -i '" + m.clipB + "' -loop 1 -framerate " + std::to_string(kFps) +
           " -t 12 -i '" + m.logo + "' -i '" + m.music + "' -filter_complex '" + graph +
           "' -map '[v]' -map '[s]' -c:v libx264 -preset veryfast -b:v " + std::to_string(rate) +
           " -x264-params mbtree=0 -g " + std::to_string(2 * kFps) +
           (threads > 0 ? " -threads " + std::to_string(threads) : std::string()) +
           " -c:a aac -b:a 64000 -ar 44100 -ac 2 -t 12 '" + output + "'";
}

void BM_FfmpegGraph(benchmark::State& state) {
    if (!media().ok) return state.SkipWithError("no media (ffmpeg, ImageMagick)");
    const std::string output = media().folder + "/graph.mp4";
    for (auto _ : state) {
        g_ffmpeg = kybench::runTimed(ffmpegGraph(output));
        if (!g_ffmpeg.ok) return state.SkipWithError("the ffmpeg graph failed");
    }
    std::filesystem::remove(output);
    state.counters["cpu_s"] = g_ffmpeg.cpu;
    state.counters["peak_mib"] = g_ffmpeg.peakMiB;
    state.SetItemsProcessed(kFrames);
}

// Where the export's CPU went: the stages counted on our threads, the library threads by name.
void printStages(double cpu, const std::map<std::string, double>& threads) {
    using Orrin::Core::ExportStage;
    using Orrin::Core::StageClock;
    double rasterizer = 0, encoder = 0, decoder = 0;
    for (const auto& [name, seconds] : threads) {
        if (name.rfind("llvmpipe", 0) == 0) rasterizer += seconds;
        if (name == "ky.mp4.x264") encoder += seconds;
        if (name == "ky.decode.ahead") decoder += seconds;
    }
    const double counted[] = {StageClock::seconds(ExportStage::Decode),   StageClock::seconds(ExportStage::Convert),
                              StageClock::seconds(ExportStage::Upload),   StageClock::seconds(ExportStage::Draw),
                              StageClock::seconds(ExportStage::ReadBack), StageClock::seconds(ExportStage::ToYuv),
                              StageClock::seconds(ExportStage::Encode),   StageClock::seconds(ExportStage::Sound)};
    struct Row {
        const char* stage;
        double seconds;
        std::string where;
    };
    const Row rows[] = {
        {"decode", counted[0] + decoder, "decode-ahead threads, plus what the GL thread decodes (in draw)"},
        {"conversion of decoded pictures", counted[1], "on the GL thread inside draw unless counted here"},
        {"upload", counted[2], "GL thread"},
        {"draw, issuing", counted[3], "GL thread: the frame's draws, conversion and decoding on it included"},
        {"draw, rasterizer", rasterizer, "llvmpipe threads"},
        {"read-back", counted[4], "GL thread and the reader's thread"},
        {"conversion to YUV", counted[5], "writer thread"},
        {"encode, writer thread", counted[6], "x264's calls and the muxing"},
        {"encode, x264 threads", encoder, "x264's own threads"},
        {"sound", counted[7], "mix (GL thread) and AAC (writer thread)"},
    };
    double sum = 0;
    std::fprintf(stderr, "edit export CPU by stage (%.2f s in all):\n", cpu);
    for (const Row& row : rows) {
        sum += row.seconds;
        std::fprintf(stderr, "  %-32s %6.2f s  %4.1f %%  (%s)\n", row.stage, row.seconds,
                     cpu > 0 ? 100.0 * row.seconds / cpu : 0.0, row.where.c_str());
    }
    std::fprintf(stderr, "  %-32s %6.2f s  %4.1f %%\n", "the rest", cpu - sum,
                 cpu > 0 ? 100.0 * (cpu - sum) / cpu : 0.0);
    std::fprintf(stderr, "edit export CPU by thread:");
    for (const auto& [name, seconds] : threads) {
        if (seconds >= 0.01) std::fprintf(stderr, " %s %.2f s;", name.c_str(), seconds);
    }
    std::fprintf(stderr, "\n");
}

using Done = kybench::EditExportDone;

void BM_WholeExport(benchmark::State& state) {
    auto manager = media().ok ? timeline() : nullptr;
    if (!manager) return state.SkipWithError("no timeline");
    const std::string output = media().folder + "/export.mp4";
    double wall = 0;
    double peak = 0;
    double before = 0;
    double cpu = 0;
    std::map<std::string, double> threads;
    for (auto _ : state) {
        auto done = std::make_shared<Done>();
        manager->setDelegate(done);
        manager->setOutputPath(output);
        const PeakMeter meter;
        Orrin::Core::StageClock::reset();
        Orrin::Core::StageClock::setEnabled(true);
        kybench::ThreadCpuSampler sampler;
        const double cpuBegin = kybench::processCpu();
        const auto begin = Clock::now();
        if (!manager->startRender()) return state.SkipWithError("export refused");
        KyCommon::drainMainQueueUntil([&] { return done->ended.load(); }, std::chrono::minutes(10));
        wall = since(begin);
        cpu = kybench::processCpu() - cpuBegin;
        sampler.stop();
        Orrin::Core::StageClock::setEnabled(false);
        threads = sampler.byName();
        peak = meter.peak();
        before = meter.before;
        if (done->failed) return state.SkipWithError("export failed");
    }
    manager->stop();
    const double bound = std::max({g_decode, g_render, g_encode});
    const double ratio = bound > 0 ? wall / bound : 0.0;
    state.SetItemsProcessed(kFrames);
    state.counters["ratio"] = ratio;
    state.counters["peak_mib"] = peak;
    state.counters["before_mib"] = before;
    state.counters["cpu_s"] = cpu;
    const bool graph = g_ffmpeg.ok && g_ffmpeg.wall > 0 && g_ffmpeg.cpu > 0;
    if (graph) {
        state.counters["wall_x_ffmpeg"] = wall / g_ffmpeg.wall;
        state.counters["cpu_x_ffmpeg"] = cpu / g_ffmpeg.cpu;
    }
    std::fprintf(
        stderr,
        "edit export: %.2f s wall for %d frames; decode %.2f s, render %.2f s, encode %.2f s; ratio "
        "export / max = %.3f (goal <= 1.15); peak memory %.0f MiB (goal < 400; %.0f MiB before the export); load "
        "average %s\n",
        wall, kFrames, g_decode, g_render, g_encode, ratio, peak, before, kybench::loadAverage().c_str());
    if (graph) {
        std::fprintf(stderr,
                     "ffmpeg graph: %.2f s wall, %.2f s CPU, peak %.0f MiB; the export against it: wall %.2f x, CPU "
                     "%.2f x (goal: wall <= 1)\n",
                     g_ffmpeg.wall, g_ffmpeg.cpu, g_ffmpeg.peakMiB, wall / g_ffmpeg.wall, cpu / g_ffmpeg.cpu);
    }
    printStages(cpu, threads);
}

}  // namespace

BENCHMARK(BM_DecodeOnly)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_RenderOnly)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_EncodeOnly)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_FfmpegGraph)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_WholeExport)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
