#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/LogCapture.h"
#include "support/TestUtil.h"
#include "template/ConfigUtils.h"
#include "template/DynamicTemplateText.h"

using namespace Orrin::Core;
using kytest::DynamicTemplateText;

namespace {

// Spreading one long video over one-file segments: segment A shows 4 s of it (100 frames at
// 25 fps), segment B 3 s (75 frames); the videos are made with ffmpeg.
class ConfigUtilsSpreadTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!kytest::haveTool("ffmpeg")) return;
        mDir = std::make_unique<kytest::TempDir>();
        const std::string cmd =
            "ffmpeg -v error -y -f lavfi -i testsrc=size=32x32:rate=25:duration=12 "
            "-c:v libx264 -pix_fmt yuv420p '" +
            mDir->file("v12.mp4") + "' && cp '" + mDir->file("v12.mp4") + "' '" + mDir->file("V12.MP4") + "'";
        mOk = kytest::runCommand(cmd) == 0;
    }
    static void TearDownTestSuite() { mDir.reset(); }

    void SetUp() override {
        KY_REQUIRE_TOOLS("ffmpeg");
        ASSERT_TRUE(mOk) << "ffmpeg could not make the test video";
    }

    static std::string video() { return mDir->file("v12.mp4"); }

    static DynamicTemplateText twoSegments() {
        DynamicTemplateText t;
        t.segment({"A", 1, 100, 100, 100}).segment({"B", 1, 75, 75, 75});
        return t;
    }

    static WyReplaceableAssetInfo file(const std::string& path, double clipStart = -1, double clipEnd = -1) {
        WyReplaceableAssetInfo info;
        info.filePath = path;
        info.clipStart = clipStart;
        info.clipEnd = clipEnd;
        return info;
    }

    static std::vector<std::string> slots(const ConfigUtils& utils, int files) {
        std::vector<std::string> out;
        for (int i = 0; i < files; ++i) {
            const auto related = utils.getRelatedAssetForFile(i);
            out.push_back(related.size() == 1 ? related[0].key : "-");
        }
        return out;
    }

    static std::unique_ptr<kytest::TempDir> mDir;
    static bool mOk;
};

std::unique_ptr<kytest::TempDir> ConfigUtilsSpreadTest::mDir;
bool ConfigUtilsSpreadTest::mOk = false;

TEST_F(ConfigUtilsSpreadTest, VideoSpreadsUntilItIsUsedUp) {
    // Pieces end at 4, 7 and 11 s; the fourth would end at 14 s, beyond 12 - 0.2: it is the last.
    ConfigUtils spread(twoSegments().json(), {file(video())}, true);
    EXPECT_EQ(spread.getFrameCount(), 100u + 75 + 100 + 75);
    EXPECT_EQ(slots(spread, 2), (std::vector<std::string>{"A_rel0", "-"}));
    // Without adaptation the video is one file like any other.
    EXPECT_EQ(ConfigUtils(twoSegments().json(), {file(video())}, false).getFrameCount(), 100u);
    // The extension is compared without regard to case.
    EXPECT_EQ(ConfigUtils(twoSegments().json(), {file(mDir->file("V12.MP4"))}, true).getFrameCount(), 350u);
}

TEST_F(ConfigUtilsSpreadTest, EachVideoOfARunIsSpreadFromTheSegmentInTurn) {
    // The second video starts at B: B 3, A 7, B 10, A 14 (the last).
    ConfigUtils utils(twoSegments().json(), {file(video()), file(video())}, true);
    EXPECT_EQ(utils.getFrameCount(), 350u + 350u);
    EXPECT_EQ(slots(utils, 3), (std::vector<std::string>{"A_rel0", "B_rel0", "-"}));
    // A picture first: A takes it, then the video spreads from B.
    ConfigUtils mixed(twoSegments().json(), {file("a.jpg"), file(video())}, true);
    EXPECT_EQ(mixed.getFrameCount(), 100u + 350u);
    EXPECT_EQ(slots(mixed, 2), (std::vector<std::string>{"A_rel0", "B_rel0"}));
}

TEST_F(ConfigUtilsSpreadTest, ClipBoundsThePieces) {
    struct Case {
        double clipStart, clipEnd;
        uint64_t frames;
    };
    const std::vector<Case> cases = {
        // 2..8 s: A ends at 6, B would end at 9 > 7.8.
        {2, 8, 100 + 75},
        // From 3 s to the end of the file: A 7, B 10, A 14 > 11.8.
        {3, -1, 100 + 75 + 100},
        // 10..20 s (the clip end stands, whatever the file's length): A 14, B 17, A 21 > 19.8.
        {10, 20, 100 + 75 + 100},
        // A clip end alone plays from 0: A 4 > 2.8 already.
        {-1, 3, 100},
    };
    for (const Case& c : cases) {
        ConfigUtils utils(twoSegments().json(), {file(video(), c.clipStart, c.clipEnd)}, true);
        EXPECT_EQ(utils.getFrameCount(), c.frames) << c.clipStart << ".." << c.clipEnd;
    }
}

TEST_F(ConfigUtilsSpreadTest, SegmentOffsetMovesThePlayPosition) {
    // B starts 25 frames (1 s) before A ends: the length shrinks and the video advances 1 s less.
    // A 4; B 4 + 3 - 1 = 6; A 10; B 13 > 11.8.
    ConfigUtils utils(twoSegments().offset("B", "-25").json(), {file(video())}, true);
    EXPECT_EQ(utils.getFrameCount(), 100u + 50 + 100 + 50);
}

TEST_F(ConfigUtilsSpreadTest, DegeneratePiecesEndTheSpread) {
    struct Case {
        const char* what;
        DynamicTemplateText text;
        std::string path;
        uint64_t frames;
    };
    DynamicTemplateText empty, backwards, noRate;
    empty.segment({"Z", 1, 50, 0, 0});
    backwards.segment({"B", 1, 75, 75, 75}).offset("B", "-75");
    noRate.segment({"A", 1, 100, 100, 100}).segment({"B", 1, 75, 75, 75}).fpsLast().sourcesWithoutFps();
    const std::vector<Case> cases = {
        {"zero-length source", empty, video(), 50},
        {"piece undone by the offset", backwards, video(), 0},
        {"file that does not open", twoSegments(), mDir->file("missing.mp4"), 100},
        {"source comps read before the root fps", noRate, video(), 100},
    };
    for (const Case& c : cases) {
        ConfigUtils utils(c.text.json(), {file(c.path)}, true);
        EXPECT_EQ(utils.getFrameCount(), c.frames) << c.what;
        EXPECT_EQ(utils.getRelatedAssetForFile(0).size(), 1u) << c.what;
    }
    // The same sources with their own rate spread normally.
    DynamicTemplateText rated;
    rated.segment({"A", 1, 100, 100, 100}).segment({"B", 1, 75, 75, 75}).fpsLast();
    EXPECT_EQ(ConfigUtils(rated.json(), {file(video())}, true).getFrameCount(), 350u);
}

TEST_F(ConfigUtilsSpreadTest, OnlyEligibleOneFileSegmentsTakePieces) {
    // A2 takes two files and cannot take a piece: each video of the run goes over B alone.
    DynamicTemplateText t;
    t.segment({"A", 2, 100, 100, 100}).segment({"B", 1, 75, 75, 75});
    ConfigUtils utils(t.json(), {file(video()), file(video())}, true);
    EXPECT_EQ(utils.getFrameCount(), 8u * 75);
    EXPECT_EQ(slots(utils, 2), (std::vector<std::string>{"B_rel0", "B_rel0"}));
    // Without a one-file segment nothing is spread.
    DynamicTemplateText two;
    two.segment({"A", 2, 100, 100, 100});
    EXPECT_EQ(ConfigUtils(two.json(), {file(video()), file(video())}, true).getFrameCount(), 100u);
}

}  // namespace
