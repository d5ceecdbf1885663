// Malformed and hostile layer JSON: every case loads without a crash (run it under the sanitizer
// build too), writes a log line naming the problem and leaves a usable layer.

#include <gtest/gtest.h>

#include <cmath>

#include "comp/CompTestUtil.h"
#include "comp/GeneralEffectBase.h"
#include "comp/GeneralEffectParam1.h"
#include "comp/TimeRemapper.h"
#include "support/LogCapture.h"
#include "support/TestUtil.h"

using namespace Orrin::Core;

namespace {

// Adds a temporary folder to the composition fixture. Its files give the refusal cases real
// targets, so a name that got through would bring in the value 666, which the checks look for.
class HostileLayerJsonTest : public kytest::CompTest {
protected:
    // A template folder with datas/ and a secret file beside it that no name may reach.
    std::unique_ptr<Config> templateFolder() {
        // The template lies one level inside the temporary folder, which leaves room for a file
        // above it. Data names in the JSON are taken relative to datas/.
        const std::string folder = mDir.file("template");
        kytest::runCommand("mkdir -p '" + folder + "/datas'");
        EXPECT_TRUE(kytest::writeText(folder + "/datas/t.json", R"([{"p": [1, 2]}, {"p": [3, 4]}])"));
        EXPECT_TRUE(kytest::writeText(folder + "/datas/r.json", R"({"index": 0, "value": [5, 6, 7]})"));
        EXPECT_TRUE(kytest::writeText(folder + "/datas/p.json", R"([{"type": 5, "frames": 1, "value": 3}])"));
        EXPECT_TRUE(kytest::writeText(folder + "/datas/obj.json", R"({"not": "an array"})"));
        // From datas/, the name ../secret.json leads here and ../../secret.json leads to the file
        // above the template. Both exist, so a refusal cannot be mistaken for a missing file.
        EXPECT_TRUE(kytest::writeText(folder + "/secret.json", R"([{"p": [666, 666]}])"));
        EXPECT_TRUE(kytest::writeText(mDir.file("secret.json"), R"({"index": 0, "value": [666]})"));
        return std::make_unique<Config>(std::string("{}"), folder + "/");
    }
    kytest::TempDir mDir;
};

TEST_F(HostileLayerJsonTest, EveryMalformedMemberIsSkippedWithALogLine) {
    std::unique_ptr<Config> folder = templateFolder();
    struct Case {
        const char* json;
        // For a bad member this is its name in quotes, so that short names such as a or p do not
        // match by chance inside other words of the log.
        const char* logged;
    } cases[] = {
        {R"({"range": [10]})", "\"range\""},
        {R"({"range": "10,50"})", "\"range\""},
        {R"({"range": [1.5, 20]})", "\"range\""},
        {R"({"range": [null, {}, []]})", "\"range\""},
        {R"({"stretch": "2"})", "\"stretch\""},
        {R"({"enabled": 1})", "\"enabled\""},
        {R"({"uuid": 5})", "\"uuid\""},
        {R"({"parent": ["A"]})", "\"parent\""},
        {R"({"resample": 1.5})", "\"resample\""},
        {R"({"anchor_offset": ["a", 2]})", "\"anchor_offset\""},
        {R"({"local": [1, 2, 3]})", "\"local\""},
        {R"({"local": ["1","0","0","0","0","1","0","0","0","0","1","0","0","0","0","1"]})", "\"local\""},
        {R"({"transform": {"a": "x"}})", "\"a\""},
        {R"({"transform": {"p": [1, "y"]}})", "\"p\""},
        {R"({"transform": {"s": [1, 2, 3, 4]}})", "\"s\""},
        {R"({"transform": {"r": [1, 2]}})", "\"r\""},
        {R"({"transform": {"t": "half"}})", "\"t\""},
        {R"({"transform": [{"p": [1, 2]}]})", "\"transform\""},
        {R"({"transform": 7})", "\"transform\""},
        {R"({"transform": "../secret.json"})", "refused"},
        {R"({"transform": "/etc/passwd"})", "refused"},
        {R"({"transform": "obj.json"})", "no array"},
        {R"({"transform": "missing.json"})", "missing"},
        {R"({"remap": "../../secret.json"})", "refused"},
        {R"({"remap": true})", "\"remap\""},
        {R"({"remap": "t.json"})", "no object"},
        {R"({"effects": {"name": "WY_Glow"}})", "\"effects\""},
        {R"({"effects": [1, {"name": 5}]})", "\"effects\""},
        {R"({"effects": [{"name": "No_Such_Effect"}]})", "not registered"},
    };
    for (const Case& c : cases) {
        RenderLayer* layer = nullptr;
        // The manager is shared by the whole loop, so the layers of earlier cases stay in it while
        // later ones load.
        const std::string log = kytest::captureLog([&] { layer = addLayer(c.json, 0, nullptr, folder.get()); });
        EXPECT_NE(log.find(c.logged), std::string::npos) << c.json << "\n" << log;
        ASSERT_NE(layer, nullptr);
        // The layer still answers.
        const Mat4 m = layer->getCurrentWorldTransform(false);
        // Numbers taken from a half-read transform could show up here as NaN or infinity.
        for (float e : m.elements) EXPECT_TRUE(std::isfinite(e)) << c.json;
        // 666 stands in the two secret files, as a position in one and a remap value in the other.
        // This check and the next would meet it if either file had been read.
        EXPECT_NE(layer->getPosition(0).x, 666.0f) << c.json;
        EXPECT_NE(layer->parentTimeToSourceTime(TimeUnit(int64_t(0), 25.0)).seconds(), 666.0) << c.json;
        // The results are not compared; what matters is that both calls return after a bad load.
        layer->visibleAt(TimeUnit(int64_t(3), 25.0));
        layer->parentTimeToSourceTime(TimeUnit(int64_t(3), 25.0));
    }
}

TEST_F(HostileLayerJsonTest, DataFilesInsideTheTemplateAreRead) {
    std::unique_ptr<Config> folder = templateFolder();
    RenderLayer* layer =
        addLayer(R"({"range": [0, 25], "transform": "t.json", "remap": "r.json"})", 0, nullptr, folder.get());
    // Frame 1 takes the second entry of t.json, p [3, 4], with z filled in as 0.
    EXPECT_TRUE(layer->getPosition(1) == Vec3(3, 4, 0));
    ASSERT_NE(layer->getTimeRemapper(), nullptr);
    // Frame 0 takes the first value in r.json, 5, as a time in seconds.
    EXPECT_DOUBLE_EQ(layer->parentTimeToSourceTime(TimeUnit(int64_t(0), 25.0)).seconds(), 5.0);

    GeneralEffectBase effect(layer);
    // A string under data names a file in datas/, where the other tests give the list inline;
    // p.json holds one record.
    effect.loadFromJson(kytest::parseJson(R"({"name": "WY_Glow", "data": "p.json"})"), folder.get());
    EXPECT_EQ(effect.params().size(), 1u);
    GeneralEffectBase outside(layer);
    const std::string log = kytest::captureLog([&] {
        outside.loadFromJson(kytest::parseJson(R"({"name": "WY_Glow", "data": "../secret.json"})"), folder.get());
    });
    // The file exists and holds a list, so the empty parameters come from the refusal.
    EXPECT_TRUE(outside.params().empty());
    EXPECT_NE(log.find("refused"), std::string::npos) << log;
}

TEST_F(HostileLayerJsonTest, MalformedParameterListsLogAndKeepWhatFits) {
    RenderLayer* layer = addLayer("{}");
    struct Case {
        const char* json;
        // A record that is an object is kept even when its values do not fit, while bare elements
        // such as 1 and "x" are dropped, so the first case leaves one parameter. The last two
        // leave none: 42 is not a list, and the other list is empty.
        size_t params;
    } cases[] = {
        {R"({"data": [1, "x", {"type": 1, "frames": 1, "value": [1]}]})", 1},
        {R"({"data": [{"type": 9, "frames": 3, "value": "not a list"}]})", 1},
        {R"({"data": [{"type": 10, "frames": 1, "value": 1.5}]})", 1},
        {R"({"data": [{"type": 6, "frames": 2, "value": [[1, 2], "red"]}]})", 1},
        {R"({"data": [{"name": 4, "start_frame": "x", "type": 5, "frames": 1, "value": 1e300}]})", 1},
        {R"({"data": 42})", 0},
        {R"({"original_size": ["a", "b"], "data": []})", 0},
    };
    for (const Case& c : cases) {
        GeneralEffectBase effect(layer);
        const std::string log =
            kytest::captureLog([&] { effect.loadFromJson(kytest::parseJson(c.json), mConfig.get()); });
        // Keeping a parameter does not silence the complaint: the cases that end with one
        // parameter must log as well.
        EXPECT_FALSE(log.empty()) << c.json;
        EXPECT_EQ(effect.params().size(), c.params) << c.json;
        // Reads what was kept as text, colour and integer, whatever its stored type, at frame 2,
        // which lies past the end of the shorter lists. No value is checked; the reads just have
        // to return.
        for (const GeneralEffectParam1* p : effect.params()) {
            std::string s;
            Color col;
            int i = 0;
            GeneralEffectParam1::LoadParamValueForFrame(p, 2, s);
            GeneralEffectParam1::LoadParamValueForFrame(p, 2, col);
            GeneralEffectParam1::LoadParamValueForFrame(p, 2, i, false);
        }
    }
}

}  // namespace
