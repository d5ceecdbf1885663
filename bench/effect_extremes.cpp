// One frame of a 720 x 1280 layer for each effect given the extreme values a hostile template can
// hold (outputs of 1e9 percent, corners at 1e9, a reflection floor far away, huge blur lengths),
// drawn headless through Mesa's surfaceless EGL. Each row reports the frame's time and the peak
// resident memory of the process so far ("peak_MiB"): the canvas budget keeps both small.
//
// The Chain rows run a whole layer's chain in a 320 x 240 composition: effects after a growing
// one (a tile of 2000 %) and long stacks of one effect. Their goal is at most 300 MB and 2 s a
// frame; run one row at a time (--benchmark_filter) for its own peak.
//
// The Placed rows run a tile of 2000 % and a blur of 60 (or a corner pin) on a layer of a
// 720 x 1280 composition placed as a template places it (turned, in 3-D, with a layer style,
// scaled to 5 %): the chain works on the part of the canvas that reaches the composition, or, on
// the layer scaled to 5 % (the whole canvas seen), at a fraction of its size. The goal is at most
// 300 MB over the PlacedNoEffects row (the same layer without effects) and 2 s a frame. The
// Placed3DStyledTilePinBlurGlow row runs the whole chain of the Chain rows (tile, corner pin, blur
// 60, glow) on such a layer, moved, turned by 30 degrees in 3-D and with a drop shadow; its goal
// is to cost no more than the chain did before the chain's crop and scale (the same template
// through `kyhost render` of both builds, whole processes).
//
// The Template rows are that layer as a template folder made in set-up, one frame drawn by the
// command-line host as a whole process: TemplateTilePinBlurGlow with the template's own 320 x 240
// PNG, TemplatePhotoTilePinBlurGlow with a user's 1600 x 1200 JPEG (ImageMagick) in the layer's
// slot, fitted by cover. Each reports the child's CPU seconds ("cpu_s"); with KY_BENCH_BASE_KYHOST
// naming another build's kyhost, that host draws the same frame in turn with each run
// ("base_cpu_s", and "ratio" this build's over it, the median of the runs' ratios).
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "BenchContext.h"
#include "BenchProcess.h"
#include "comp/RenderEffect.h"
#include "comp/RenderEffectManager.h"
#include "comp/RenderLayer.h"
#include "gl/Driver.h"
#include "render/RenderManager.h"
#include "source/AVSource.h"
#include "template/Config.h"

using namespace Orrin::Core;

namespace {

constexpr int kWidth = 720;
constexpr int kHeight = 1280;

double peakMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_ExtremeEffect(benchmark::State& state, const char* name, const char* data) {
    if (!kybench::makeContext()) {
        state.SkipWithError("no surfaceless EGL context");
        return;
    }
    Config config(kWidth, kHeight, 25.0, 1, "main", TemplateNormal);
    auto manager = std::make_unique<RenderManager>(&config, false, 0u, -1);
    const unsigned input = kybench::randomTexture(kWidth, kHeight);
    {
        RenderLayer layer(manager.get(), 0, false);
        layer.layerSizeExtendData().reset(Vec2i(kWidth, kHeight));
        std::unique_ptr<RenderEffect> effect(RenderEffectManager::createEffect(name, &layer));
        if (!effect) {
            state.SkipWithError("effect not registered");
            return;
        }
        rapidjson::Document doc;
        doc.Parse((std::string(R"({"data": )") + data + "}").c_str());
        effect->loadFromJson(doc, &config);
        int64_t frame = 0;
        for (auto _ : state) {
            layer.layerSizeExtendData().reset(Vec2i(kWidth, kHeight));
            effect->draw(GLTexture(input, false), TimeUnit(frame++, 25.0));
            Driver::GL()->glFinish();
        }
        effect->unprepare();
    }
    Driver::GL()->glDeleteTextures(1, &input);
    manager.reset();
    state.counters["peak_MiB"] = peakMiB();
}

using ChainEffects = std::vector<std::pair<const char*, std::string>>;

// A layer of a sourceWidth x sourceHeight picture in a 320 x 240 composition running effects
// (match name, effect JSON) as its chain, one frame an iteration.
void BM_EffectChain(benchmark::State& state, int sourceWidth, int sourceHeight, const ChainEffects& effects) {
    if (!kybench::makeContext()) {
        state.SkipWithError("no surfaceless EGL context");
        return;
    }
    Config config(320, 240, 25.0, 1, "main", TemplateNormal);
    auto manager = std::make_unique<RenderManager>(&config, false, 0u, -1);
    const unsigned input = kybench::randomTexture(sourceWidth, sourceHeight);
    {
        RenderLayer layer(manager.get(), 0, false);
        layer.layerSizeExtendData().reset(Vec2i(sourceWidth, sourceHeight));
        // KY_BENCH_PLAIN_CHAIN=1: the plain chain (a target per effect, whole canvases, no chain
        // budget), for the figures before the chain's shortcuts.
        const char* plain = std::getenv("KY_BENCH_PLAIN_CHAIN");
        if (plain != nullptr && std::string(plain) == "1") {
            layer.setEffectChainShortcuts(false);
            layer.effectChainBudget().setLimits(int64_t(1) << 40, int64_t(1) << 40);
        }
        for (const auto& [name, json] : effects) {
            RenderEffect* effect = RenderEffectManager::createEffect(name, &layer);
            if (effect == nullptr) {
                state.SkipWithError("effect not registered");
                return;
            }
            rapidjson::Document doc;
            doc.Parse(json.c_str());
            effect->loadFromJson(doc, &config);
            layer.addEffect(effect);
        }
        // One frame first: programs built, targets made.
        int64_t frame = 0;
        layer.draw(GLTexture(input, false), TimeUnit(frame++, 25.0));
        Driver::GL()->glFinish();
        for (auto _ : state) {
            layer.draw(GLTexture(input, false), TimeUnit(frame++, 25.0));
            Driver::GL()->glFinish();
        }
        state.counters["canvas_w"] = layer.layerSizeExtendData().extendedSize.x;
        state.counters["canvas_h"] = layer.layerSizeExtendData().extendedSize.y;
        layer.unprepare();
    }
    Driver::GL()->glDeleteTextures(1, &input);
    manager.reset();
    state.counters["peak_MiB"] = peakMiB();
}

const char* const kTile2000 = R"({"data": [160, 120, 100, 100, 2000, 2000, 0, 0, 0]})";
const char* const kBlur60 = R"({"data": 60})";
const char* const kPin = R"({"data": [-3000, -2000, 3320, -2000, -3000, 2240, 3320, 2240]})";
const char* const kGlow = R"({"name": "WY_Glow", "data": [
    {"param_index": 1, "type": 5, "frames": 1, "value": 60},
    {"param_index": 2, "type": 5, "frames": 1, "value": 100},
    {"param_index": 3, "type": 5, "frames": 1, "value": 100},
    {"param_index": 4, "type": 10, "frames": 1, "value": 2}]})";

// A 320 x 240 picture as a layer of type in a 720 x 1280 composition with the members (transform,
// styles: JSON members ending in a comma) and effects (a JSON array), one frame an iteration.
void BM_PlacedChain(benchmark::State& state, int type, const std::string& members, const std::string& effects) {
    if (!kybench::makeContext()) {
        state.SkipWithError("no surfaceless EGL context");
        return;
    }
    Config config(kWidth, kHeight, 25.0, 1, "main", TemplateNormal);
    auto manager = std::make_unique<RenderManager>(&config, false, 0u, -1);
    const unsigned input = kybench::randomTexture(320, 240);
    // The source registers itself with the manager, which owns it; the texture stays ours.
    new AVSource("picture", manager.get(), GLTexture(input, false), ColorFormatRGBA, 320, 240);
    rapidjson::Document doc;
    doc.Parse((R"({"layers": [{"type": )" + std::to_string(type) +
               R"(, "uuid": "L", "source": "picture", "range": [0, 1000], )" + members + R"("effects": )" + effects +
               "}]}")
                  .c_str());
    manager->loadFromJson(doc, &config);
    manager->contentLoaded();
    int64_t frame = 0;
    manager->draw(GLTexture());
    manager->draw(GLTexture(), TimeUnit(frame++, 25.0));
    Driver::GL()->glFinish();
    for (auto _ : state) {
        manager->draw(GLTexture(), TimeUnit(frame++, 25.0));
        Driver::GL()->glFinish();
    }
    RenderLayer* layer = manager->layer("L");
    if (layer != nullptr) {
        int cut = 0;
        for (size_t i = 0; i < layer->numEffects(); ++i) cut += layer->getEffectByIndex(i)->skipped() ? 1 : 0;
        state.counters["effects_cut"] = cut;
        state.counters["canvas_w"] = layer->layerSizeExtendData().extendedSize.x;
        state.counters["canvas_h"] = layer->layerSizeExtendData().extendedSize.y;
    }
    manager.reset();
    Driver::GL()->glDeleteTextures(1, &input);
    state.counters["peak_MiB"] = peakMiB();
}

const char* const kPlacedTileBlur = R"([{"name": "ADBE Tile", "data": [160, 120, 100, 100, 2000, 2000, 0, 0, 0]},
    {"name": "ADBE Gaussian Blur 2", "data": 60}])";
const char* const kPlacedTilePin = R"([{"name": "ADBE Tile", "data": [160, 120, 100, 100, 2000, 2000, 0, 0, 0]},
    {"name": "ADBE Corner Pin", "data": [-3000, -2000, 3320, -2000, -3000, 2240, 3320, 2240]}])";
const char* const kCentred = R"("a": [160, 120], "p": [360, 640])";
// The whole chain of the Chain rows on a layer a template moves, turns by 30 degrees in 3-D and
// styles with a drop shadow.
const std::string kPlacedWholeChain = std::string(R"([{"name": "ADBE Tile", "data": )") +
                                      R"([160, 120, 100, 100, 2000, 2000, 0, 0, 0]},
    {"name": "ADBE Corner Pin", "data": [-3000, -2000, 3320, -2000, -3000, 2240, 3320, 2240]},
    {"name": "ADBE Gaussian Blur 2", "data": 60}, )" +
                                      kGlow + "]";
const char* const kMovedTurnedStyled =
    R"("layerStyles": [{"name": "dropShadow/enabled", "data": [0, 0, 0, 0, 1, 0, 20, 5]}],
    "transform": {"a": [160, 120], "p": [300, 700], "r": [0, 0, 30]}, )";

// The whole chain's layer as a template folder in folder: the template's own picture
// (assets/picture.png), or a slot for a user's picture when slot.
bool writePlacedTemplate(const std::string& folder, bool slot) {
    if (kybench::run("mkdir -p '" + folder + "/assets'") != 0) return false;
    if (kybench::run("convert -size 320x240 -seed 7 plasma:fractal '" + folder + "/assets/picture.png'") != 0) {
        return false;
    }
    const std::string ui = slot ? R"(, "ui": {"type": 1}, "ui_key": "picture")" : "";
    std::ofstream out(folder + "/config.json");
    out << R"({"version": "2.4.0", "type": 1, "fps": 25, "main": "main",
        "assets": [{"key": "picture", "type": 1, "name": "picture.png", "size": [320, 240])"
        << ui << R"(}],
        "comps": [{"name": "main", "size": [720, 1280], "fps": 25, "duration": 10, "layers": [
        {"type": 65537, "source": "picture", )"
        << (slot ? R"("ui_key": "picture", )" : "") << R"("range": [0, 0, 10], )" << kMovedTurnedStyled
        << R"("effects": )" << kPlacedWholeChain << "}]}]}";
    return static_cast<bool>(out);
}

double median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// One frame of the template through this build's kyhost (and the base build's when named), a
// whole process a run.
void BM_PlacedTemplate(benchmark::State& state, bool photo) {
    kybench::TempFolder folder("ky_placed_chain_");
    const std::string tpl = folder.path() + "/template";
    const std::string jpeg = folder.path() + "/photo.jpg";
    if (folder.path().empty() || !writePlacedTemplate(tpl, photo) ||
        (photo && kybench::run("convert -size 1600x1200 -seed 11 plasma:fractal -quality 90 '" + jpeg + "'") != 0)) {
        state.SkipWithError("the template could not be made (ImageMagick's convert?)");
        return;
    }
    const std::string arguments =
        " render -y '" + tpl + "' 0 '" + folder.path() + "/frame.png'" + (photo ? " '" + jpeg + "'" : "");
    const std::string host = std::string(KY_BINARY_DIR) + "/tools/kyhost";
    const char* base = std::getenv("KY_BENCH_BASE_KYHOST");
    std::vector<double> cpu, baseCpu, ratio;
    for (auto _ : state) {
        const kybench::ChildRun own = kybench::runTimed("'" + host + "'" + arguments);
        if (!own.ok) {
            state.SkipWithError("kyhost render failed");
            return;
        }
        cpu.push_back(own.cpu);
        if (base != nullptr && *base != '\0') {
            const kybench::ChildRun other = kybench::runTimed(std::string("'") + base + "'" + arguments);
            if (other.ok && other.cpu > 0.0) {
                baseCpu.push_back(other.cpu);
                ratio.push_back(own.cpu / other.cpu);
            }
        }
    }
    state.counters["cpu_s"] = median(cpu);
    if (!baseCpu.empty()) {
        state.counters["base_cpu_s"] = median(baseCpu);
        state.counters["ratio"] = median(ratio);
    }
}

ChainEffects stackOf(const char* name, const std::string& json, int count) {
    return ChainEffects(static_cast<size_t>(count), {name, json});
}

}  // namespace

BENCHMARK_CAPTURE(BM_EffectChain, ChainTileThenBlur, 320, 240,
                  ChainEffects{{"ADBE Tile", kTile2000}, {"ADBE Gaussian Blur 2", kBlur60}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK_CAPTURE(BM_EffectChain, ChainTilePinBlurGlow, 320, 240,
                  ChainEffects{{"ADBE Tile", kTile2000},
                               {"ADBE Corner Pin", kPin},
                               {"ADBE Gaussian Blur 2", kBlur60},
                               {"WY_Glow", kGlow}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK_CAPTURE(BM_EffectChain, Stack50Glow, 720, 1280, stackOf("WY_Glow", kGlow, 50))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK_CAPTURE(BM_EffectChain, Stack50Gamma, 720, 1280, stackOf("WY_Gamma", R"({"data": [1]})", 50))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

BENCHMARK_CAPTURE(BM_PlacedChain, PlacedNoEffects, 1, std::string(R"("transform": {)") + kCentred + "}, ", "[]")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK_CAPTURE(BM_PlacedChain, PlacedTurnedTileBlur, 1,
                  std::string(R"("transform": {)") + kCentred + R"(, "r": 30}, )", kPlacedTileBlur)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK_CAPTURE(BM_PlacedChain, Placed3DTileBlur, 65537,
                  std::string(R"("transform": {)") + kCentred + R"(, "r": [25, -20, 10]}, )", kPlacedTileBlur)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK_CAPTURE(BM_PlacedChain, PlacedStyledTileBlur, 1,
                  std::string(R"("layerStyles": [{"name": "dropShadow/enabled", "data": [0, 0, 0, 0, 1, 0, 20, 5]}], )"
                              R"("transform": {)") +
                      kCentred + "}, ",
                  kPlacedTileBlur)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK_CAPTURE(BM_PlacedChain, PlacedScaled5TileBlur, 1,
                  std::string(R"("transform": {)") + kCentred + R"(, "s": [0.05, 0.05]}, )", kPlacedTileBlur)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK_CAPTURE(BM_PlacedChain, PlacedTileThenPin, 1, std::string(R"("transform": {)") + kCentred + "}, ",
                  kPlacedTilePin)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

BENCHMARK_CAPTURE(BM_PlacedChain, Placed3DStyledTilePinBlurGlow, 65537, kMovedTurnedStyled, kPlacedWholeChain)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

BENCHMARK_CAPTURE(BM_PlacedTemplate, TemplateTilePinBlurGlow, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_PlacedTemplate, TemplatePhotoTilePinBlurGlow, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

BENCHMARK_CAPTURE(BM_ExtremeEffect, MotionTile1e9, "ADBE Tile", "[360, 640, 100, 100, 1e9, 1e9, 0, 0, 0]")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_ExtremeEffect, CornerPin1e9, "ADBE Corner Pin", "[-1e9, -1e9, 1e9, -1e9, -1e9, 1e9, 1e9, 1e9]")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_ExtremeEffect, ReflectFloorFar, "VIDEOCOPILOT VCReflect",
                  "[0, 1e7, 30, 100, 0.5, 0, 1, 1, 1, 1, 100, 1, 0, 0, 0.5, 1]")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_ExtremeEffect, ReflectFloorFarNegative, "VIDEOCOPILOT VCReflect",
                  "[-1e7, -1e7, 30, 1e9, 0.5, 45, 1, 1, 1, 1, 100, 1, 1e9, 1e9, 0.5, 1]")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_ExtremeEffect, DirectionalBlur1e9, "ADBE Motion Blur", "[45, 1e9]")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_ExtremeEffect, GaussianBlur1e9, "ADBE Gaussian Blur 2", "[1e9, 1, 0]")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
