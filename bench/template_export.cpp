// Where the time of a template export goes, on the bundled basic template (540 × 960, 100 frames):
//   BM_RenderOnly   draw each frame and read it back, pixels thrown away
//   BM_EncodeOnly   the MP4 writer fed with frames rendered beforehand (plus a sound block each)
//   BM_WholeExport  KyTemplateRender from start to the delivered file
// Each reports frames per second ("items_per_second"); the whole export also reports its rate as
// a fraction of the slower of the two parts ("of_bound": 1.0 means drawing and encoding overlap
// perfectly).
//
// Run: build/bench/template_export
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "api/KyCommon.h"
#include "api/template/KyTemplate.h"
#include "api/template/KyTemplateRender.h"
#include "gl/GLTexture.h"
#include "platform/GLContextPool.h"
#include "platform/GLFrameReader.h"
#include "platform/Mp4Writer.h"
#include "render/RenderContext.h"
#include "template/Config.h"

using namespace Orrin::Core;

namespace {

const std::string kTemplate = std::string(KY_SOURCE_DIR) + "/examples/templates/basic/";
double g_renderFps = 0;
double g_encodeFps = 0;

std::string tempFile(const char* name) {
    return (std::filesystem::temp_directory_path() / (std::string(name) + std::to_string(getpid()) + ".mp4")).string();
}

// Renders every frame of the template, handing each read-back frame to consume.
int renderAll(const std::function<void(const uint8_t*, int, Mp4PixelFormat)>& consume) {
    Config config(kTemplate);
    void* context = GLContextGet(0, 0, nullptr);
    GLContextMakeCurrent(context);
    int frames = 0;
    {
        GLFrameReader reader(config.outputWidth(), config.outputHeight());
        if (reader.prepare()) {
            RenderContext rc(&config, context, true, reader.renderTexture(), -1);
            const GLFrameReader::Consumer sink = [&](const uint8_t* p, int stride, Mp4PixelFormat f, int64_t) {
                consume(p, stride, f);
                return true;
            };
            do {
                rc.draw(GLTexture());
                reader.readFrame(frames++, sink);
            } while (rc.stepForward());
            reader.flush(sink);
        }
        reader.release();
    }
    GLContextDoneUse(context);
    return frames;
}

void BM_RenderOnly(benchmark::State& state) {
    int64_t frames = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        frames += renderAll([](const uint8_t* p, int, Mp4PixelFormat) { benchmark::DoNotOptimize(p[0]); });
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    }
    state.SetItemsProcessed(frames);
    g_renderFps = seconds > 0 ? frames / seconds : 0;
}

void BM_EncodeOnly(benchmark::State& state) {
    Config probe(kTemplate);
    const int width = probe.outputWidth();
    const int height = probe.outputHeight();
    static std::vector<std::vector<uint8_t>> frames;
    static Mp4PixelFormat format = Mp4PixelFormat::RGBA;
    if (frames.empty()) {
        renderAll([&](const uint8_t* p, int stride, Mp4PixelFormat f) {
            format = f;
            std::vector<uint8_t> copy(size_t(width) * height * 4);
            for (int y = 0; y < height; ++y) std::memcpy(copy.data() + size_t(y) * width * 4, p + size_t(y) * stride, size_t(width) * 4);
            frames.push_back(std::move(copy));
        });
    }
    const std::string path = tempFile("ky_template_encode_");
    int64_t count = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        Mp4WriterSettings settings;
        settings.path = path;
        settings.width = width;
        settings.height = height;
        settings.frameRate = probe.frameRate();
        Mp4Writer writer(settings);
        if (!writer.setUp()) {
            state.SkipWithError("writer set-up failed");
            break;
        }
        std::vector<float> sound(size_t(writer.samplesPerFrame()) * 2, 0.0f);
        for (size_t i = 0; i < frames.size(); ++i) {
            writer.appendFrame(frames[i].data(), width * 4, format, true, int64_t(i));
            writer.appendAudio(sound.data(), writer.samplesPerFrame(), int64_t(i) * writer.samplesPerFrame());
        }
        writer.finish();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        count += int64_t(frames.size());
    }
    std::filesystem::remove(path);
    state.SetItemsProcessed(count);
    g_encodeFps = seconds > 0 ? count / seconds : 0;
}

class Done : public KyTemplateRenderDelegate {
public:
    void templateRenderStarted() override {}
    void templateRenderProgress(float) override {}
    void templateRenderFinished(const std::string&) override { ended = true; }
    void templateRenderFailed(const KyError&) override { ended = failed = true; }
    void templateRenderCancelled() override { ended = failed = true; }
    std::atomic<bool> ended{false};
    std::atomic<bool> failed{false};
};

void BM_WholeExport(benchmark::State& state) {
    const std::string path = tempFile("ky_template_export_");
    int64_t frames = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        auto t = KyTemplate::create(kTemplate, KyTemplate::TypeExport);
        auto render = KyTemplateRender::create(t);
        auto done = std::make_shared<Done>();
        render->setDelegate(done);
        render->setOutputPath(path);
        render->start();
        KyCommon::drainMainQueueUntil([&] { return done->ended.load(); }, std::chrono::minutes(5));
        render.reset();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        if (done->failed) {
            state.SkipWithError("export failed");
            break;
        }
        frames += t->videoDuration();
    }
    std::filesystem::remove(path);
    state.SetItemsProcessed(frames);
    const double fps = seconds > 0 ? frames / seconds : 0;
    const double bound = std::min(g_renderFps, g_encodeFps);
    if (bound > 0) state.counters["of_bound"] = fps / bound;
}

}  // namespace

BENCHMARK(BM_RenderOnly)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_EncodeOnly)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_WholeExport)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
