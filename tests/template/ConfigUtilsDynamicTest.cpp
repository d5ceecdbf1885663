#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/LogCapture.h"
#include "support/TestUtil.h"
#include "template/Config.h"
#include "template/ConfigUtils.h"
#include "template/DynamicTemplateText.h"

using namespace Orrin::Core;
using kytest::DynamicTemplateText;

namespace {

using Comp = DynamicTemplateText::Comp;

// Entrance 45, A 60, B 90, exit 30 frames, one key each.
DynamicTemplateText fourPartTemplate() {
    DynamicTemplateText t;
    t.entrance({"E", 1, 45, 45, 45})
        .segment({"A", 1, 60, 60, 60})
        .segment({"B", 1, 90, 90, 90})
        .exit({"X", 1, 30, 30, 30});
    return t;
}

// "<comp>_rel<slot>" of the asset bound to each file's slot; "-" for a file without one.
std::vector<std::string> slotsOf(const ConfigUtils& utils, int files) {
    std::vector<std::string> out;
    for (int i = 0; i < files; ++i) {
        const std::vector<TemplateAsset> related = utils.getRelatedAssetForFile(i);
        out.push_back(related.size() == 1 ? related[0].key : "-");
    }
    return out;
}

TEST(ConfigUtilsDynamicTest, EntranceSegmentsInTurnAndExit) {
    ConfigUtils utils(fourPartTemplate().json(), 5);
    ASSERT_TRUE(utils.isValid());
    EXPECT_EQ(utils.getTemplateType(), 2u);
    EXPECT_EQ(utils.getWidth(), 540u);
    EXPECT_EQ(utils.getHeight(), 960u);
    EXPECT_EQ(utils.getFrameCount(), 45u + 60 + 90 + 60 + 30);
    EXPECT_EQ(slotsOf(utils, 6), (std::vector<std::string>{"E_rel0", "A_rel0", "B_rel0", "A_rel0", "X_rel0", "-"}));
    EXPECT_FLOAT_EQ(utils.getDuration(), 285.0f / 25.0f);
}

TEST(ConfigUtilsDynamicTest, SegmentOffsetShortensEachPlacement) {
    struct Case {
        std::string offset;
        uint64_t frames;
    };
    for (const Case& c : {Case{"-10", 275}, Case{R"({"time":-10,"style":1})", 275}, Case{"15", 300},
                          Case{R"({"style":1})", 285}, Case{"\"x\"", 285}}) {
        ConfigUtils utils(fourPartTemplate().offset("B", c.offset).json(), 5);
        EXPECT_EQ(utils.getFrameCount(), c.frames) << c.offset;
    }
    // A offset counts at each of its two placements; the entrance's offset never counts.
    ConfigUtils twice(fourPartTemplate().offset("A", "-5").offset("E", "100").json(), 5);
    EXPECT_EQ(twice.getFrameCount(), 275u);
}

TEST(ConfigUtilsDynamicTest, FileCountsAroundTheEntranceAndExit) {
    struct Case {
        uint64_t files;
        uint64_t frames;
        std::vector<std::string> slots;
    };
    const std::vector<Case> cases = {
        // No files: the entrance lists its slot, cur (1) is beyond n (0), so the exit lists its
        // slot too.
        {0, 45 + 30, {"E_rel0", "X_rel0"}},
        // One file: the entrance takes it and the exit may list no more than n - cur = 0 slots.
        {1, 45 + 30, {"E_rel0", "-"}},
        {2, 45 + 30, {"E_rel0", "X_rel0", "-"}},
        {3, 45 + 60 + 30, {"E_rel0", "A_rel0", "X_rel0", "-"}},
    };
    for (const Case& c : cases) {
        ConfigUtils utils(fourPartTemplate().json(), c.files);
        EXPECT_EQ(utils.getFrameCount(), c.frames) << c.files;
        EXPECT_EQ(slotsOf(utils, static_cast<int>(c.slots.size())), c.slots) << c.files;
    }
}

TEST(ConfigUtilsDynamicTest, TailShorterThanTheSegmentInTurn) {
    struct Case {
        std::vector<Comp> segments;
        uint64_t files;
        uint64_t frames;
        std::vector<std::string> slots;
    };
    const Comp a2{"A", 2, 100, 100, 100}, b1{"B", 1, 10, 10, 10}, b3{"B", 3, 10, 10, 10}, a3{"A", 3, 100, 100, 100};
    const std::vector<Case> cases = {
        // A takes 0-1, B 2, then one file is left at A's turn: B is placed for it.
        {{a2, b1}, 4, 100 + 10 + 10, {"A_rel0", "A_rel1", "B_rel0", "B_rel0", "-"}},
        // A takes 0-1, then B needs 3 while 2 remain: A fits and takes 2-3.
        {{a2, b3}, 4, 100 + 100, {"A_rel0", "A_rel1", "A_rel0", "A_rel1", "-"}},
        // A takes 0-2; no segment takes 1 file and none is a one-file segment: file 3 is dropped.
        {{a3}, 4, 100, {"A_rel0", "A_rel1", "A_rel2", "-"}},
        // Segments A and B, both two-file, 5 files: the last file is left over.
        {{a2, {"B", 2, 10, 10, 10}}, 5, 100 + 10, {"A_rel0", "A_rel1", "B_rel0", "B_rel1", "-"}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        DynamicTemplateText t;
        for (const Comp& s : cases[i].segments) t.segment(s);
        ConfigUtils utils(t.json(), cases[i].files);
        EXPECT_EQ(utils.getFrameCount(), cases[i].frames) << i;
        EXPECT_EQ(slotsOf(utils, static_cast<int>(cases[i].slots.size())), cases[i].slots) << i;
    }
}

TEST(ConfigUtilsDynamicTest, OneFileSegmentsTakeATailInTurn) {
    // Segments A (1), B (1), C (3): at C's turn two files remain, no segment takes two, so A and B
    // take one each.
    DynamicTemplateText t;
    t.segment({"A", 1, 10, 10, 10}).segment({"B", 1, 20, 20, 20}).segment({"C", 3, 300, 300, 300});
    ConfigUtils utils(t.json(), 4);
    EXPECT_EQ(utils.getFrameCount(), 10u + 20 + 10 + 20);
    EXPECT_EQ(slotsOf(utils, 4), (std::vector<std::string>{"A_rel0", "B_rel0", "A_rel0", "B_rel0"}));
}

TEST(ConfigUtilsDynamicTest, SegmentsWithoutSourcesEndAfterTheEntrance) {
    const std::string text =
        R"({"type":2,"fps":25,"size":[8,8],"entrance":{"name":"E","duration":40,"layers":[]},)"
        R"("segments":[{"name":"A","duration":50,"layers":[{"type":1,"source":"pic"}]}],)"
        R"("exit":{"name":"X","duration":30,"layers":[]},"assets":[{"key":"pic","type":1,"name":"p.png"}]})";
    ConfigUtils utils(text, 3);
    EXPECT_EQ(utils.getFrameCount(), 40u);
    EXPECT_TRUE(utils.getRelatedAssetForFile(0).empty());
}

TEST(ConfigUtilsDynamicTest, SegmentWithoutKeysIsPlacedWithoutAFile) {
    DynamicTemplateText t;
    t.segment({"A", 1, 10, 10, 10}).segment({"T", 0, 7, 0, 0});
    ConfigUtils utils(t.json(), 2);
    EXPECT_EQ(utils.getFrameCount(), 10u + 7 + 10);
    EXPECT_EQ(slotsOf(utils, 3), (std::vector<std::string>{"A_rel0", "A_rel0", "-"}));
}

TEST(ConfigUtilsDynamicTest, LengthNeverBelowZero) {
    DynamicTemplateText t;
    t.segment({"A", 1, 10, 10, 10}).offset("A", "-100");
    EXPECT_EQ(ConfigUtils(t.json(), 1).getFrameCount(), 0u);
    EXPECT_EQ(ConfigUtils(t.json(), 11).getFrameCount(), 0u);
    // A negative running length that later turns positive is kept exactly.
    t.segment({"B", 1, 200, 200, 200});
    EXPECT_EQ(ConfigUtils(t.json(), 2).getFrameCount(), 110u);
}

TEST(ConfigUtilsDynamicTest, ReplaceKeysThroughNestedOthers) {
    // Segment S shows the "others" comp O twice; O shows source comps P and Q and itself (a
    // cycle, not followed). S also shows P directly, which is not counted twice.
    const std::string text =
        R"({"type":2,"fps":25,"size":[8,8],)"
        R"("sources":[{"name":"P","duration":5,"layers":[]},{"name":"Q","duration":5,"layers":[]}],)"
        R"("others":[{"name":"O","layers":[{"type":1,"source":"kP","ui_key":"one"},{"type":1,"source":"kO"},)"
        R"({"type":4097,"source":"kQ","ui_key":"two"},{"type":4097,"source":"r2","ui_key":"two.1"}]}],)"
        R"("segments":[{"name":"S","duration":50,"layers":[{"type":4097,"source":"kO"},{"type":1,"source":"kP"},)"
        R"({"type":1,"source":"kO"},{"type":0,"source":"r1","ui_key":"one.1"},{"type":0,"source":"r3","ui_key":"one.2"}]}],)"
        R"("assets":[{"key":"kP","type":3,"name":"P"},{"key":"kQ","type":3,"name":"Q"},{"key":"kO","type":3,"name":"O"},)"
        R"({"key":"r1","type":1,"name":"r1.png"},{"key":"r2","type":1,"name":"r2.png"},{"key":"r3","type":1,"name":"r3.png"}]})";
    std::string log = kytest::captureLog([&] {
        ConfigUtils utils(text, 2);
        ASSERT_TRUE(utils.isValid());
        // Two keys: one placement of S takes both files.
        EXPECT_EQ(utils.getFrameCount(), 50u);
        const auto first = utils.getRelatedAssetForFile(0);
        ASSERT_EQ(first.size(), 2u);
        EXPECT_EQ(first[0].key, "r1");
        EXPECT_EQ(first[1].key, "r3");
        const auto second = utils.getRelatedAssetForFile(1);
        ASSERT_EQ(second.size(), 1u);
        EXPECT_EQ(second[0].key, "r2");
    });
    EXPECT_NE(log.find("nests itself"), std::string::npos) << log;
}

TEST(ConfigUtilsDynamicTest, RelatedAssetsRunWithoutGaps) {
    struct Case {
        std::string layers;  // extra layers of segment S
        std::vector<std::string> related;
    };
    const std::string show = R"({"type":1,"source":"kP","ui_key":"photo"})";
    const std::vector<Case> cases = {
        {R"({"source":"a","ui_key":"photo.1"},{"source":"b","ui_key":"photo.3"})", {"a"}},
        {R"({"source":"b","ui_key":"photo.2"},{"source":"a","ui_key":"photo.1"})", {"a", "b"}},
        // A number held already keeps its first layer; 0 below the counter is passed over.
        {R"({"source":"a","ui_key":"photo.1"},{"source":"b","ui_key":"photo.1"},{"source":"b","ui_key":"photo.0"})",
         {"a"}},
        // A layer without an asset ends the list.
        {R"({"source":"none","ui_key":"photo.1"},{"source":"b","ui_key":"photo.2"})", {}},
        // Not "<slot>.<digits>" exactly.
        {R"({"source":"a","ui_key":"photo.1.2"},{"source":"a","ui_key":"photo.x"},{"source":"a","ui_key":"photo."},)"
         R"({"source":"a","ui_key":"other.1"},{"source":"a","ui_key":"photo.99999999999"})",
         {}},
        {R"({"source":"a","ui_key":"photo.01"})", {"a"}},
    };
    for (const Case& c : cases) {
        const std::string text =
            R"({"type":2,"fps":25,"size":[8,8],"sources":[{"name":"P","duration":5,"layers":[]}],)"
            R"("segments":[{"name":"S","duration":50,"layers":[)" +
            show + "," + c.layers +
            R"(]}],)"
            R"("assets":[{"key":"kP","type":3,"name":"P"},{"key":"a","type":1},{"key":"b","type":1}]})";
        ConfigUtils utils(text, 1);
        std::vector<std::string> keys;
        for (const TemplateAsset& a : utils.getRelatedAssetForFile(0)) keys.push_back(a.key);
        EXPECT_EQ(keys, c.related) << c.layers;
    }
}

TEST(ConfigUtilsDynamicTest, RelatedAssetsOutOfRange) {
    ConfigUtils utils(fourPartTemplate().json(), 5);
    EXPECT_TRUE(utils.getRelatedAssetForFile(-1).empty());
    EXPECT_TRUE(utils.getRelatedAssetForFile(5).empty());
    EXPECT_EQ(utils.getRelatedAssetForFile(4).size(), 1u);
    // The same document read as a normal template has no layout.
    std::string normal = fourPartTemplate().json();
    normal.replace(normal.find(R"("type":2)"), 8, R"("type":1)");
    EXPECT_TRUE(ConfigUtils(normal, 5).getRelatedAssetForFile(0).empty());
}

TEST(ConfigUtilsDynamicTest, FileListAndReplaceDocumentLayOutLikeACount) {
    const std::string text = fourPartTemplate().json();
    ConfigUtils list(text, kytest::userFiles({"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"}), false);
    EXPECT_EQ(list.getFrameCount(), 285u);
    // Elements without a file are skipped for a dynamic template.
    ConfigUtils doc(text,
                    R"([{"main_file":"a.jpg"},{"main_file":""},{"main_file":"b.jpg"},{"main_file":5},)"
                    R"({"main_file":"c.jpg"},{"main_file":"d.jpg"},{"main_file":"e.jpg"}])",
                    false);
    EXPECT_TRUE(doc.isValid());
    EXPECT_EQ(doc.getFrameCount(), 285u);
    // An empty array: entrance and exit only.
    ConfigUtils empty(text, "[]", false);
    EXPECT_TRUE(empty.isValid());
    EXPECT_EQ(empty.getFrameCount(), 75u);
    // A replace document that is not an array leaves the analyser invalid and without layout.
    ConfigUtils bad(text, "{}", false);
    EXPECT_FALSE(bad.isValid());
    EXPECT_EQ(bad.getFrameCount(), 0u);
    EXPECT_EQ(bad.getWidth(), 540u);
}

TEST(ConfigUtilsDynamicTest, FileCountIsBounded) {
    DynamicTemplateText t;
    t.segment({"A", 1, 1, 1, 1});
    ConfigUtils utils(t.json(), UINT64_MAX);
    EXPECT_EQ(utils.getFrameCount(), ConfigUtils::kMaxFileCount);
}

// ---- Config::duration of a dynamic template ----

class DynamicConfigDurationTest : public ::testing::Test {
protected:
    kytest::TempDir dir;

    void writeTemplate(const std::string& text) { ASSERT_TRUE(kytest::writeText(dir.file("config.json"), text)); }
};

TEST_F(DynamicConfigDurationTest, FollowsTheFilesAsTheAnalyserDoes) {
    for (const char* bOffset : {"0", "-10"}) {
        const std::string text = fourPartTemplate().offset("B", bOffset).json();
        writeTemplate(text);
        Config config(dir.path());
        ASSERT_TRUE(config.isValid());
        // Before any file is set: the entrance and the exit.
        EXPECT_EQ(config.duration(), 75u);
        EXPECT_EQ(config.duration(), ConfigUtils(config.configContent(), 0).getFrameCount());
        EXPECT_EQ(config.duration(), ConfigUtils(text, 0).getFrameCount());

        config.setReplaceableFilePaths({"a.jpg", "b.jpg", "", "c.jpg", "d.jpg", "e.jpg"}, false);
        const uint64_t expected = std::string(bOffset) == "0" ? 285u : 275u;
        EXPECT_EQ(config.duration(), expected) << bOffset;
        EXPECT_EQ(ConfigUtils(text, 5).getFrameCount(), expected);

        config.setReplaceableFilePaths({"a.jpg", "b.jpg", "c.jpg"}, false);
        EXPECT_EQ(config.duration(), 45u + 60 + 30);

        // A replace document appends to the files already set.
        ASSERT_TRUE(config.setReplaceableConfig(R"([{"main_file":"d.jpg"},{"main_file":"e.jpg"}])", false));
        EXPECT_EQ(config.duration(), expected);
    }
}

TEST_F(DynamicConfigDurationTest, NormalTemplateKeepsItsMainCompositionLength) {
    writeTemplate(R"({"type":1,"fps":25,"main":"M","comps":[{"name":"M","size":[8,8],"duration":90}]})");
    Config config(dir.path());
    config.setReplaceableFilePaths({"a.jpg"}, true);
    EXPECT_EQ(config.duration(), 90u);
}

}  // namespace
