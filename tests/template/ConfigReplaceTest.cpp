/*
 * Checks how user files are put into the replaceable slots of a template, either as a plain list
 * of paths or as a JSON document, and how single assets are reached by UI key. The fixture builds
 * the same document as a normal and as a dynamic template, because the two kinds treat the input
 * differently. A normal template matches paths to slots by position and changes its asset records,
 * while a dynamic one only collects the non-empty entries in mReplaceableAssetInfos.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/TestUtil.h"
#include "template/Config.h"

using namespace Orrin::Core;

namespace {

// Replaceable slots: picture, text, picture; plus a non-replaceable asset with a UI key.
std::string templateJson(int type) {
    return std::string(R"({"type":)") + std::to_string(type) +
           R"(,"fps":25,"size":[8,6],"main":"M","comps":[{"name":"M","size":[8,6]}],"assets":[)"
           R"({"key":"p1","type":1,"name":"one.png","ui":{},"ui_key":"first","ui_extra":"extra1"},)"
           R"({"key":"bg","type":1,"name":"bg.png","ui_key":"back"},)"
           R"({"key":"t","type":6,"text_anim":"t.json","ui":{},"ui_key":"title"},)"
           R"({"key":"p2","type":1,"name":"two.png","num":3,"ui":{},"ui_key":"second"}]})";
}

class ConfigReplaceTest : public ::testing::Test {
protected:
    // Must stay declared before the two configs: members are built in this order, and both take
    // the folder's path in their constructors.
    kytest::TempDir dir;
    Config normal{templateJson(TemplateNormal), dir.path()};
    Config dynamic{templateJson(TemplateDynamic), dir.path()};

    // Lists every asset, replaceable or not, so index 1 is the background and the second picture
    // is index 3.
    std::vector<std::string> names(const Config& c) const {
        std::vector<std::string> out;
        for (const AssetConfig* a : c.getAssets()) out.push_back(a->name);
        return out;
    }
};

TEST_F(ConfigReplaceTest, ReplaceableAssetsInOrder) {
    ASSERT_TRUE(normal.isValid());
    const std::vector<AssetConfig*> slots = normal.getReplaceableAssets();
    ASSERT_EQ(slots.size(), 3u);
    EXPECT_EQ(slots[0]->uiKey, "first");
    EXPECT_EQ(slots[1]->uiKey, "title");
    EXPECT_EQ(slots[2]->uiKey, "second");
}

TEST_F(ConfigReplaceTest, FilePathsOnNormalTemplate) {
    normal.setReplaceableFilePaths({"/u/p1.jpg", "/u/p2.jpg", "/u/p3.jpg"}, true);
    // Paths go to slots in order, and the text slot uses up one as well: p1 goes to asset 0, p2 to
    // the text at index 2 and p3 to the picture at index 3. The background is no slot and takes
    // none.
    EXPECT_EQ(names(normal), (std::vector<std::string>{"/u/p1.jpg", "bg.png", "", "/u/p3.jpg"}));
    const std::vector<AssetConfig*> assets = normal.getAssets();
    EXPECT_TRUE(assets[0]->replaced);
    EXPECT_FALSE(assets[2]->replaced);  // the text slot consumed p2 and keeps its record
    // The template said 3; replacing the file sets the count to 1.
    EXPECT_EQ(assets[3]->num, 1);
    EXPECT_EQ(normal.mReplaceableAssetInfos.size(), 3u);
    EXPECT_FALSE(normal.mAdaptVideo);  // only dynamic templates take the flag
}

TEST_F(ConfigReplaceTest, EmptyOrMissingPathKeepsTemplateFile) {
    normal.setReplaceableFilePaths({"/u/p1.jpg", "/u/p2.jpg", ""}, false);
    EXPECT_EQ(names(normal)[3], "two.png");
    // The empty path still takes an entry, which keeps the list in step with the slots.
    EXPECT_EQ(normal.mReplaceableAssetInfos.size(), 3u);
    Config other(normal);
    other.setReplaceableFilePaths({"/u/only.jpg"}, false);
    EXPECT_EQ(names(other)[3], "two.png");
    // The list ends up as long as the paths given, so slots beyond it have no entry.
    EXPECT_EQ(other.mReplaceableAssetInfos.size(), 1u);
}

TEST_F(ConfigReplaceTest, FilePathsOnDynamicTemplate) {
    dynamic.setReplaceableFilePaths({"/u/p1.mp4", "", "/u/p2.mp4"}, true);
    // Here the empty path is dropped instead of holding its place, so p2 moves up to index 1.
    ASSERT_EQ(dynamic.mReplaceableAssetInfos.size(), 2u);
    EXPECT_EQ(dynamic.mReplaceableAssetInfos[0].filePath, "/u/p1.mp4");
    EXPECT_EQ(dynamic.mReplaceableAssetInfos[1].filePath, "/u/p2.mp4");
    EXPECT_TRUE(dynamic.mAdaptVideo);
    EXPECT_EQ(names(dynamic)[0], "one.png");  // no asset record changes
}

TEST_F(ConfigReplaceTest, ReplaceDocument) {
    EXPECT_FALSE(normal.setReplaceableConfig("", false));
    EXPECT_FALSE(normal.setReplaceableConfig(R"({"a":1})", false));
    // Empty text, a root that is not an array and broken JSON are all refused, and the checks
    // below show that a refused document leaves no trace.
    EXPECT_FALSE(normal.setReplaceableConfig("[1,", false));
    EXPECT_TRUE(normal.replaceJson().empty());
    EXPECT_TRUE(normal.mReplaceableAssetInfos.empty());

    const std::string doc = R"([{"main_file":"/u/a.mp4","volume":0.5,"loop":1,"attr":{"volume":0.8}},)"
                            R"({"attr":{"clip_start":1.5,"clip_end":3}},)"
                            R"({"main_file":5,"volume":"loud","loop":1.5,"attr":{"loop":"x","clip_start":"1"}},)"
                            R"(7])";
    ASSERT_TRUE(normal.setReplaceableConfig(doc, true));
    EXPECT_EQ(normal.replaceJson(), doc);
    // Every array element yields a record, even the bare 7, so positions still match the slots.
    ASSERT_EQ(normal.mReplaceableAssetInfos.size(), 4u);
    struct Expected {
        const char* path;
        float volume;
        int loop;
        double clipStart, clipEnd;
    } expected[] = {{"/u/a.mp4", 0.8f, 1, -1, -1},  // "attr" wins over the element's own volume
                    {"", 1.0f, 0, 1.5, 3.0},
                    {"", 1.0f, 0, -1, -1},   // members of the wrong kind are skipped
                    {"", 1.0f, 0, -1, -1}};  // not an object: a default record
    for (size_t i = 0; i < 4; ++i) {
        const WyReplaceableAssetInfo& info = normal.mReplaceableAssetInfos[i];
        EXPECT_EQ(info.filePath, expected[i].path) << i;
        EXPECT_FLOAT_EQ(info.volume, expected[i].volume) << i;
        EXPECT_EQ(info.loop, expected[i].loop) << i;
        EXPECT_DOUBLE_EQ(info.clipStart, expected[i].clipStart) << i;
        EXPECT_DOUBLE_EQ(info.clipEnd, expected[i].clipEnd) << i;
    }
    EXPECT_EQ(names(normal)[0], "one.png");  // records are applied later by the render context

    // Appends rather than replaces.
    ASSERT_TRUE(normal.setReplaceableConfig(R"([{"main_file":"/u/x"},{"main_file":"/u/y"}])", false));
    // 4 records from the first document plus 2 from this one.
    EXPECT_EQ(normal.mReplaceableAssetInfos.size(), 6u);
}

TEST_F(ConfigReplaceTest, ReplaceDocumentOnDynamicTemplate) {
    ASSERT_TRUE(dynamic.setReplaceableConfig(R"([{"main_file":"/u/a.mp4"},{"volume":0.3},{"main_file":""}])", true));
    // Only the element with a non-empty main_file counts; the one with just a volume and the one
    // with an empty path are skipped.
    ASSERT_EQ(dynamic.mReplaceableAssetInfos.size(), 1u);
    EXPECT_EQ(dynamic.mReplaceableAssetInfos[0].filePath, "/u/a.mp4");
    EXPECT_TRUE(dynamic.mAdaptVideo);
}

TEST_F(ConfigReplaceTest, UIKeyOperations) {
    EXPECT_FALSE(normal.setFileForAsset("", "/u/x.png"));
    EXPECT_FALSE(normal.setFileForAsset("nothing", "/u/x.png"));
    EXPECT_TRUE(normal.setFileForAsset("back", "/u/bg.jpg"));  // need not be replaceable
    const AssetConfig* bg = normal.getAssets()[1];
    EXPECT_EQ(bg->name, "/u/bg.jpg");
    EXPECT_EQ(bg->num, 1);
    EXPECT_TRUE(bg->replaced);

    EXPECT_EQ(normal.getExtraDataForUIKey("first"), "extra1");
    EXPECT_EQ(normal.getExtraDataForUIKey("nothing"), "");
    EXPECT_EQ(normal.getExtraDataForUIKey(""), "");
    // An asset's JSON is handed out as stored in its record, so it shows the document's entry
    // after loading.
    EXPECT_EQ(normal.getAssetJsonForUIKey("first"), normal.getAssets()[0]->json);
    EXPECT_NE(normal.getAssetJsonForUIKey("first").find("\"ui_key\":\"first\""), std::string::npos);
    EXPECT_EQ(normal.getAssetJsonForUIKey(""), "");
    normal.setAdaptVideo(true);
    EXPECT_TRUE(normal.mAdaptVideo);
}

}  // namespace
