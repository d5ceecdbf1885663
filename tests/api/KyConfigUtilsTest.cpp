/*
 * Checks how template configs are read, which templates open as filters, and which audio items
 * count as valid. Input comes either from the example templates in the source tree or from small
 * files written into a temporary folder that each test makes for itself. The expected sizes, times
 * and keys for the examples are written out here as literals, so editing those templates means
 * editing these tests. The tests share only a constant path and a config writer, and can run in
 * any order.
 */
#include "api/template/KyConfigUtils.h"

#include <gtest/gtest.h>

#include <cmath>

#include "api/internal/EngineAccess.h"
#include "api/template/KyAudioItem.h"
#include "api/template/KyFilter.h"
#include "support/TestUtil.h"

namespace {

// The trailing slash matters: the config reader gets this path with the file name appended, while
// the filter factory gets the bare folder.
const std::string kBasic = std::string(KY_SOURCE_DIR) + "/examples/templates/basic/";

// A filter template folder (type 4): one composition of 150 frames at 30 fps.
std::string writeTemplate(const kytest::TempDir& dir, const std::string& name, int type, const std::string& version) {
    // The returned path keeps its trailing slash. An empty version leaves the key out of the JSON
    // altogether instead of writing an empty string. Name and version are pasted in unescaped, so
    // neither may contain a quote.
    const std::string folder = dir.file(name) + "/";
    kytest::runCommand("mkdir -p '" + folder + "'");
    kytest::writeText(folder + "config.json",
                      R"({"type":)" + std::to_string(type) + R"(,"fps":30,"main":"main",)" +
                          (version.empty() ? "" : R"("version":")" + version + R"(",)") +
                          R"("description":"warm tone","comps":[{"name":"main","size":[720,1280],"fps":30,)"
                          R"("duration":150,"layers":[]}],"assets":[]})");
    return folder;
}

}  // namespace

TEST(KyConfigUtilsTest, ReadsTheSampleTemplateFile) {
    KyConfigUtils utils(kBasic + "config.json", 0);
    ASSERT_TRUE(utils.isValid());
    EXPECT_EQ(utils.getWidth(), 540);
    EXPECT_EQ(utils.getHeight(), 960);
    EXPECT_FLOAT_EQ(utils.getFps(), 25.0f);
    EXPECT_EQ(utils.getFrameCount(), 100);
    // Duration is derived in seconds: 100 frames / 25 fps = 4.
    EXPECT_FLOAT_EQ(utils.getDuration(), 4.0f);
    EXPECT_EQ(utils.getTemplateType(), 0x201u);  // normal, with a replaceable text
    EXPECT_EQ(utils.getVersion(), "2.4.0");
    EXPECT_EQ(utils.getUIVersion(), "1.0");
    const auto assets = utils.getReplaceableAsset();
    ASSERT_EQ(assets.size(), 2u);
    EXPECT_EQ(assets[0]->key, "photo");
    EXPECT_EQ(assets[0]->uiKey, "photo");
    EXPECT_TRUE(assets[0]->isValid);
    EXPECT_TRUE(assets[0]->isReplaceable);
    EXPECT_EQ(assets[0]->width, 540);
    EXPECT_EQ(assets[0]->height, 960);
    EXPECT_EQ(assets[0]->sourceType, 1u);
    EXPECT_EQ(assets[0]->replaceType, 1u);
    EXPECT_EQ(assets[1]->key, "title");
    EXPECT_EQ(assets[1]->sourceType, 6u);
    // The text searched for has no space after the colon, so this also relies on the asset being
    // written out as compact JSON.
    EXPECT_NE(assets[1]->assetJson.find(R"("ui_key":"title")"), std::string::npos);
    ASSERT_TRUE(utils.getAssetByUIKey("title"));
    EXPECT_EQ(utils.getAssetByUIKey("title")->key, "title");
    EXPECT_EQ(utils.getAssetByUIKey("no such key"), nullptr);
    EXPECT_TRUE(utils.getRelatedAssetForFile(0).empty());  // not a dynamic template

    // Ranges are in seconds, not frames: at 25 fps frame 10 becomes 10 / 25 = 0.4, and the photo's
    // end at 4.0 is the full 100 frames.
    const auto ranges = utils.getReplaceableAssetTimeRange();
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[0]->asset->key, "photo");
    ASSERT_EQ(ranges[0]->timeRanges.size(), 1u);
    EXPECT_DOUBLE_EQ(ranges[0]->timeRanges[0][0], 0.0);
    EXPECT_DOUBLE_EQ(ranges[0]->timeRanges[0][1], 4.0);
    ASSERT_EQ(ranges[1]->timeRanges.size(), 1u);
    EXPECT_DOUBLE_EQ(ranges[1]->timeRanges[0][0], 0.4);  // the title enters at frame 10
}

TEST(KyConfigUtilsTest, UnreadableFileGivesTheDefaults) {
    KyConfigUtils utils("/nonexistent/config.json", 2);
    EXPECT_FALSE(utils.isValid());
    EXPECT_EQ(utils.getVersion(), "1.0.0");
    // The UI version equals the one the sample file gives, so only isValid() tells a failed read
    // from a real one.
    EXPECT_EQ(utils.getUIVersion(), "1.0");
    EXPECT_EQ(utils.getTemplateType(), 1u);
    EXPECT_EQ(utils.getFrameCount(), 0);
    EXPECT_TRUE(utils.getReplaceableAsset().empty());
    EXPECT_EQ(utils.getAssetByUIKey("photo"), nullptr);
    EXPECT_TRUE(utils.getReplaceableAssetTimeRange().empty());
}

TEST(KyConfigUtilsTest, DynamicTemplateRelatedAssetsByFileIndex) {
    const std::string config = std::string(KY_SOURCE_DIR) + "/examples/templates/dynamic/config.json";
    KyConfigUtils utils(config, 3);
    ASSERT_TRUE(utils.isValid());
    // Masked because other type bits may be set beside 0x2.
    EXPECT_EQ(utils.getTemplateType() & 0x2, 0x2u);
    EXPECT_TRUE(utils.getReplaceableAssetTimeRange().empty());  // no bit 0x1
    EXPECT_FALSE(utils.getRelatedAssetForFile(0).empty());
    // With 3 passed to the constructor, -1 and 3 are the nearest indexes outside 0 to 2, and both
    // must give an empty list.
    EXPECT_TRUE(utils.getRelatedAssetForFile(-1).empty());
    EXPECT_TRUE(utils.getRelatedAssetForFile(3).empty());
}

TEST(KyFilterTest, OnlyAFilterTemplateOpens) {
    kytest::TempDir dir;
    std::shared_ptr<KyFilter> filter = KyFilter::createWithFilePath(writeTemplate(dir, "warm", 4, "2.5.1"));
    ASSERT_TRUE(filter);
    EXPECT_EQ(filter->name(), "warm tone");
    EXPECT_EQ(filter->version(), "2.5.1");
    EXPECT_FLOAT_EQ(filter->alpha(), 0.0f);
    // The result depends on the version the library counts as current, so these literals move with
    // it: 2.5.1 gives 1, 2.4.9 below gives 0.
    EXPECT_EQ(filter->compareWithCurrentVersion(), 1);
    ASSERT_NE(EngineAccess::config(*filter), nullptr);
    filter->setAlpha(0.5f);
    EXPECT_FLOAT_EQ(filter->alpha(), 0.5f);
    EXPECT_EQ(KyFilter::createWithFilePath(writeTemplate(dir, "same", 4, "2.4.9"))->compareWithCurrentVersion(), 0);

    // The capture spans both refusals, and one matching line is enough to satisfy the search.
    testing::internal::CaptureStderr();
    EXPECT_EQ(KyFilter::createWithFilePath(kBasic), nullptr);  // a normal template
    EXPECT_EQ(KyFilter::createWithFilePath(dir.file("nothing")), nullptr);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[ERROR] [KyWYSdk] config is not match"), std::string::npos) << log;
}

TEST(KyAudioItemTest, Validity) {
    kytest::TempDir dir;
    const std::string file = dir.file("a.wav");
    // One byte that is no real audio: validity needs the file to exist, not to decode.
    kytest::writeText(file, "x");
    KyAudioItem fresh(file);
    EXPECT_FLOAT_EQ(fresh.volume(), 1.0f);
    EXPECT_TRUE(fresh.audioIds().empty());
    EXPECT_FALSE(fresh.isLoop());
    // An end of 0 means no end: start 5 with end 0 passes, but start 5 with end 3 fails, and equal
    // values (3, 3) still pass. A negative in any field is refused. NaN has its own case because a
    // plain "less than zero" test is false for it.
    struct Case {
        float in, duration, start, end;
        bool valid;
    } cases[] = {
        {0, 0, 0, 0, true},      {1, 3, 0, 0, true},    {0, 0, 5, 3, false},  {0, 0, 5, 0, true},
        {0, 0, 3, 3, true},      {-1, 0, 0, 0, false},  {0, -1, 0, 0, false}, {0, 0, -1, 0, false},
        {0, 0, 0, -0.5f, false}, {0, 0, NAN, 0, false},
    };
    for (const Case& c : cases) {
        KyAudioItem item(file);
        item.setInPoint(c.in);
        item.setDuration(c.duration);
        item.setStartTime(c.start);
        item.setEndTime(c.end);
        EXPECT_EQ(item.isVaild(), c.valid) << c.in << " " << c.duration << " " << c.start << " " << c.end;
    }
    EXPECT_FALSE(KyAudioItem(dir.file("missing.wav")).isVaild());
    EXPECT_FALSE(KyAudioItem("").isVaild());
}
