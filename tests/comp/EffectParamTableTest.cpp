/*
 * Checks how an effect's declared parameters get from JSON records into its members.
 * DeclaredEffect ties members to records by index or by name in its constructors, loadFromJson
 * takes the records in and reports those that do not fit, and atFrame then writes the values for
 * one frame, clamped and scaled by the resolution ratio. The fixture changes that ratio by
 * rebuilding the manager, so this has to happen before an effect is made. The last test calls the
 * table's helpers for plain number lists directly.
 */
#include "comp/EffectParamTable.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "comp/CompTestUtil.h"
#include "comp/GeneralEffectBase.h"
#include "support/LogCapture.h"

using namespace Orrin::Core;

namespace {

// One member of every kind, declared by index and by name, with clamps and both scalings.
class DeclaredEffect : public GeneralEffectBase {
public:
    explicit DeclaredEffect(RenderManager* manager) : GeneralEffectBase(manager, false) { declareParams(); }
    // Declares again because a declaration holds the address of a member, and the copy needs its
    // own. The members below start from their initialisers, not from the values in other, until a
    // frame is loaded.
    DeclaredEffect(const DeclaredEffect& other) : GeneralEffectBase(other) { declareParams(); }
    std::string matchName() const override { return "TestDeclared"; }
    void atFrame(int64_t frame) { loadDeclaredParams(TimeUnit(frame, 25.0)); }

    // The starting values serve as markers: -1 lies outside the clamp of 0 to 10, so an amount
    // still at -1 means that no load wrote it.
    float amount = -1.0f;
    int count = -1;
    int layer = -1;
    bool on = false;
    Color color{0.0f, 0.0f, 0.0f, 0.0f};
    Vec2 centre;
    Vec3 axis;
    std::string layerId = "none";
    float radius = 0.0f;
    float width = 5.0f;
    float widthOut = 0.0f;

private:
    void declareParams() {
        declareFloat(1, &amount).clamp(0.0f, 10.0f);
        declareInt(2, &count).clamp(-5.0f, 5.0f);
        declareLayerIndex(3, &layer);
        declareBool(4, &on);
        declareColor(5, &color);
        // Bound by name: in the list below its record carries param_index 1, the same as the
        // record for amount, and still reaches centre.
        declarePoint("Centre", &centre).byResolution();
        declareVec3(7, &axis).clamp(-1.0f, 1.0f);
        declareString("Layer id", &layerId);
        declareFloat("Radius", &radius).byResolution();
        // With an output twin the scaled value goes to widthOut and width stays unscaled: 5 at
        // ratio 50 gives a widthOut of 2.5. Without one, as for radius, the member itself is
        // scaled.
        declareFloat(10, &width).byResolution(&widthOut);
    }
};

// No record here has index 10, so width is the one declared member that gets no value from the
// list.
const char* const kGoodList = R"({"data": [
    {"param_index": 1, "type": 5, "frames": 3, "start_frame": 0, "value": [-4, 5, 40]},
    {"param_index": 2, "type": 10, "frames": 1, "value": 9},
    {"param_index": 3, "type": 5, "frames": 1, "value": 2.7},
    {"param_index": 4, "type": 5, "frames": 1, "value": 1},
    {"param_index": 5, "type": 6, "frames": 1, "value": [1, 0.5, 0, 1]},
    {"param_index": 1, "name": "Centre", "type": 3, "frames": 1, "value": [10, 20]},
    {"param_index": 7, "type": 1, "frames": 1, "value": [-3, 0.5, 3]},
    {"param_index": 8, "name": "Layer id", "type": 9, "frames": 1, "value": "L7"},
    {"param_index": 9, "name": "Radius", "type": 5, "frames": 1, "value": 8}]})";

class EffectParamTableTest : public kytest::CompTest {
protected:
    // The manager is dropped before its config changes, and the new one is built with the ratio
    // already in place. Effects made earlier would still refer to the old manager, so call this
    // first.
    void useRatio(int ratio) {
        mManager.reset();
        mConfig->getSettings()->setResolutionRatio(ratio);
        mManager = std::make_unique<RenderManager>(mConfig.get(), false, 0u, -1);
    }
    // The document ends with this call, so later frames must be served from what the effect took
    // in while loading. The log covers the load alone, not the construction.
    std::unique_ptr<DeclaredEffect> loaded(const std::string& json, std::string* log = nullptr) {
        auto effect = std::make_unique<DeclaredEffect>(mManager.get());
        const rapidjson::Document doc = kytest::parseJson(json);
        const std::string written = kytest::captureLog([&] { effect->loadFromJson(doc, mConfig.get()); });
        if (log != nullptr) *log = written;
        return effect;
    }
};

TEST_F(EffectParamTableTest, EveryKindBindsByIndexOrNameClampsAndScales) {
    struct Case {
        int ratio;
        int64_t frame;
        float amount;  // clamped to [0, 10]
        Vec2 centre;   // by the ratio
        float radius, widthOut;
    };
    // The record for amount has -4, 5 and 40 for frames 0 to 2, which clamp to 0, 5 and 10; frame
    // 99 lies past the end and holds the last. Ratio 50 halves centre from (10, 20) to (5, 10).
    const std::vector<Case> cases = {
        {100, 0, 0.0f, Vec2(10, 20), 8.0f, 5.0f},
        {50, 1, 5.0f, Vec2(5, 10), 4.0f, 2.5f},
        {200, 2, 10.0f, Vec2(20, 40), 16.0f, 10.0f},
        {50, 99, 10.0f, Vec2(5, 10), 4.0f, 2.5f},
    };
    for (const Case& c : cases) {
        useRatio(c.ratio);
        std::string log;
        auto effect = loaded(kGoodList, &log);
        EXPECT_TRUE(log.empty()) << log;
        effect->atFrame(c.frame);
        EXPECT_EQ(effect->amount, c.amount) << c.frame;
        // The record says 9, which is held to the upper clamp.
        EXPECT_EQ(effect->count, 5);
        EXPECT_EQ(effect->layer, 1);  // 2.7 truncated, counted from 0
        EXPECT_TRUE(effect->on);
        EXPECT_EQ(effect->color, Color(1.0f, 0.5f, 0.0f, 1.0f));
        EXPECT_EQ(effect->centre, c.centre) << c.ratio;
        EXPECT_EQ(effect->axis, Vec3(-1.0f, 0.5f, 1.0f));
        EXPECT_EQ(effect->layerId, "L7");
        EXPECT_EQ(effect->radius, c.radius) << c.ratio;
        // Not in the list: the member keeps its value, its output twin still follows the ratio.
        EXPECT_EQ(effect->width, 5.0f);
        EXPECT_EQ(effect->widthOut, c.widthOut) << c.ratio;
        // Loading the same frame again does not scale twice.
        effect->atFrame(c.frame);
        EXPECT_EQ(effect->radius, c.radius) << c.ratio;
    }
}

TEST_F(EffectParamTableTest, RecordsThatDoNotFitAreRefusedOnceNamingEffectAndParameter) {
    struct Case {
        std::string param;
        std::string named;  // in the log line
    };
    // Among the misfits are too few components, a type of the wrong kind, text where a number
    // belongs, a null inside the list and a missing frame count. The space that ends the expected
    // name keeps parameter 1 from matching parameter 10.
    const std::vector<Case> cases = {
        {R"({"param_index": 5, "type": 6, "frames": 1, "value": [1, 0]})", "parameter 5 "},
        {R"({"param_index": 5, "type": 5, "frames": 1, "value": 1})", "parameter 5 "},
        {R"({"param_index": 1, "type": 5, "frames": 1, "value": "3"})", "parameter 1 "},
        {R"({"param_index": 1, "type": 5, "frames": 2, "value": [3, null]})", "parameter 1 "},
        {R"({"param_index": 1, "type": 5, "value": 3})", "parameter 1 "},
        {R"({"param_index": 1, "type": 9, "frames": 1, "value": "x"})", "parameter 1 "},
        {R"({"param_index": 2, "type": 6, "frames": 1, "value": [1, 1, 1, 1]})", "parameter 2 "},
        {R"({"param_index": 3, "type": 9, "frames": 1, "value": "L1"})", "parameter 3 "},
        {R"({"name": "Centre", "type": 5, "frames": 1, "value": 3})", "parameter \"Centre\" "},
        {R"({"name": "Layer id", "type": 10, "frames": 1, "value": 3})", "parameter \"Layer id\" "},
        {R"({"param_index": 7, "type": 3, "frames": 1, "value": [1, 2]})", "parameter 7 "},
    };
    for (const Case& c : cases) {
        std::string log;
        auto effect = loaded("{\"data\": [" + c.param + "]}", &log);
        EXPECT_NE(log.find("TestDeclared: " + c.named), std::string::npos) << c.param << ": " << log;
        size_t lines = 0;
        // Counts the word across the captured log. The search resumes one character on, or find
        // would return the same match for ever.
        for (size_t at = log.find("refused"); at != std::string::npos; at = log.find("refused", at + 1)) ++lines;
        EXPECT_EQ(lines, 1u) << c.param << ": " << log;
        // Loading a frame after a refusal must leave the members at their starting values.
        effect->atFrame(0);
        EXPECT_EQ(effect->amount, -1.0f) << c.param;
        EXPECT_EQ(effect->count, -1) << c.param;
        EXPECT_EQ(effect->layer, -1) << c.param;
        EXPECT_EQ(effect->color, Color(0, 0, 0, 0)) << c.param;
        EXPECT_EQ(effect->centre, Vec2()) << c.param;
        EXPECT_EQ(effect->axis, Vec3()) << c.param;
        EXPECT_EQ(effect->layerId, "none") << c.param;
        // A copy stays refused and says nothing more.
        DeclaredEffect copy(*effect);
        EXPECT_TRUE(kytest::captureLog([&] { copy.atFrame(0); }).empty()) << c.param;
        EXPECT_EQ(copy.amount, -1.0f) << c.param;
    }
}

TEST_F(EffectParamTableTest, CopiesBindTheirOwnMembers) {
    useRatio(50);
    auto original = loaded(kGoodList);
    auto copy = std::make_unique<DeclaredEffect>(*original);
    // Marks the original after the copy is made: if the copy's declarations still pointed at it,
    // loading the copy would overwrite the 77s.
    original->amount = 77.0f;
    original->radius = 77.0f;
    copy->atFrame(1);
    EXPECT_EQ(copy->amount, 5.0f);
    EXPECT_EQ(copy->radius, 4.0f);
    EXPECT_EQ(copy->layerId, "L7");
    EXPECT_EQ(original->amount, 77.0f);
    EXPECT_EQ(original->radius, 77.0f);
    // The copy outlives its original and a copy of a copy still binds.
    original.reset();
    DeclaredEffect second(*copy);
    // Frame 2 gives 40, clamped to 10, while the first copy keeps the 5 it loaded for frame 1.
    second.atFrame(2);
    EXPECT_EQ(second.amount, 10.0f);
    EXPECT_EQ(second.centre, Vec2(5, 10));
    EXPECT_EQ(copy->amount, 5.0f);
}

TEST(EffectParamTableNumbersTest, BareNumberRecordsAreBoundedOrRefusedWhole) {
    struct Case {
        std::string list;
        bool taken;
        std::vector<float> values;
    };
    // With the whole-number flag set, decimals are cut towards zero, so -3.9 gives -3, and 1e30 is
    // held to the bound 100. One bad element refuses the whole list: the 1 before it is not kept.
    // An empty list is taken.
    const std::vector<Case> cases = {
        {"[1, 2.9, -3.9]", true, {1, 2, -3}},
        {"[1e30, -1e30]", true, {100, -100}},
        {"[]", true, {}},
        {"[1, \"2\"]", false, {}},
        {"[1, [2]]", false, {}},
        {"{\"a\": 1}", false, {}},
    };
    for (const Case& c : cases) {
        const rapidjson::Document doc = kytest::parseJson(c.list);
        std::vector<float> out;
        bool taken = false;
        const std::string log = kytest::captureLog(
            [&] { taken = EffectParamTable::boundedNumbers(doc, -100.0f, 100.0f, true, out, "TestBlur"); });
        EXPECT_EQ(taken, c.taken) << c.list;
        EXPECT_EQ(out, c.values) << c.list;
        // Records count from 0, so the bad second element is record 1. The object is refused too,
        // but without a record line, because it is not a list.
        EXPECT_EQ(log.find("TestBlur: record 1") != std::string::npos, !c.taken && doc.IsArray()) << log;
    }
    float one = 0.0f;
    // The single-number form keeps to its bounds in the same way: 7.5 is held to 5.
    EXPECT_TRUE(EffectParamTable::boundedNumber(kytest::parseJson("7.5"), 0.0f, 5.0f, false, one));
    EXPECT_EQ(one, 5.0f);
}

}  // namespace
