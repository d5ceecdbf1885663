// Glyph atlas and text picture of a paragraph: what a text source pays when its layout is dirty
// and what the replace binder pays per text picture.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/CoreLog.h"
#include "text/TextBuilder.h"

using Orrin::Core::TextBuilder;

namespace {

const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Repeats the 45-byte sentence until it is long enough, then cuts it: 200 takes five copies (225
// bytes) trimmed to 200. The text is ASCII, so the cut cannot split a character; past 45
// characters no new ones appear.
std::string paragraph(int64_t characters) {
    const std::string words = "The quick brown fox jumps over the lazy dog. ";
    std::string text;
    while (static_cast<int64_t>(text.size()) < characters) text += words;
    text.resize(static_cast<size_t>(characters));
    return text;
}

void BM_GlyphAtlas(benchmark::State& state) {
    setLoggerLevel(0);
    TextBuilder builder(paragraph(state.range(0)), TextBuilder::kFontCacheLazy);
    builder.setFontFromFile(kFont, "", "");
    builder.setFontSize(40.0f);
    builder.setStrokeWidth(static_cast<float>(state.range(1)));
    std::vector<TextBuilder::LayoutData> layout;
    for (auto _ : state) {
        // The returned image is owned here, so it is freed within each iteration and that cost is
        // timed too.
        std::unique_ptr<TextBuilder::ImageDataS> atlas(builder.cacheTextureAndLayout(layout));
        benchmark::DoNotOptimize(atlas.get());
    }
    // Items are characters, so the reported rate is characters per second, comparable between
    // lengths.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
// Pairs are text length and stroke width; the two 200-character runs differ only in stroke, 0
// against 4.
BENCHMARK(BM_GlyphAtlas)->Args({20, 0})->Args({200, 0})->Args({200, 4})->Unit(benchmark::kMillisecond);

void BM_TextPicture(benchmark::State& state) {
    setLoggerLevel(0);
    TextBuilder builder(paragraph(state.range(0)), TextBuilder::kFontCacheLazy);
    builder.setFontFromFile(kFont, "", "");
    builder.setFontSize(40.0f);
    builder.setTextType(1);
    builder.setTextBox(0, 0, 720, 1280);
    builder.setStrokeWidth(3.0f);
    // Builder setup stays outside the timed loop.
    for (auto _ : state) {
        std::unique_ptr<TextBuilder::ImageDataS> picture(builder.drawToData(nullptr, false));
        benchmark::DoNotOptimize(picture.get());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TextPicture)->Arg(20)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace
