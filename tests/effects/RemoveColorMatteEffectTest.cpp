// Colour matting removal: the true colour of pixels blended against a black or white matte, the
// matte colours from JSON and data files by frame.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "comp/RenderEffectManager.h"
#include "effects/LayerEffectTestUtil.h"
#include "effects/key/RemoveColorMatteEffect.h"
#include "support/LogCapture.h"

using namespace Orrin::Core;

namespace {

using kytest::Rgba;

// Checks matte removal from two sides: the pixels the effect draws, and the matte colours it holds
// after loading. The drawing test runs the effect alone over pictures of one colour and compares a
// single pixel with a worked result. The other test needs no drawing: it loads colour lists,
// selects one with prepareForFrame, which has to come before currentColor is read, and then clones
// an effect onto another layer.
class RemoveColorMatteEffectTest : public kytest::LayerEffectTest {};

TEST_F(RemoveColorMatteEffectTest, BlendedPixelsGetTheirColourBack) {
    // With half alpha a is 128 / 255 = 0.502. The black matte gives 0.251 / 0.502 = 0.5, and the
    // white one (0.749 - 0.498) / 0.502 = 0.5, both about 128. At full alpha the matte's share is
    // zero, so the colour stays. At zero alpha the formula would divide by zero, and the input is
    // expected back unchanged.
    struct Case {
        const char* name;
        const char* data;
        Rgba in;
        Rgba out;
    } cases[] = {
        {"black matte, half alpha", "[0, 0, 0, 1]", {64, 64, 64, 128}, {128, 128, 128, 128}},
        {"white matte, half alpha", "[1, 1, 1, 1]", {191, 191, 191, 128}, {128, 128, 128, 128}},
        // (c - (1 - a) m) / a with the 8-bit values: (0.498 - 0.749 x 0.5) / 0.251 = 0.492 and so on.
        {"grey matte, quarter alpha", "[0.5, 0.5, 0.5, 1]", {127, 159, 96, 64}, {125, 253, 2, 64}},
        {"black matte, opaque", "[0, 0, 0, 1]", {10, 200, 30, 255}, {10, 200, 30, 255}},
        {"white matte, opaque", "[1, 1, 1, 1]", {10, 200, 30, 255}, {10, 200, 30, 255}},
        {"white matte, transparent", "[1, 1, 1, 1]", {10, 200, 30, 0}, {10, 200, 30, 0}},
        {"no colour: opaque black", "null", {64, 64, 64, 128}, {128, 128, 128, 128}},
    };
    RenderLayer* layer = singleLayer(4, 4, kytest::solid(4, 4, {0, 0, 0, 0}));
    for (const Case& c : cases) {
        RemoveColorMatteEffect effect(layer);
        effect.loadFromJson(kytest::json(std::string("{\"data\": ") + c.data + "}"), nullptr);
        // The input is uniform, so one pixel stands for the whole picture and row order does not
        // matter.
        const std::vector<uint8_t> out = drawAlone(&effect, kytest::solid(4, 4, c.in), 4, 4);
        const Rgba got = pixel(out, 4, 1, 2);
        // The tolerance of 1 absorbs 8-bit rounding: 64 / 128 x 255 is 127.5.
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], c.out[i], 1) << c.name << " channel " << i;
        // Alpha is never touched.
        EXPECT_EQ(got[3], c.in[3]) << c.name;
    }
}

TEST_F(RemoveColorMatteEffectTest, ColoursFromJsonAndDataFilesByFrame) {
    kytest::TempDir dir;
    // Two files mix usable and unusable entries: a colour of three numbers, one holding a string,
    // and a bare number. Each still has one good colour, which must survive its neighbours. The
    // last file lacks its closing bracket and yields none.
    auto config = kytest::templateWithData(dir, {{"three.json", "[[1, 0, 0, 1], [0, 1, 0, 1], [0, 0, 1, 1]]"},
                                                 {"short.json", "[[1, 0, 0], [0, 1, 0, 1]]"},
                                                 {"text.json", "[[1, \"0\", 0, 1], 5, [0, 1, 0, 1]]"},
                                                 {"broken.json", "[[1, 0, 0, 1]"}});
    struct Case {
        std::string data;
        size_t colours;
        bool logs;
    };
    const std::vector<Case> cases = {
        {"[1, 1, 1, 1]", 1, false},
        {"\"three.json\"", 3, false},
        {"[1, 1, 1]", 0, true},
        {"[1, 1, \"1\", 1]", 0, true},
        {"\"short.json\"", 1, true},
        {"\"text.json\"", 1, true},
        {"\"broken.json\"", 0, true},
        {"\"missing.json\"", 0, true},
        {"\"../../etc/passwd\"", 0, true},
        {"true", 0, true},
    };
    makeAt(8, 8, 100);
    // Declared ahead of the effects that point to it, so it is destroyed after them.
    RenderLayer layer(mManager.get(), 0, false);
    for (const Case& c : cases) {
        RemoveColorMatteEffect effect(&layer);
        const auto doc = kytest::json("{\"data\": " + c.data + "}");
        const std::string log = kytest::captureLog([&] { effect.loadFromJson(doc, config.get()); });
        EXPECT_EQ(effect.colors().size(), c.colours) << c.data;
        // A log line does not mean an empty list: a partly good file both keeps a colour and logs.
        EXPECT_EQ(!log.empty(), c.logs) << c.data << ": " << log;
    }

    RemoveColorMatteEffect effect(&layer);
    // No colour: an opaque black matte whatever the frame.
    effect.prepareForFrame(TimeUnit(int64_t(-3), 25.0));
    EXPECT_EQ(effect.currentColor(), Color(0.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_FALSE(effect.hasAnimation());
    effect.loadFromJson(kytest::json(R"({"data": "three.json"})"), config.get());
    EXPECT_TRUE(effect.hasAnimation());
    // Frames outside the list take the last colour, negative ones included. Frame 10 shows that
    // the list does not repeat: 10 mod 3 would pick green.
    for (int64_t frame : {int64_t(10), int64_t(-1), int64_t(2)}) {
        effect.prepareForFrame(TimeUnit(frame, 25.0));
        EXPECT_EQ(effect.currentColor(), Color(0.0f, 0.0f, 1.0f, 1.0f)) << frame;
    }
    effect.prepareForFrame(TimeUnit(int64_t(1), 25.0));
    EXPECT_EQ(effect.currentColor(), Color(0.0f, 1.0f, 0.0f, 1.0f));

    // Values outside 0..1 are kept inside it; one past the float range keeps its default.
    RemoveColorMatteEffect bounded(&layer);
    bounded.loadFromJson(kytest::json(R"({"data": [2, -1, 1e30, 0.5]})"), nullptr);
    ASSERT_EQ(bounded.colors().size(), 1u);
    EXPECT_EQ(bounded.colors()[0], Color(1.0f, 0.0f, 1.0f, 0.5f));
    RemoveColorMatteEffect refused(&layer);
    // 1e40 exceeds the largest float (about 3.4e38), so blue stays 0, where 1e30 above was clamped
    // to 1.
    refused.loadFromJson(kytest::json(R"({"data": [2, -1, 1e40, 0.5]})"), nullptr);
    ASSERT_EQ(refused.colors().size(), 1u);
    EXPECT_EQ(refused.colors()[0], Color(1.0f, 0.0f, 0.0f, 0.5f));

    RenderLayer other(mManager.get(), 0, false);
    std::unique_ptr<RenderEffect> copy(RenderEffectManager::createEffect("ADBE Remove Color Matting", &layer));
    auto* created = dynamic_cast<RemoveColorMatteEffect*>(copy.get());
    ASSERT_NE(created, nullptr);
    // A colour is added first because two empty lists would also compare equal and prove nothing
    // about copying.
    created->addColor(Color(1.0f, 1.0f, 1.0f, 1.0f));
    std::unique_ptr<RenderEffect> clone(RenderEffectManager::cloneEffect(created, &other));
    auto* cloned = dynamic_cast<RemoveColorMatteEffect*>(clone.get());
    ASSERT_NE(cloned, nullptr);
    EXPECT_EQ(cloned->colors(), created->colors());
    // The clone must belong to the layer it was made for, not to its original's.
    EXPECT_EQ(cloned->parent(), &other);
    EXPECT_EQ(cloned->matchName(), "ADBE Remove Color Matting");
}

}  // namespace
