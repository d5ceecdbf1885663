// Real-time preview of the showcase template (720 × 1280, 25 fps, 200 frames, music): the template
// player plays it from the start to its end through a sound output that pulls at the real-time
// rate and discards the sound, and the frames the player showed are counted against the frames
// that fell due while the sound played. A player that keeps up shows every frame (ratio 1.0); one
// that falls behind skips frames to keep time with the sound, and the skips are reported.
//
// Reported: "shown" (frames presented), "due" (frames of the template), "shown_per_due",
// "skipped" (the player's count), "cpu_ms_per_frame" and "cores" over the whole play. The
// programs of other processes share the cores: the load average is printed with the result.
//
// Run: build/bench/template_play [--benchmark_repetitions=N]
#include <benchmark/benchmark.h>

#include "BenchProcess.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "api/KyCommon.h"
#include "api/internal/EngineAccess.h"
#include "api/template/KyTemplate.h"
#include "api/template/KyTemplatePlayer.h"
#include "platform/NullAudioSink.h"

namespace {

const std::string kTemplate = std::string(KY_SOURCE_DIR) + "/examples/templates/showcase/";

using kybench::loadAverage;
using kybench::processCpu;

class Shown : public KyTemplatePlayerDelegate {
public:
    void playFrameIndex(int64_t frameIndex) override {
        ++count;
        last = frameIndex;
    }
    std::atomic<int64_t> count{0};
    std::atomic<int64_t> last{-1};
};

double g_lastRatio = 0;
int64_t g_lastSkipped = 0;

void BM_PlayShowcase(benchmark::State& state) {
    int64_t shown = 0, due = 0, skipped = 0;
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        auto t = KyTemplate::create(kTemplate, KyTemplate::TypePreview);
        if (!t) {
            state.SkipWithError("template not loaded");
            break;
        }
        auto player = EngineAccess::makeTemplatePlayer(t, {}, []() -> std::unique_ptr<Orrin::Core::AudioSink> {
            return std::make_unique<Orrin::Core::NullAudioSink>();
        });
        auto delegate = std::make_shared<Shown>();
        player->setDelegate(delegate);
        player->commit();
        const double cpuBegin = processCpu();
        const auto begin = std::chrono::steady_clock::now();
        if (!player->start()) {
            state.SkipWithError("player did not start");
            break;
        }
        // In slices: the end of play posts nothing to the main queue that would wake a long drain.
        for (int slice = 0; slice < 2400 && player->isPlay(); ++slice) {
            KyCommon::drainMainQueueUntil([&] { return !player->isPlay(); }, std::chrono::milliseconds(50));
        }
        KyCommon::drainMainQueue();
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        cpu += processCpu() - cpuBegin;
        shown += delegate->count.load();
        due += t->videoDuration();
        skipped += player->skippedFrames();
        player->stop();
    }
    state.counters["shown"] = double(shown);
    state.counters["due"] = double(due);
    state.counters["skipped"] = double(skipped);
    if (due > 0) {
        g_lastRatio = double(shown) / double(due);
        g_lastSkipped = skipped;
        state.counters["shown_per_due"] = g_lastRatio;
        state.counters["cpu_ms_per_frame"] = cpu * 1000.0 / double(due);
    }
    if (wall > 0) state.counters["cores"] = cpu / wall;
}

}  // namespace

BENCHMARK(BM_PlayShowcase)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    kybench::setUpLikeTheHost();
    const std::string before = loadAverage();
    benchmark::RunSpecifiedBenchmarks();
    std::printf("frames shown / frames due = %.3f (goal 1.0), %lld skipped; load average %s at start, %s at end\n",
                g_lastRatio, static_cast<long long>(g_lastSkipped), before.c_str(), loadAverage().c_str());
    benchmark::Shutdown();
    return 0;
}
