// Frames per second of playing a 1080p H.264 clip (made with ffmpeg at the first run, 4 s at
// 25 fps) through the frame cache, the way a render manager plays: each frame tells the cache the
// new current frame, then asks it for the frame. With workers on (prediction mode 0) the three
// workers decode the coming frames while the caller uses the current one; with workers off
// (prediction mode 7, no window) every frame is decoded on the caller's thread. The caller's own
// work per frame (the drawing the cache overlaps with) is simulated by Arg(1) milliseconds of
// busy waiting, so that the overlap shows.
//
// Run: build/bench/frame_cache_bench
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "comp/CompTreeQuery.h"
#include "comp/LayerManager.h"
#include "comp/RenderAVLayer.h"
#include "render/RenderManager.h"
#include "source/AVSource.h"
#include "source/SourceManager.h"
#include "template/Config.h"
#include "template/TemplateType.h"

using namespace Orrin::Core;

namespace {

constexpr int64_t kFrames = 100;
constexpr double kFps = 25.0;

const std::string& clipPath() {
    static const std::string path = [] {
        const std::string p = "/tmp/ky_frame_cache_bench_1080p.mp4";
        const std::string command =
            "test -s " + p +
            " || ffmpeg -v error -y -f lavfi -i testsrc=size=1920x1080:rate=25:duration=4 -c:v libx264 "
            "-pix_fmt yuv420p " +
            p;
        if (std::system(command.c_str()) != 0) return std::string();
        return p;
    }();
    return path;
}

void busyFor(int64_t milliseconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < end) {}
}

void BM_PlayThroughCache(benchmark::State& state) {
    const bool workers = state.range(0) != 0;
    const int64_t drawMs = state.range(1);
    if (clipPath().empty()) {
        state.SkipWithError("ffmpeg could not make the clip");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        Config config(1920, 1080, kFps, kFrames, "main", TemplateNormal);
        auto manager = std::make_unique<RenderManager>(&config, false, 0u, -1);
        manager->getRenderSettings()->enableSourceCache(true);
        manager->getRenderSettings()->setSourceCacheSize(600LL * 1024 * 1024);
        manager->createSourceManager();
        SourceManager* cache = manager->sourceManager();
        cache->setPredictMode(workers ? 0 : 7);
        const std::string key = manager->createAVFileSource(clipPath(), "clip", 0.0, "");
        AVSource* source = manager->source(key);
        auto* layer = new RenderAVLayer(manager.get());
        layer->setAVSource(source);
        source->useThisSource(layer);
        layer->setLayerDuration(TimeUnit(kFrames, kFps));
        manager->addLayer(layer, false, LayerGroupTypeTemplate);
        state.ResumeTiming();

        for (int64_t f = 0; f < kFrames; ++f) {
            cache->setFrameIndex(f);
            std::map<std::string, std::vector<double>> needed;
            CompTreeQuery::generateSourceTime(manager.get(), TimeUnit(f, kFps), needed);
            auto frame = cache->getDataFromManager(key, needed[key].empty() ? 0.0 : needed[key].front());
            benchmark::DoNotOptimize(frame);
            busyFor(drawMs);
        }

        state.PauseTiming();
        state.counters["sync_decodes"] = static_cast<double>(cache->syncLoadCount());
        state.counters["worker_decodes"] = static_cast<double>(cache->workerLoadCount());
        manager.reset();
        state.ResumeTiming();
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(kFrames) * static_cast<double>(state.iterations()),
                                               benchmark::Counter::kIsRate);
}

BENCHMARK(BM_PlayThroughCache)
    ->ArgNames({"workers", "draw_ms"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 20})
    ->Args({1, 20})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

}  // namespace
