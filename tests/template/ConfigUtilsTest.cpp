/*
 * Checks what ConfigUtils reads from a template's JSON text and from the JSON list of replacement
 * files. The tests build the object from a string and then ask its getters, with no call in
 * between, so the constructor has to do all the parsing. Type 1 templates take size and length
 * from the composition that "main" names, while type 2 templates take their size from the root;
 * several tests turn on that split. The replace-document tests at the end call parseReplaceJson,
 * which appends to a list the caller owns. Captured log text is compared where silence or a
 * message is part of the expected result.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/LogCapture.h"
#include "template/ConfigUtils.h"

using namespace Orrin::Core;

namespace {

// Keeps the order of the assets, so comparing the result with a list checks their sequence as well
// as which ones are there.
std::vector<std::string> keysOf(const std::vector<TemplateAsset>& assets) {
    std::vector<std::string> keys;
    for (const TemplateAsset& a : assets) keys.push_back(a.key);
    return keys;
}

// The texts fail in two ways: "[]", "5" and "null" are JSON whose root is no object, while the
// empty text, the lone brace and the trailing comma do not parse. Both ways must leave the same
// defaults, so a caller can read every getter used here without asking isValid first.
TEST(ConfigUtilsTest, TextThatIsNoObjectIsNotValid) {
    for (const char* text : {"", "[]", "5", "{", "{\"type\":1,}", "null"}) {
        std::string log = kytest::captureLog([&] {
            ConfigUtils utils(text, 3);
            EXPECT_FALSE(utils.isValid()) << text;
            EXPECT_EQ(utils.getVersion(), "1.0.0");
            EXPECT_EQ(utils.getUIVersion(), "1.0");
            EXPECT_EQ(utils.getTemplateType(), 1u);
            EXPECT_EQ(utils.getFrameCount(), 0u);
            EXPECT_EQ(utils.getWidth(), 0u);
            EXPECT_EQ(utils.getFps(), 0.0f);
            // With 0 frames and a rate of 0 there is no length in seconds. NaN compares unequal
            // even to itself, so an equality check could not be used here.
            EXPECT_TRUE(std::isnan(utils.getDuration()));
            EXPECT_TRUE(utils.getReplaceableAsset().empty());
        });
        // An unusable template text is reported through isValid alone. An unusable replace
        // document differs: parseReplaceJson logs a message for it unless the text is empty.
        EXPECT_EQ(log, "") << text;
    }
}

// The root carries a rival for each value: size [1,1] and duration 100 against the comp's
// [1080,1920] and 150. The 5 s come from 150 frames / 30 fps; the root duration would have given
// 3.33 s.
TEST(ConfigUtilsTest, NormalTemplateTakesSizeAndLengthFromItsMainComp) {
    ConfigUtils utils(R"({"type":1,"fps":30,"duration":100,"main":"M","version":"2.1.0","ui_version":"3.0",)"
                      R"("description":"demo","uuid":"u-1","mod_type":7,"size":[1,1],)"
                      R"("comps":[{"name":"M","size":[1080,1920],"duration":150}]})",
                      0);
    ASSERT_TRUE(utils.isValid());
    EXPECT_EQ(utils.getWidth(), 1080u);
    EXPECT_EQ(utils.getHeight(), 1920u);
    EXPECT_EQ(utils.getFrameCount(), 150u);
    EXPECT_FLOAT_EQ(utils.getDuration(), 5.0f);
    EXPECT_EQ(utils.getVersion(), "2.1.0");
    EXPECT_EQ(utils.getUIVersion(), "3.0");
    EXPECT_EQ(utils.getDescription(), "demo");
    EXPECT_EQ(utils.getUUid(), "u-1");
    EXPECT_EQ(utils.getModuleType(), 7);
    // Without a main comp the root "duration" stands.
    ConfigUtils rootOnly(R"({"type":1,"fps":30,"duration":100,"main":"X","comps":[{"name":"M","duration":150}]})", 0);
    EXPECT_EQ(rootOnly.getFrameCount(), 100u);
    EXPECT_EQ(rootOnly.getWidth(), 0u);
}

TEST(ConfigUtilsTest, RootFrameRate) {
    struct Case {
        const char* fps;
        // 0 stands for a refused rate: the loop derives the expected validity from it, and getFps
        // must then return 0 too.
        float expected;
    };
    // A rate that is no positive number within the float range makes the template not valid.
    for (const Case& c : {Case{"25", 25.0f}, Case{"29.97", 29.97f}, Case{"\"25\"", 0.0f}, Case{"1e39", 0.0f},
                          Case{"-12", 0.0f}, Case{"0", 0.0f}, Case{"0.0", 0.0f}}) {
        // The rate is spliced in as raw JSON, so the case with inner quotes becomes a string
        // member and not a number. 1e39 is a good JSON number but lies above the largest float,
        // about 3.4e38.
        ConfigUtils utils(std::string(R"({"type":1,"fps":)") + c.fps + "}", 0);
        EXPECT_EQ(utils.isValid(), c.expected > 0) << c.fps;
        EXPECT_EQ(utils.getFps(), c.expected) << c.fps;
    }
}

// The range [0,30,60] opens at frame 30 and lasts 60 frames, so at 30 fps it covers 30/30 = 1 s to
// 90/30 = 3 s. Without rounding, 29.97 would put the start near 1.001 s and 30.4 near 0.987 s,
// both far outside what EXPECT_DOUBLE_EQ accepts.
TEST(ConfigUtilsTest, CompositionRateRoundsToWholeFrames) {
    // Seen through the time ranges: a comp "fps" of 29.97 is 30, so frame 30 falls at 1 s.
    for (const char* rate : {"29.97", "30", "30.4"}) {
        const std::string text =
            std::string(R"({"type":1,"fps":30,"main":"M","comps":[{"name":"M","duration":300,"fps":)") + rate +
            R"(,"layers":[{"type":1,"source":"p","range":[0,30,60]}]}],)"
            R"("assets":[{"key":"p","type":1,"ui":{}}]})";
        const auto ranges = ConfigUtils(text, 0).getReplaceableAssetTimeRange();
        ASSERT_EQ(ranges.size(), 1u);
        ASSERT_EQ(ranges[0].timeRanges.size(), 1u) << rate;
        EXPECT_DOUBLE_EQ(ranges[0].timeRanges[0].start, 1.0) << rate;
        EXPECT_DOUBLE_EQ(ranges[0].timeRanges[0].end, 3.0) << rate;
    }
}

// Two lookups of the same name give different comps here: the main comp is the last "M", while an
// asset that nests "M" reaches the first. The two layers open at frames 0 and 50, that is 0 s and
// 2 s at 25 fps, so the start of the span tells which comp was read.
TEST(ConfigUtilsTest, LastCompositionOfTheMainNameIsTheMainComp) {
    const std::string text =
        R"({"type":1,"fps":25,"main":"M","comps":[)"
        R"({"name":"M","size":[320,240],"duration":40,"layers":[{"type":1,"source":"p","range":[0,0,25]}]},)"
        R"({"name":"M","size":[640,480],"duration":80,"layers":[{"type":1,"source":"p","range":[0,50,25]}]},)"
        R"({"name":"top","duration":80,"layers":[{"type":4097,"source":"kM","range":[0,0,80]}]}],)"
        R"("assets":[{"key":"p","type":1,"ui":{}},{"key":"kM","type":3,"name":"M"}]})";
    ConfigUtils utils(text, 0);
    EXPECT_EQ(utils.getWidth(), 640u);
    EXPECT_EQ(utils.getHeight(), 480u);
    EXPECT_EQ(utils.getFrameCount(), 80u);
    const auto ranges = utils.getReplaceableAssetTimeRange();
    ASSERT_EQ(ranges[0].timeRanges.size(), 1u);
    EXPECT_DOUBLE_EQ(ranges[0].timeRanges[0].start, 2.0);  // the later comp's layer
    // By name, the earlier comp stays in the map: a comp nesting "M" shows the earlier one.
    ConfigUtils nested(std::string(text).replace(text.find(R"("main":"M")"), 10, R"("main":"top")"), 0);
    // Now "top" is the main comp and its layer reaches "M" through the asset "kM"; 4097 is 0x1001,
    // with the bit 0x1000 that lets the walk enter a nested comp. The nesting layer lasts 80
    // frames, 3.2 s, so it clips neither candidate, and 0..1 s can only come from the first "M".
    const auto viaTop = nested.getReplaceableAssetTimeRange();
    ASSERT_EQ(viaTop[0].timeRanges.size(), 1u);
    EXPECT_DOUBLE_EQ(viaTop[0].timeRanges[0].start, 0.0);
    EXPECT_DOUBLE_EQ(viaTop[0].timeRanges[0].end, 1.0);
}

// The keys run z, m, a so that document order and key order differ: the replaceable list follows
// the first, the search for an empty UI key the second. Having a "ui" object makes an asset
// replaceable, even an empty one as in "a"; a "ui_key" alone, as in "m", does not.
TEST(ConfigUtilsTest, ReplaceableAssetsInDocumentOrder) {
    ConfigUtils utils(R"({"type":1,"fps":25,"assets":[)"
                      R"({"key":"z","type":1,"name":"z.jpg","size":[10,20],"ui":{"type":3},"ui_key":"zz"},)"
                      R"({"key":"m","type":4,"name":"#FFFFFFFF","ui_key":"plain"},)"
                      R"({"key":"a","type":6,"ui":{}}]})",
                      0);
    const std::vector<TemplateAsset> assets = utils.getReplaceableAsset();
    EXPECT_EQ(keysOf(assets), (std::vector<std::string>{"z", "a"}));
    const TemplateAsset& z = assets[0];
    EXPECT_EQ(z.uiKey, "zz");
    EXPECT_EQ(z.name, "z.jpg");
    EXPECT_EQ(z.sourceType, 1);
    EXPECT_EQ(z.width, 10);
    EXPECT_EQ(z.height, 20);
    EXPECT_TRUE(z.isReplaceable);
    EXPECT_EQ(z.replaceType, 3);
    // The record also carries the asset's own JSON text, with its members in the order of the
    // document.
    EXPECT_EQ(z.assetJson, R"({"key":"z","type":1,"name":"z.jpg","size":[10,20],"ui":{"type":3},"ui_key":"zz"})");
    // Not replaceable, found by its UI key all the same.
    const TemplateAsset plain = utils.getAssetByUIKey("plain");
    EXPECT_EQ(plain.key, "m");
    EXPECT_FALSE(plain.isReplaceable);
    // A search that finds nothing returns a default record, which callers can tell by sourceType
    // 0.
    EXPECT_EQ(utils.getAssetByUIKey("nothing").sourceType, 0);
    // An empty key finds the first asset, in key order, that has none.
    EXPECT_EQ(utils.getAssetByUIKey("").key, "a");
}

// The mark is the bit 0x200, added to type 1 to give 0x201. It takes both an asset of type 6 and a
// "ui" member: the last two rows each lack one of them and stay at 0x1. The first two rows differ
// only in version, which has no say.
TEST(ConfigUtilsTest, ReplaceableTextMarksTheTemplate) {
    struct Case {
        const char* assets;
        const char* version;
        uint32_t type;
    };
    for (const Case& c :
         {Case{R"({"key":"t","type":6,"ui":{}})", "2.0.0", 0x201},
          Case{R"({"key":"t","type":6,"ui":{}})", "1.0.0", 0x201}, Case{R"({"key":"t","type":6})", "1.0.0", 0x1},
          Case{R"({"key":"t","type":1,"ui":{}})", "1.0.0", 0x1}}) {
        ConfigUtils utils(
            std::string(R"({"type":1,"fps":25,"version":")") + c.version + R"(","assets":[)" + c.assets + "]}", 0);
        EXPECT_EQ(utils.getTemplateType(), c.type) << c.assets << " " << c.version;
    }
    // Already marked: unchanged.
    EXPECT_EQ(ConfigUtils(R"({"type":513,"assets":[{"type":6,"ui":{}}]})", 0).getTemplateType(), 0x201u);
}

// Type 1 is the default, and it must be in force while the comps are read: the size 4 and the 12
// frames are found only in the comp "M".
TEST(ConfigUtilsTest, MissingTypeReadsTheNormalForm) {
    ConfigUtils utils(R"({"fps":24,"main":"M","comps":[{"name":"M","size":[4,2],"duration":12}]})", 0);
    EXPECT_TRUE(utils.isValid());
    EXPECT_EQ(utils.getTemplateType(), 1u);
    EXPECT_EQ(utils.getWidth(), 4u);
    EXPECT_EQ(utils.getFrameCount(), 12u);
    EXPECT_FLOAT_EQ(utils.getFps(), 24.0f);
}

TEST(ConfigUtilsTest, DynamicTemplateUIKeySearch) {
    // "others" (key order) come first, then segments, entrance, exit, foreground, background and
    // finally the sources.
    const std::string text =
        R"({"type":2,"fps":25,"size":[8,8],)"
        R"("sources":[{"name":"S","layers":[{"source":"fromSource","ui_key":"deep"},{"source":"anon"}]}],)"
        R"("segments":[{"name":"G","layers":[{"source":"fromSegment","ui_key":"shared"},{"source":"fromSegment","ui_key":"seg"}]}],)"
        R"("others":[{"name":"b","layers":[{"source":"fromOtherB","ui_key":"shared"}]},)"
        R"({"name":"a","layers":[{"source":"fromOtherA","ui_key":"shared"}]}],)"
        R"("background":{"name":"bg","layers":[{"source":"fromBackground","ui_key":"back"},{"source":"noAsset","ui_key":"lost"}]},)"
        R"("assets":[{"key":"fromSource","type":1},{"key":"fromSegment","type":1},{"key":"fromOtherA","type":1},)"
        R"({"key":"fromOtherB","type":1},{"key":"fromBackground","type":1},{"key":"anon","type":4}]})";
    // "shared" stands in "b", "a" and the segment "G". "a" wins although it is written after "b",
    // since the others are searched by name and before the segments.
    ConfigUtils utils(text, 0);
    EXPECT_EQ(utils.getAssetByUIKey("shared").key, "fromOtherA");
    EXPECT_EQ(utils.getAssetByUIKey("seg").key, "fromSegment");
    EXPECT_EQ(utils.getAssetByUIKey("back").key, "fromBackground");
    EXPECT_EQ(utils.getAssetByUIKey("deep").key, "fromSource");
    // The layer with this UI key exists, but its source "noAsset" is not among the assets, so the
    // result is the same default record as for an unknown key.
    EXPECT_EQ(utils.getAssetByUIKey("lost").sourceType, 0);
    EXPECT_EQ(utils.getAssetByUIKey("none").sourceType, 0);
    // Only the last layer in "sources" has no "ui_key", so an empty key leads to its asset.
    EXPECT_EQ(utils.getAssetByUIKey("").key, "anon");
}

// "main" and "duration" are given as decoys: a type 2 template must not take its length from the
// root, so 99 does not show up in the frame count.
TEST(ConfigUtilsTest, DynamicFormReadsRootMembers) {
    ConfigUtils utils(R"({"type":2,"mod_type":3,"size":[720,1280],"fps":29.97,"version":"2.2.0","description":"d",)"
                      R"("uuid":"x","main":"ignored","duration":99})",
                      0);
    EXPECT_TRUE(utils.isValid());
    EXPECT_EQ(utils.getWidth(), 720u);
    EXPECT_EQ(utils.getHeight(), 1280u);
    EXPECT_EQ(utils.getFps(), 29.97f);
    EXPECT_EQ(utils.getVersion(), "2.2.0");
    EXPECT_EQ(utils.getDescription(), "d");
    EXPECT_EQ(utils.getUUid(), "x");
    EXPECT_EQ(utils.getModuleType(), 3);
    EXPECT_EQ(utils.getFrameCount(), 0u);  // no entrance, no segments
}

TEST(ConfigUtilsTest, MalformedMembersArePassedOver) {
    // Every document parses. Values of the wrong kind keep the defaults, except that a size, rate or
    // length of the wrong kind or sign makes the template not valid.
    const std::vector<std::pair<std::string, bool>> texts = {
        {R"({"type":"1","main":5,"fps":[],"version":1,"comps":{},"assets":"x"})", false},
        {R"({"type":1,"main":"M","comps":[5,"x",{"name":"M","size":[1],"duration":-4}]})", false},
        {R"({"type":1,"main":"M","comps":[{"name":"M","size":["a",2],"layers":[3,{"range":["a",1,2]},{"range":[1,2]}]}]})",
         false},
        {R"({"type":1,"fps":25,"main":"M","comps":[{"name":"M","duration":10,"layers":[{"type":1,"source":"p","range":[1e300,-1e300,1e300],"stretch":1e300}]}],"assets":[{"key":"p","ui":{}}]})",
         true},
        {R"({"type":1,"fps":25,"assets":[1,{"size":[1.5,"2"],"ui":5,"type":3.5},{"size":[]}]})", true},
        {R"({"type":2,"size":"big","description":7,"entrance":[],"segments":{},"sources":[1],"offsets":[],"assets":[{}]})",
         false},
        {R"({"type":2,"fps":25,"description":7,"entrance":[],"segments":{},"sources":[1],"offsets":[],"assets":[{}]})",
         true},
        {R"({"type":2,"fps":25,"offsets":{"A":"x","B":{"time":"1"}},"segments":[{"name":"A","duration":1e30,"layers":[{"type":1.5}]}]})",
         false},
        {R"({"type":2,"fps":25,"offsets":{"A":"x","B":{"time":"1"}},"segments":[{"name":"A","duration":3,"layers":[{"type":1.5}]}]})",
         true},
        {R"({"type":-1,"fps":25,"assets":[{"type":6,"ui":{}}]})", true},
    };
    // The two texts with "offsets" for A and B differ only in the segment's duration: 1e30 frames
    // make the template not valid, while 3 leave it valid in spite of the offsets and layer type
    // of the wrong kind.
    for (const auto& [text, valid] : texts) {
        ConfigUtils utils(text, 4);
        EXPECT_EQ(utils.isValid(), valid) << text;
        EXPECT_EQ(utils.getWidth(), 0u) << text;
        // The results are dropped on purpose: these calls only have to return on such documents,
        // including the one with ranges and a stretch of 1e300.
        utils.getReplaceableAssetTimeRange();
        utils.getRelatedAssetForFile(0);
        utils.getAssetByUIKey("");
    }
    // A document nested deeper than any template is refused as a whole.
    std::string deep = R"({"type":1,"x":)" + std::string(10000, '[') + std::string(10000, ']') + "}";
    EXPECT_FALSE(ConfigUtils(deep, 0).isValid());
}

// ---- replace documents ----

class ConfigUtilsReplaceJsonTest : public ::testing::Test {
protected:
    // One object of each kind, built afresh for each test, since parseReplaceJson treats unusable
    // elements differently for type 1 and type 2.
    ConfigUtils normal{R"({"type":1,"fps":25})", 0};
    ConfigUtils dynamic{R"({"type":2,"fps":25})", 0};
};

TEST_F(ConfigUtilsReplaceJsonTest, EmptyAndMalformedTexts) {
    // Starts with one element so that the size check after the loop can show that refused texts
    // neither add to the list nor clear it.
    std::vector<WyReplaceableAssetInfo> files(1);
    std::string log = kytest::captureLog([&] { EXPECT_FALSE(normal.parseReplaceJson("", files)); });
    EXPECT_EQ(log, "");
    for (const char* text : {"{}", "[", "5", R"({"main_file":"a"})"}) {
        log = kytest::captureLog([&] { EXPECT_FALSE(normal.parseReplaceJson(text, files)) << text; });
        EXPECT_NE(log.find("ReplaceJson parse error!"), std::string::npos) << text;
    }
    EXPECT_EQ(files.size(), 1u);
    std::vector<WyReplaceableAssetInfo> none;
    // An empty array is a usable document that names no files, so it succeeds where the empty text
    // fails.
    EXPECT_TRUE(normal.parseReplaceJson("[]", none));
    EXPECT_TRUE(none.empty());
}

// A type 1 template keeps a record for each element, with an empty path where none can be read, so
// element i stays at index i. A type 2 template drops those elements: of the four here only
// "b.jpg" remains.
TEST_F(ConfigUtilsReplaceJsonTest, FilesPerTemplateKind) {
    const std::string text = R"([{"main_file":5},{"main_file":"b.jpg"},7,{"main_file":""}])";
    std::vector<WyReplaceableAssetInfo> forNormal, forDynamic;
    ASSERT_TRUE(normal.parseReplaceJson(text, forNormal));
    ASSERT_TRUE(dynamic.parseReplaceJson(text, forDynamic));
    ASSERT_EQ(forNormal.size(), 4u);
    EXPECT_EQ(forNormal[0].filePath, "");
    EXPECT_EQ(forNormal[1].filePath, "b.jpg");
    EXPECT_EQ(forNormal[2].filePath, "");
    ASSERT_EQ(forDynamic.size(), 1u);
    EXPECT_EQ(forDynamic[0].filePath, "b.jpg");
    // The list is appended to.
    ASSERT_TRUE(dynamic.parseReplaceJson(text, forDynamic));
    EXPECT_EQ(forDynamic.size(), 2u);
}

// A value in "attr" wins over the same one beside "main_file": volume 0.8 over 0.5, and loop 0
// over 1, so a zero counts as given. What is given in neither place keeps its default: volume 1,
// loop 0 and -1 for both clip bounds.
TEST_F(ConfigUtilsReplaceJsonTest, PlayAttributes) {
    struct Case {
        const char* element;
        float volume;
        int loop;
        double clipStart, clipEnd;
    };
    const std::vector<Case> cases = {
        {R"({"main_file":"v.mp4","volume":0.5,"attr":{"volume":0.8,"clip_start":1,"clip_end":3}})", 0.8f, 0, 1, 3},
        {R"({"main_file":"v.mp4","volume":0.5,"loop":1})", 0.5f, 1, -1, -1},
        {R"({"main_file":"v.mp4","loop":1,"attr":{"loop":0,"clip_start":1.1}})", 1.0f, 0, static_cast<double>(1.1f),
         -1},
        // Members of another kind are passed over.
        {R"({"main_file":"v.mp4","volume":"loud","loop":1.5,"attr":{"volume":"x","loop":true,"clip_end":"3"}})", 1.0f,
         0, -1, -1},
        {R"({"main_file":"v.mp4","attr":[1,2]})", 1.0f, 0, -1, -1},
    };
    for (const Case& c : cases) {
        std::vector<WyReplaceableAssetInfo> files;
        ASSERT_TRUE(normal.parseReplaceJson(std::string("[") + c.element + "]", files)) << c.element;
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(files[0].volume, c.volume) << c.element;
        EXPECT_EQ(files[0].loop, c.loop) << c.element;
        // Compared exactly: the clip start passes through a float, so 1.1 arrives as the double
        // value of 1.1f and would not equal the double 1.1.
        EXPECT_EQ(files[0].clipStart, c.clipStart) << c.element;
        EXPECT_EQ(files[0].clipEnd, c.clipEnd) << c.element;
    }
}

TEST_F(ConfigUtilsReplaceJsonTest, ConstructorKeepsTheConfigFieldsOfAnUnusableDocument) {
    const std::string config = R"({"type":1,"fps":25,"main":"M","comps":[{"name":"M","size":[8,6],"duration":50}]})";
    ConfigUtils usable(config, R"([{"main_file":"a.jpg"}])", false);
    // Shows that the config is valid by itself, so the failures below come from the replace text
    // alone. Size and length stay readable even then, which means isValid has to be asked and
    // cannot be inferred from a width or frame count above 0.
    EXPECT_TRUE(usable.isValid());
    for (const char* text : {"", "{}"}) {
        ConfigUtils utils(config, text, false);
        EXPECT_FALSE(utils.isValid()) << text;
        EXPECT_EQ(utils.getWidth(), 8u);
        EXPECT_EQ(utils.getFrameCount(), 50u);
    }
}

}  // namespace
