/*
 * Checks the two looks of a SuperGlitch effect, slices (type 1) and wave (type 2), by drawing one
 * fixed random picture at chosen times and comparing results. The looks depend on a clock, the
 * layer time multiplied by the speed, so most expectations are that two pictures are equal or
 * differ. The fixture makes the layer and the input before each test; effects are then loaded from
 * a JSON pair or from a data file with keys. Animated values are read back after a draw, since
 * drawing moves them to the frame.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "comp/RenderEffectManager.h"
#include "effects/EffectHarness.h"
#include "effects/EffectsTestUtil.h"
#include "effects/stylize/SuperGlitch.h"
#include "gl/GLShader.h"
#include "support/LogCapture.h"

using namespace Orrin::Core;

namespace {

using kytest::Picture;

constexpr int kW = 48;
constexpr int kH = 32;

std::string glitchJson(float type, float speed) {
    return R"({"name": "WY_Super_Glitch", "data": )" + kytest::numberList({type, speed}) + "}";
}

class SuperGlitchTest : public kytest::EffectHarness {
protected:
    // The base set-up has to run first; the layer is made on top of it.
    void SetUp() override {
        kytest::EffectHarness::SetUp();
        makeLayer(kW, kH);
        mInput = kytest::randomRGBA(kW, kH, 21, false);
    }
    std::unique_ptr<SuperGlitch> glitch(const std::string& json, Config* config = nullptr) {
        return loaded<SuperGlitch>(json, config);
    }
    // The output at a layer time in seconds.
    Picture at(SuperGlitch& effect, double seconds) {
        // Draws directly with a time in seconds because these tests need instants between frames:
        // at 25 frames per second 0.21 s is frame 5.25.
        effect.draw(texture(mInput, kW, kH), TimeUnit(seconds, 25.0));
        return readBack(effect.getOutputTexture(), kW, kH);
    }
    Picture mInput;
};

// With speed 0 the clock stands at 0 whatever the layer time, so 0.1 s and 2.0 s give identical
// bytes. The moving pair shows that the equality does not come from an effect that ignores time
// altogether.
TEST_F(SuperGlitchTest, SpeedZeroFreezesEitherLook) {
    for (float type : {1.0f, 2.0f}) {
        auto frozen = glitch(glitchJson(type, 0));
        EXPECT_EQ(at(*frozen, 0.1), at(*frozen, 2.0)) << type;
        // At speed 1 the picture moves on.
        auto moving = glitch(glitchJson(type, 1));
        EXPECT_NE(at(*moving, 0.1), at(*moving, 2.0)) << type;
    }
}

TEST_F(SuperGlitchTest, TheSliceLookChangesInStepsOfOneThirtySixthSecond) {
    auto effect = glitch(glitchJson(1, 1));
    // 0.20 s and 0.21 s both lie in step 7; 0.23 s in step 8.
    EXPECT_EQ(at(*effect, 0.20), at(*effect, 0.21));
    // The step is the whole part of seconds times speed times 36: 0.20 gives 7.2, 0.21 gives 7.56
    // and 0.23 gives 8.28.
    EXPECT_NE(at(*effect, 0.20), at(*effect, 0.23));
    // Speed 2 halves the step: 0.20 s (step 14) and 0.21 s (step 15) differ.
    auto fast = glitch(glitchJson(1, 2));
    // At speed 2 the products are 14.4 and 15.12, so the same two instants now fall on either side
    // of a step.
    EXPECT_NE(at(*fast, 0.20), at(*fast, 0.21));
}

TEST_F(SuperGlitchTest, TheWaveAtItsFirstInstantIsThePlainSplit) {
    // At clock 0 the ripple's random period is 0: the plain split (every channel times itself,
    // then 1.5) stands where a division by zero would.
    auto effect = glitch(glitchJson(2, 1));
    // Clock 0 is reached in two ways: at time 0 with speed 1, and at 0.5 s with speed 0.
    for (double seconds : {0.0, 0.5}) {
        auto frozen = glitch(glitchJson(2, seconds == 0.0 ? 1.0f : 0.0f));
        const Picture out = at(*frozen, seconds);
        int worst = 0;
        for (size_t i = 0; i < out.size(); ++i) {
            const double v = mInput[i] / 255.0;
            // Colours are squared and then raised by half, capped at full: a byte of 100 becomes
            // 100 * 100 / 255 * 1.5, about 58.8. Alpha is not squared, only multiplied and capped,
            // so an opaque pixel stays opaque.
            const double want = std::min(1.0, (i % 4 == 3 ? v : v * v) * 1.5) * 255.0;
            worst = std::max(worst, static_cast<int>(std::lround(std::fabs(out[i] - want))));
        }
        EXPECT_LE(worst, 2) << seconds;
    }
}

TEST_F(SuperGlitchTest, TypeKeysSwitchTheLookAtTheirFrame) {
    kytest::TempDir dir;
    const auto config = kytest::templateWithData(
        dir, {{"glitch.json", R"({"type": {"value": [{"index": 0, "value": 1}, {"index": 30, "value": 2}]},
                                  "speed": {"index": 0, "value": [1]}})"}});
    auto keyed = glitch(R"({"data": "glitch.json"})", config.get());
    EXPECT_TRUE(keyed->hasAnimation());
    auto slice = glitch(glitchJson(1, 1));
    auto wave = glitch(glitchJson(2, 1));
    // Frames 29 and 30 sit on either side of the key: a key applies from its own frame on, with no
    // blending between types.
    for (int64_t frame : {0, 12, 29, 30, 31, 80}) {
        const Picture out = drawEffect(*keyed, texture(mInput, kW, kH), frame);
        EXPECT_EQ(keyed->type(), frame < 30 ? 1 : 2) << frame;
        SuperGlitch& fixed = frame < 30 ? *slice : *wave;
        // The keyed effect must equal one that had the type from the start, at the same frame.
        // Switching the look therefore does not restart the clock.
        EXPECT_EQ(out, drawEffect(fixed, texture(mInput, kW, kH), frame)) << frame;
    }
}

TEST_F(SuperGlitchTest, TypeKeysWithoutAValueAreSkipped) {
    kytest::TempDir dir;
    const auto config = kytest::templateWithData(
        dir, {{"a.json", R"({"type": {"value": [{"index": 0}, {"index": 5, "value": 2}, {"value": 3},
                                                {"index": 9, "value": 1}, "x"]}})"},
              {"b.json", R"({"type": {"value": [{"index": 3}]}, "speed": {"index": 1, "value": [0, 2, 4]}})"}});
    std::unique_ptr<SuperGlitch> a;
    const std::string log = kytest::captureLog([&] { a = glitch(R"({"data": "a.json"})", config.get()); });
    EXPECT_NE(log.find("SuperGlitch"), std::string::npos) << log;
    // Keys {5: 2, 9: 1}: the key without a frame took frame 5, which keeps its first value.
    EXPECT_EQ(a->type(), 2);
    // Before the first key its value already holds, so frame 0 gives 2. Each key then lasts until
    // the next, and the last one stays: 8 still gives 2, while 9 and 40 give 1.
    for (const auto& [frame, type] : std::vector<std::pair<int64_t, int>>{{0, 2}, {5, 2}, {8, 2}, {9, 1}, {40, 1}}) {
        drawEffect(*a, texture(mInput, kW, kH), frame);
        EXPECT_EQ(a->type(), type) << frame;
    }
    auto b = glitch(R"({"data": "b.json"})", config.get());
    // The only type key has no value, which leaves no keys and the default type 1.
    EXPECT_EQ(b->type(), 1);
    EXPECT_EQ(b->speed(), 0.0f);
    // The speed list starts at frame 1, so frame 2 is its second entry, frame 3 its third, and
    // frame 10 keeps that last value of 4.
    for (const auto& [frame, speed] : std::vector<std::pair<int64_t, float>>{{0, 0}, {2, 2}, {3, 4}, {10, 4}}) {
        drawEffect(*b, texture(mInput, kW, kH), frame);
        EXPECT_EQ(b->speed(), speed) << frame;
    }
}

TEST_F(SuperGlitchTest, ShortRecordsAreRefusedWithALogLine) {
    // The second record begins with a valid type 2, but the type stays 1 because a bad speed makes
    // the whole record refused.
    for (const std::string& data : {std::string("[2]"), std::string(R"([2, "fast"])"), std::string("7")}) {
        std::unique_ptr<SuperGlitch> effect;
        const std::string log =
            kytest::captureLog([&] { effect = glitch(R"({"name": "WY_Super_Glitch", "data": )" + data + "}"); });
        EXPECT_NE(log.find("SuperGlitch"), std::string::npos) << data;
        EXPECT_EQ(effect->type(), 1) << data;
        EXPECT_EQ(effect->speed(), 1.0f) << data;
    }
}

TEST_F(SuperGlitchTest, EachLookCompilesOnceAndACloneIsAGlitch) {
    auto effect = glitch(glitchJson(1, 1));
    drawEffect(*effect, texture(mInput, kW, kH), 3);
    std::unique_ptr<RenderEffect> copy(RenderEffectManager::cloneEffect(effect.get(), &layer()));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->matchName(), "WY_Super_Glitch");
    EXPECT_NE(dynamic_cast<SuperGlitch*>(copy.get()), nullptr);
    // Read after the original has drawn and so built its program. The two draws that follow can
    // only add what the copy builds for itself.
    const uint64_t before = GLShader::buildCount();
    EXPECT_EQ(drawEffect(*copy, texture(mInput, kW, kH), 3), drawEffect(*effect, texture(mInput, kW, kH), 3));
    // The copy built its own program; the original built nothing again.
    EXPECT_EQ(GLShader::buildCount() - before, 1u);
}

}  // namespace
