// The venetian blinds: half-closed blinds counted per period on both sides of the middle line
// along both directions, pass-through at completion 0, the render's transparent picture at and
// past completion 1, per-frame tracks from a data file, and data that is refused.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "comp/RenderEffectManager.h"
#include "effects/EffectHarness.h"
#include "effects/transition/VenetianBlindsEffect.h"
#include "support/LogCapture.h"

using namespace Orrin::Core;

namespace {

using kytest::Picture;

class VenetianBlindsEffectTest : public kytest::EffectHarness {
protected:
    void firstFrame() {
        if (mManager->transparentTexture().id == 0) mManager->draw(GLTexture());
    }
    // An opaque white picture through blinds of data; rows top first.
    Picture blinds(const std::string& data, int w, int h, int64_t frame = 0) {
        mBlinds = loaded<VenetianBlindsEffect>(R"({"data": )" + data + "}");
        return drawEffect(*mBlinds, texture(Picture(static_cast<size_t>(w) * h * 4, 255), w, h), frame);
    }
    std::unique_ptr<VenetianBlindsEffect> mBlinds;
};

// Alpha along one line of pixels: a row (horizontal) or a column.
std::vector<int> alphaLine(const Picture& rgba, int w, int h, bool horizontal, int at) {
    std::vector<int> line;
    const int n = horizontal ? w : h;
    for (int i = 0; i < n; ++i) {
        const int x = horizontal ? i : at;
        const int y = horizontal ? at : i;
        line.push_back(rgba[(static_cast<size_t>(y) * w + x) * 4 + 3]);
    }
    return line;
}

TEST_F(VenetianBlindsEffectTest, HalfClosedBlindsShowHalfOfEveryPeriodMeasuredFromTheMiddleLine) {
    // Sizes whose middle line is no multiple of the width from either edge: the blinds are counted
    // from the middle. Directions 0 and 180 cut vertical blinds, counted from the left and the
    // right edge; 90 and -90 horizontal ones, counted from the top and the bottom.
    struct Case {
        int w;
        int h;
        float direction;
    } cases[] = {{110, 8, 0.0f}, {130, 6, 180.0f}, {8, 110, 90.0f}, {6, 90, -90.0f}};
    for (const Case& c : cases) {
        makeLayer(c.w, c.h);
        const Picture out = blinds(kytest::numberList({50.0f, c.direction, 20.0f, 0.0f}), c.w, c.h);
        const bool across = c.direction == 0.0f || c.direction == 180.0f;
        const std::vector<int> line = alphaLine(out, c.w, c.h, across, 1);
        const int n = static_cast<int>(line.size());
        // By distance from the start side (rows run top first).
        const bool fromStart = c.direction == 0.0f || c.direction == 90.0f;
        auto alphaAt = [&](int d) { return fromStart ? line[d] : line[n - 1 - d]; };
        const double middle = n / 2.0;
        for (int period = 0; period < 2; ++period) {
            int before = 0;
            int after = 0;
            for (int k = 0; k < 20; ++k) {
                // Pixel centres k + 0.5 + 20 * period from the middle line, on either side.
                const int behind = static_cast<int>(middle - 20 * period - k - 1);
                const int ahead = static_cast<int>(middle + 20 * period + k);
                before += alphaAt(behind) == 255;
                after += alphaAt(ahead) == 255;
                // Before the middle a blind shows its near half, past it its far half.
                if (k != 9 && k != 10) {
                    EXPECT_EQ(alphaAt(behind), k < 10 ? 255 : 0) << c.direction << " behind " << k;
                    EXPECT_EQ(alphaAt(ahead), k >= 10 ? 255 : 0) << c.direction << " ahead " << k;
                }
            }
            EXPECT_NEAR(before, 10, 1) << c.direction << " period " << period;
            EXPECT_NEAR(after, 10, 1) << c.direction << " period " << period;
        }
        for (int v : line) EXPECT_TRUE(v == 0 || v == 255) << c.direction;
    }
}

TEST_F(VenetianBlindsEffectTest, CompletionZeroPassesThroughAndOneOrMoreGivesTheTransparentPicture) {
    makeLayer(40, 20);
    firstFrame();
    const Picture in = kytest::uvRamp(40, 20);
    const GLTexture input = texture(in, 40, 20);
    mBlinds = loaded<VenetianBlindsEffect>(R"({"data": [0, 0, 20, 0]})");
    EXPECT_EQ(drawEffect(*mBlinds, input), in);
    EXPECT_EQ(mBlinds->getOutputTexture().id, input.id);
    for (float completion : {100.0f, 100.00005f, 150.0f}) {
        mBlinds = loaded<VenetianBlindsEffect>(R"({"data": )" + kytest::numberList({completion, 0, 20, 0}) + "}");
        const Picture out = drawEffect(*mBlinds, input);
        EXPECT_EQ(mBlinds->getOutputTexture().id, mManager->transparentTexture().id) << completion;
        EXPECT_EQ(out, Picture(out.size(), 0)) << completion;
    }
    EXPECT_FALSE(mBlinds->hasAnimation());
    EXPECT_EQ(mBlinds->matchName(), "ADBE Venetian Blinds");
}

TEST_F(VenetianBlindsEffectTest, TracksFromADataFileFollowTheirFrames) {
    kytest::TempDir dir;
    auto config = kytest::templateWithData(dir, {{"blinds.json", R"({"completion": {"index": 10, "value": [20, 50, 80]},
                                  "width": {"index": 0, "value": [16]}, "direction": 5, "other": {"value": [1]}})"}});
    makeLayer(64, 8);
    auto effect = loaded<VenetianBlindsEffect>(R"({"data": "blinds.json"})", config.get());
    EXPECT_TRUE(effect->hasAnimation());
    // Loading sets each track's first value.
    EXPECT_FLOAT_EQ(effect->completion(), 0.2f);
    EXPECT_FLOAT_EQ(effect->blindWidth(), 16.0f);
    EXPECT_FLOAT_EQ(effect->direction(), 0.0f);
    const GLTexture input = texture(Picture(64 * 8 * 4, 255), 64, 8);
    struct Step {
        int64_t frame;
        float completion;
    } steps[] = {{0, 0.2f}, {10, 0.2f}, {11, 0.5f}, {12, 0.8f}, {40, 0.8f}, {3, 0.2f}};
    for (const Step& s : steps) {
        const Picture out = drawEffect(*effect, input, s.frame);
        EXPECT_FLOAT_EQ(effect->completion(), s.completion) << s.frame;
        int open = 0;
        for (int v : alphaLine(out, 64, 8, true, 4)) open += v == 255;
        EXPECT_NEAR(open, 64 * (1.0f - s.completion), 2) << s.frame;
    }
    // A clone carries the tracks.
    std::unique_ptr<RenderEffect> copy(RenderEffectManager::cloneEffect(effect.get(), &layer()));
    ASSERT_NE(copy, nullptr);
    auto* blindsCopy = dynamic_cast<VenetianBlindsEffect*>(copy.get());
    ASSERT_NE(blindsCopy, nullptr);
    EXPECT_TRUE(blindsCopy->hasAnimation());
    drawEffect(*blindsCopy, input, 11);
    EXPECT_FLOAT_EQ(blindsCopy->completion(), 0.5f);
    copy->unprepare();
}

TEST_F(VenetianBlindsEffectTest, DataThatIsNotFourNumbersOrAnObjectLeavesTheLayerAlone) {
    kytest::TempDir dir;
    auto config = kytest::templateWithData(dir, {{"list.json", "[50, 0, 20, 0]"}, {"broken.json", "{"}});
    makeLayer(32, 8);
    const Picture in = kytest::uvRamp(32, 8);
    const GLTexture input = texture(in, 32, 8);
    struct Case {
        const char* data;
        bool logs;
    } cases[] = {
        {"[50, 0, 20]", true},    {R"([50, "x", 20, 0])", true}, {"7", true},
        {R"("list.json")", true}, {R"("broken.json")", true},    {R"("missing.json")", true},
    };
    for (const Case& c : cases) {
        std::unique_ptr<VenetianBlindsEffect> effect;
        const std::string log = kytest::captureLog(
            [&] { effect = loaded<VenetianBlindsEffect>(std::string(R"({"data": )") + c.data + "}", config.get()); });
        EXPECT_EQ(!log.empty(), c.logs) << c.data << ": " << log;
        EXPECT_FALSE(effect->hasAnimation()) << c.data;
        EXPECT_EQ(drawEffect(*effect, input), in) << c.data;
        effect->unprepare();
    }
}

}  // namespace
