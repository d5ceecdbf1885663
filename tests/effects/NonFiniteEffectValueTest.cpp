// A number past the float range in an effect's values (a parameter-list slot stores it as an
// infinity; a corner pin's record cannot hold it either) is refused slot by slot with one warning
// naming the effect and the slot, and that slot keeps its default: the effect draws exactly what
// it draws with the slot left at its default.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "comp/RenderEffect.h"
#include "comp/RenderEffectManager.h"
#include "effects/EffectHarness.h"
#include "effects/ParamListJson.h"
#include "support/LogCapture.h"
#include "template/Config.h"

using namespace Orrin::Core;

namespace {

using kytest::ListParam;
using kytest::Picture;

constexpr int kW = 64;
constexpr int kH = 48;

struct Case {
    std::string what;
    std::string name;       // the effect's match name
    std::string hostile;    // its JSON with the slot past the float range
    std::string asDefault;  // the same with the slot at its default
    std::string warning;    // what the one warning line holds
};

std::string list(const std::string& name, const std::vector<ListParam>& params) {
    return kytest::paramListJson(name, params);
}

std::string named(const char* name, int type, const std::string& value) {
    return R"({"name": ")" + std::string(name) + R"(", "param_index": 0, "type": )" + std::to_string(type) +
           R"(, "frames": 1, "value": )" + value + "}";
}

std::string wipe(const std::string& progress) {
    return R"({"name": "WY_Linear_Wipe", "data": [)" + named("Progress", 5, progress) + ", " + named("Angle", 5, "90") +
           "]}";
}

std::string pin(const std::string& numbers) { return R"({"name": "ADBE Corner Pin", "data": [)" + numbers + "]}"; }

class NonFiniteEffectValueTest : public kytest::EffectHarness {};

TEST_F(NonFiniteEffectValueTest, ASlotPastTheFloatRangeIsRefusedWithOneWarningAndKeepsItsDefault) {
    // A displacement that moves by its offset at scale 100 %, so a shift shows.
    const std::vector<ListParam> shift = {{24, 5, "0"}, {29, 5, "100"}, {30, 5, "100"}};
    auto with = [&](std::vector<ListParam> params, const ListParam& p) {
        params.push_back(p);
        return params;
    };
    const std::vector<Case> cases = {
        {"displacement offset +inf", "WY_Displacement_Map", list("WY_Displacement_Map", with(shift, {25, 5, "1e39"})),
         list("WY_Displacement_Map", shift), "WY_Displacement_Map: parameter 25 "},
        {"displacement offset -inf", "WY_Displacement_Map", list("WY_Displacement_Map", with(shift, {26, 5, "-1e39"})),
         list("WY_Displacement_Map", shift), "WY_Displacement_Map: parameter 26 "},
        {"displacement rotation, one frame of three", "WY_Displacement_Map",
         list("WY_Displacement_Map", with(shift, {31, 5, "[0, 1e39, 0]", 3})), list("WY_Displacement_Map", shift),
         "WY_Displacement_Map: parameter 31 "},
        {"radial blur centre", "CC Radial Blur",
         list("CC Radial Blur", {{2, 5, "30"}, {3, 5, "10"}, {4, 3, "[32, -1e39]"}}),
         list("CC Radial Blur", {{2, 5, "30"}, {3, 5, "10"}}), "CC Radial Blur: parameter 4 "},
        {"linear wipe progress", "WY_Linear_Wipe", wipe("1e39"),
         R"({"name": "WY_Linear_Wipe", "data": [)" + named("Angle", 5, "90") + "]}",
         "WY_Linear_Wipe: parameter \"Progress\" "},
        {"corner pin top-right x", "ADBE Corner Pin", pin("0, 0, 1e39, 0, 0, 48, 60, 40"),
         pin("0, 0, 64, 0, 0, 48, 60, 40"), "CornerPinEffect: parameter 2 "},
        {"corner pin bottom-left y", "ADBE Corner Pin", pin("4, 2, 64, 0, 0, -1e39, 64, 48"),
         pin("4, 2, 64, 0, 0, 48, 64, 48"), "CornerPinEffect: parameter 5 "},
    };
    makeLayer(kW, kH);
    const Picture ramp = kytest::uvRamp(kW, kH);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<RenderEffect> hostile(RenderEffectManager::createEffect(c.name, &layer()));
        std::unique_ptr<RenderEffect> plain(RenderEffectManager::createEffect(c.name, &layer()));
        ASSERT_TRUE(hostile && plain);
        const std::string log =
            kytest::captureLog([&] { hostile->loadFromJson(kytest::json(c.hostile), mConfig.get()); });
        EXPECT_NE(log.find(c.warning), std::string::npos) << log;
        EXPECT_NE(log.find("not a finite number"), std::string::npos) << log;
        size_t lines = 0;
        for (size_t at = log.find("not a finite"); at != std::string::npos; at = log.find("not a finite", at + 1)) {
            ++lines;
        }
        EXPECT_EQ(lines, 1u) << log;
        const std::string plainLog =
            kytest::captureLog([&] { plain->loadFromJson(kytest::json(c.asDefault), mConfig.get()); });
        EXPECT_TRUE(plainLog.empty()) << plainLog;

        Vec2i hostileSize, plainSize;
        canvas().resetToSourceSize();
        std::string drawLog;
        Picture out;
        drawLog = kytest::captureLog([&] { out = drawEffect(*hostile, texture(ramp, kW, kH), 1, &hostileSize); });
        EXPECT_TRUE(drawLog.empty()) << drawLog;  // said once, at loading
        canvas().resetToSourceSize();
        const Picture expected = drawEffect(*plain, texture(ramp, kW, kH), 1, &plainSize);
        canvas().resetToSourceSize();
        ASSERT_EQ(hostileSize, plainSize);
        ASSERT_EQ(out.size(), expected.size());
        EXPECT_LE(kytest::maxChannelDifference(out, expected), 1);
        // Something was drawn: the default is a picture, not a black or empty canvas.
        int lit = 0;
        for (size_t i = 3; i < out.size(); i += 4) lit += out[i] > 0 ? 1 : 0;
        EXPECT_GT(lit, static_cast<int>(out.size() / 4 / 4));
        hostile->unprepare();
        plain->unprepare();
    }
}

// A parameter list keyed frame by frame with one frame past the float range: only that frame's
// record is refused and takes the default, as a data file's keyframe does; every other frame draws
// what the same list draws with the default written in that frame, and the warning names it once.
TEST_F(NonFiniteEffectValueTest, AKeyframePastTheFloatRangeInAParameterListRefusesOnlyThatFrame) {
    constexpr int kFrames = 12;
    constexpr int kRefused = 10;
    // A list of kFrames records, value in each but the refused one.
    auto keyed = [](const std::string& value, const std::string& refused) {
        std::string list = "[";
        for (int f = 0; f < kFrames; ++f) list += (f > 0 ? ", " : "") + (f == kRefused ? refused : value);
        return list + "]";
    };
    auto wipeKeyed = [&](const std::string& refused) {
        return R"({"name": "WY_Linear_Wipe", "data": [{"name": "Progress", "param_index": 0, "type": 5, "frames": )" +
               std::to_string(kFrames) + R"(, "value": )" + keyed("40", refused) + "}, " + named("Angle", 5, "30") +
               "]}";
    };
    struct Keyed {
        std::string what, name, warning;
        std::function<std::string(const std::string&)> json;  // the effect with the refused frame's value
        std::string fallback;                                 // the parameter's default
    };
    const std::vector<Keyed> cases = {
        {"fast blur radius", "WY_Fast_Blur", "parameter 2 ",
         [&](const std::string& v) {
             return list("WY_Fast_Blur", {{1, 5, "2"}, {2, 5, keyed("20", v), kFrames}});
         },
         "8"},
        {"radial blur amount", "CC Radial Blur", "parameter 2 ",
         [&](const std::string& v) {
             return list("CC Radial Blur", {{2, 5, keyed("30", v), kFrames}, {3, 5, "10"}});
         },
         "0"},
        {"radial blur centre", "CC Radial Blur", "parameter 4 ",
         [&](const std::string& v) {
             return list("CC Radial Blur", {{2, 5, "30"}, {3, 5, "10"}, {4, 3, keyed("[20, 12]", v), kFrames}});
         },
         "[0, 0]"},
        {"linear wipe progress", "WY_Linear_Wipe", "parameter \"Progress\" ", wipeKeyed, "0"},
    };
    makeLayer(kW, kH);
    const Picture ramp = kytest::uvRamp(kW, kH);
    for (const Keyed& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<RenderEffect> hostile(RenderEffectManager::createEffect(c.name, &layer()));
        std::unique_ptr<RenderEffect> plain(RenderEffectManager::createEffect(c.name, &layer()));
        std::unique_ptr<RenderEffect> unkeyed(RenderEffectManager::createEffect(c.name, &layer()));
        ASSERT_TRUE(hostile && plain && unkeyed);
        const std::string refused = c.what == "radial blur centre" ? "[20, 1e39]" : "1e39";
        const std::string log =
            kytest::captureLog([&] { hostile->loadFromJson(kytest::json(c.json(refused)), mConfig.get()); });
        size_t lines = 0;
        for (size_t at = log.find("not a finite"); at != std::string::npos; at = log.find("not a finite", at + 1)) {
            ++lines;
        }
        EXPECT_EQ(lines, 1u) << log;
        EXPECT_NE(log.find(c.warning), std::string::npos) << log;
        EXPECT_NE(log.find("(record " + std::to_string(kRefused) + ")"), std::string::npos) << log;
        plain->loadFromJson(kytest::json(c.json(c.fallback)), mConfig.get());
        unkeyed->loadFromJson(kytest::json(c.json(c.fallback)), mConfig.get());
        for (int64_t frame : {int64_t{0}, int64_t{kRefused - 1}, int64_t{kRefused}, int64_t{kFrames - 1}}) {
            SCOPED_TRACE("frame " + std::to_string(frame));
            canvas().resetToSourceSize();
            const Picture out = drawEffect(*hostile, texture(ramp, kW, kH), frame);
            canvas().resetToSourceSize();
            const Picture expected = drawEffect(*plain, texture(ramp, kW, kH), frame);
            canvas().resetToSourceSize();
            ASSERT_EQ(out.size(), expected.size());
            EXPECT_LE(kytest::maxChannelDifference(out, expected), 1);
        }
        // The keyed value shows: frame 0 is not what the default draws.
        canvas().resetToSourceSize();
        const Picture keyedFrame = drawEffect(*unkeyed, texture(ramp, kW, kH), 0);
        canvas().resetToSourceSize();
        const Picture defaultFrame = drawEffect(*unkeyed, texture(ramp, kW, kH), kRefused);
        canvas().resetToSourceSize();
        EXPECT_GT(kytest::maxChannelDifference(keyedFrame, defaultFrame), 8);
        hostile->unprepare();
        plain->unprepare();
        unkeyed->unprepare();
    }
}

// The effects that read their numbers directly as records: a number past the float range, inline
// or in one keyframe of a data file, is refused with one warning naming the effect and the slot,
// and the slot keeps its default; the effect draws what it draws with the default written there.
TEST_F(NonFiniteEffectValueTest, EveryRecordFamilyRefusesANumberPastTheFloatRange) {
    struct Family {
        std::string name;      // match name
        std::string record;    // one record, "V" in the slot tried
        std::string fallback;  // the slot's default
        std::string other;     // another value of the slot, for the keyframes around
        std::string who;       // the effect as its warning names it
        // Where the effect's JSON holds the record or the data file's name ("D").
        std::string data;
        // The data file of three keyframes: "V" the middle one's value, "@" the others'; empty
        // for a list of three records.
        std::string file;
    };
    // A patch bent to the left and down, over the 64 x 48 source.
    const std::string bezier =
        "[0, 0, 21, 4, 43, -4, V, 0, 70, 16, 60, 32, 64, 48, 43, 52, 21, 44, 0, 48, -6, 32, 6, 16]";
    const std::string mosaic = "[1, V, 1, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1]";
    const std::string shift = "[1, 30, V, 100, 100, 100, 0, 0, 0]";
    const std::string reflect = "[32, 48, 0, V, 0.5, 0, 1, 1, 1, 1, 100, 1, 0, 0, 0.5, 1]";
    const std::vector<Family> families = {
        {"WY_Gamma", "V", "1", "0.5", "WY_Gamma", "D", ""},
        {"ADBE Tint", "[V, 0.2, 0.1, 1, 1, 0.9, 0.8, 1, 0.7]", "0", "0.5", "ADBE Tint", "D", ""},
        {"ADBE Motion Blur", "[30, V]", "0", "6", "ADBE Motion Blur", "D", ""},
        {"WY_Gaussian_Blur", "V", "0", "3", "GaussianBlurEffect", "D", ""},
        {"ADBE Tile", "[V, 24, 50, 50, 100, 100, 0, 0, 0]", "32", "20", "MotionTileEffect", "D", ""},
        {"ADBE Tile", "[32, 24, V, 50, 100, 100, 1, 0, 0]", "100", "25", "MotionTileEffect", "D", ""},
        {"ADBE BEZMESH", bezier, "64", "58", "BezierWarpEffect", R"({"corner": D})", ""},
        {"WY_Super_Mosaic", mosaic, "10", "6", "SuperMosaic", "D", R"({"size": {"index": 0, "value": [@, V, @]}})"},
        {"WY_Super_Mosaic", "[V, 10, 1, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1]", "1", "2", "SuperMosaic", "D",
         R"({"shape_type": {"value": [{"index": 0, "value": @}, {"index": 1, "value": V}, {"index": 2, "value": @}]}})"},
        {"WY_Super_Glitch", "[1, V]", "1", "2", "SuperGlitch", "D", R"({"speed": {"index": 0, "value": [@, V, @]}})"},
        {"WY_Channel_Shift", shift, "0", "6", "ChannelShift", "D", R"({"distance": {"index": 0, "value": [@, V, @]}})"},
        {"WY_Channel_Shift", "[1, 30, 6, V, 100, 100, 0, 0, 0]", "100", "120", "ChannelShift", "D",
         R"({"scale": {"index": 0, "value": [[@, 100, 100], [V, 100, 100], [@, 100, 100]]}})"},
        {"VIDEOCOPILOT VCReflect", reflect, "100", "50", "Reflect", "D",
         R"({"distance": {"index": 0, "value": [@, V, @]}})"},
        {"VIDEOCOPILOT VCReflect", "[32, 48, 0, 100, 0.5, 0, 1, V, 1, 1, 100, 1, 0, 0, 0.5, 1]", "1", "0.5", "Reflect",
         "D", R"({"color": {"index": 0, "value": [[1, @, 1, 1], [1, V, 1, 1], [1, @, 1, 1]]}})"},
        {"WY_Super_Frame", R"([3, "f", "c", V, 2, 3, 4, 1, 5, 6, 7, 8, 1])", "0", "6", "SuperFrame", "D",
         R"({"margin": {"index": 0, "value": [[@, 2, 3, 4], [V, 2, 3, 4], [@, 2, 3, 4]]}})"},
    };
    auto with = [](std::string text, const std::string& value) {
        text.replace(text.find('V'), 1, value);
        return text;
    };
    auto around = [](std::string text, const std::string& value) {
        for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at)) text.replace(at, 1, value);
        return text;
    };
    auto effectJson = [&](const Family& f, const std::string& data) {
        std::string held = f.data;
        held.replace(held.find('D'), 1, data);
        return R"({"name": ")" + f.name + R"(", "data": )" + held + "}";
    };
    makeLayer(kW, kH);
    const Picture ramp = kytest::uvRamp(kW, kH);
    kytest::TempDir dir;
    for (const Family& f : families) {
        for (const char* hostile : {"1e39", "-1e39", "keyframe"}) {
            SCOPED_TRACE(f.name + " " + f.record + " " + hostile);
            const bool keyframe = std::string(hostile) == "keyframe";
            std::string hostileJson, plainJson;
            std::unique_ptr<Config> config;
            if (keyframe) {
                // Frame 1 of three keyframes is past the float range.
                auto file = [&](const std::string& middle) {
                    if (!f.file.empty()) return with(around(f.file, f.other), middle);
                    const std::string outer = with(f.record, f.other);
                    return "[" + outer + ", " + with(f.record, middle) + ", " + outer + "]";
                };
                config =
                    kytest::templateWithData(dir, {{"hostile.json", file("1e39")}, {"plain.json", file(f.fallback)}});
                hostileJson = effectJson(f, R"("hostile.json")");
                plainJson = effectJson(f, R"("plain.json")");
            } else {
                hostileJson = effectJson(f, with(f.record, hostile));
                plainJson = effectJson(f, with(f.record, f.fallback));
            }
            Config* used = config != nullptr ? config.get() : mConfig.get();
            std::unique_ptr<RenderEffect> refused(RenderEffectManager::createEffect(f.name, &layer()));
            std::unique_ptr<RenderEffect> plain(RenderEffectManager::createEffect(f.name, &layer()));
            ASSERT_TRUE(refused && plain);
            const std::string log = kytest::captureLog([&] { refused->loadFromJson(kytest::json(hostileJson), used); });
            size_t lines = 0;
            for (size_t at = log.find("not a finite"); at != std::string::npos; at = log.find("not a finite", at + 1)) {
                ++lines;
            }
            EXPECT_EQ(lines, 1u) << log;
            EXPECT_NE(log.find(f.who + ": "), std::string::npos) << log;
            const std::string plainLog =
                kytest::captureLog([&] { plain->loadFromJson(kytest::json(plainJson), used); });
            EXPECT_TRUE(plainLog.empty()) << plainLog;

            Vec2i refusedSize, plainSize;
            canvas().resetToSourceSize();
            const Picture out = drawEffect(*refused, texture(ramp, kW, kH), 1, &refusedSize);
            canvas().resetToSourceSize();
            const Picture expected = drawEffect(*plain, texture(ramp, kW, kH), 1, &plainSize);
            canvas().resetToSourceSize();
            ASSERT_EQ(refusedSize, plainSize);
            ASSERT_EQ(out.size(), expected.size());
            EXPECT_LE(kytest::maxChannelDifference(out, expected), 1);
            refused->unprepare();
            plain->unprepare();
        }
    }
}

}  // namespace
