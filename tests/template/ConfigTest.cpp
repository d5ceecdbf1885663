/*
 * Checks how Config loads a template from a folder or from JSON text, and what it makes of wrong,
 * hostile or incomplete documents. Most tests build a temporary folder, construct a Config, and
 * then look at its getters or parse configContent again to see the rewritten document. Loading
 * puts a prefix, different for each load, in front of names and turns layer parent indexes into
 * uuids, so expected values are built from prefix(). Other tests cover file lookup inside the
 * template folder, music, copies, generated configs and a sample template.
 */
#include "template/Config.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <filesystem>
#include <memory>
#include <string>

#include "support/LogCapture.h"
#include "support/TestUtil.h"
#include "template/filecodec/FileCodec.h"

using namespace Orrin::Core;

namespace {

// Holds what a normal template needs to be valid: a type, a numeric fps and a main name that
// matches a composition with a size.
const char* kMinimal =
    R"({"type": 1, "fps": 25, "main": "M", "comps": [{"name": "M", "size": [720, 1280], "duration": 150}]})";

// A template folder holding config.json with the given text.
struct TemplateFolder {
    // The body runs after all members are constructed, so dir exists here although it is declared
    // last.
    explicit TemplateFolder(const std::string& config) { kytest::writeText(dir.file("config.json"), config); }
    std::string path() const { return dir.path(); }
    kytest::TempDir dir;
};

// rapidjson copies the strings it parses this way, so the returned document does not depend on the
// text staying alive.
rapidjson::Document parse(const std::string& text) {
    rapidjson::Document doc;
    doc.Parse(text.c_str());
    return doc;
}

// configContent with the template's own prefix taken out, to compare two loads.
std::string withoutPrefix(const Config& c) {
    std::string text = c.configContent();
    const std::string& prefix = c.prefix();
    // After an erase the rest of the text has moved up, so the search goes on from the same
    // position. The prefix must not be empty: an empty one would be found forever without the text
    // getting shorter.
    for (size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at))
        text.erase(at, prefix.size());
    return text;
}

TEST(ConfigTest, MinimalFolderTemplate) {
    TemplateFolder folder(kMinimal);
    Config c(folder.path());
    ASSERT_TRUE(c.isValid());
    EXPECT_EQ(c.mainCompWidth(), 720);
    EXPECT_EQ(c.mainCompHeight(), 1280);
    EXPECT_DOUBLE_EQ(c.frameRate(), 25);
    EXPECT_EQ(c.duration(), 150u);
    EXPECT_EQ(c.templateType(), TemplateNormal);
    // The document names no version, so this is the default.
    EXPECT_EQ(c.version(), "1.0.0");
    EXPECT_EQ(c.folder(), folder.path() + "/");
    ASSERT_FALSE(c.prefix().empty());
    EXPECT_EQ(c.prefix().back(), '&');
    EXPECT_EQ(c.mainCompName(), c.prefix() + "M");
    EXPECT_TRUE(c.musicFile().empty());

    rapidjson::Document doc = parse(c.configContent());
    ASSERT_TRUE(doc.IsObject());
    EXPECT_EQ(std::string(doc["main"].GetString()), c.mainCompName());
    EXPECT_EQ(std::string(doc["comps"][0]["name"].GetString()), c.mainCompName());
    EXPECT_EQ(c.configContent().find(' '), std::string::npos);  // compact

    // The trailing slash makes no difference to folder(), but the second load gets its own prefix,
    // so the names of two loads of one template do not clash.
    Config again(folder.path() + "/");
    EXPECT_NE(again.prefix(), c.prefix());
    EXPECT_EQ(again.folder(), c.folder());
    EXPECT_EQ(withoutPrefix(again), withoutPrefix(c));
}

// A config.json with a syntax error is reported with its line and column, and never as valid first.
TEST(ConfigTest, SyntaxErrorSaysLineAndColumnAndIsNotReportedValid) {
    const struct {
        const char* text;
        const char* where;
    } cases[] = {
        {"{\"type\": 1,\n  \"fps\": 25\n  \"main\": \"M\"}", "line 3, column 3"},
        {"{\"type\": 1,}", "line 1, column 12"},
        {"", "line 1, column 1"},
    };
    for (const auto& c : cases) {
        TemplateFolder folder(c.text);
        std::unique_ptr<Config> config;
        // Loading and its log output happen in the constructor, so the object must be built inside
        // the capture. The pointer lets it outlive the lambda for the checks below.
        const std::string log = kytest::captureLog([&] { config = std::make_unique<Config>(folder.path()); });
        EXPECT_FALSE(config->isValid()) << c.text;
        EXPECT_NE(log.find(std::string("parse error at ") + c.where), std::string::npos) << c.text << "\n" << log;
        EXPECT_EQ(log.find("Template valid"), std::string::npos) << c.text << "\n" << log;
    }
    TemplateFolder good(kMinimal);
    // Shows that a good template does log this text; otherwise the check for its absence above
    // would pass for the wrong reason.
    EXPECT_NE(kytest::captureLog([&] { Config config(good.path()); }).find("Template valid"), std::string::npos);
}

TEST(ConfigTest, ScrambledPackLoadsLikeThePlainFile) {
    TemplateFolder plain(kMinimal);
    kytest::TempDir packed;
    FileCodec writer(FileCodecVersionPack);
    ASSERT_TRUE(writer.createPack(plain.path(), "config.json", packed.file("config.json")));
    // Makes sure the packed file really differs, or the rest would only compare two plain loads.
    ASSERT_NE(kytest::readBytes(packed.file("config.json")), kytest::readBytes(plain.dir.file("config.json")));

    Config a(plain.path());
    // Same constructor as for the plain folder: Config has to find out by itself which form the
    // file has.
    Config b(packed.path());
    ASSERT_TRUE(b.isValid());
    EXPECT_EQ(b.mainCompWidth(), a.mainCompWidth());
    EXPECT_EQ(b.mainCompHeight(), a.mainCompHeight());
    EXPECT_EQ(b.frameRate(), a.frameRate());
    EXPECT_EQ(b.duration(), a.duration());
    EXPECT_EQ(withoutPrefix(b), withoutPrefix(a));
}

TEST(ConfigTest, MissingOrEmptyFolder) {
    kytest::TempDir empty;
    EXPECT_FALSE(Config(empty.path()).isValid());
    // Good text is not enough: without an existing folder the config stays invalid.
    EXPECT_FALSE(Config(std::string(kMinimal), std::string()).isValid());
    EXPECT_FALSE(Config(std::string(kMinimal), empty.path() + "/missing").isValid());
    // The folder is empty, so with this constructor the document comes from the text and no
    // config.json is needed.
    Config fromText(std::string(kMinimal), empty.path());
    EXPECT_TRUE(fromText.isValid());
    EXPECT_EQ(fromText.duration(), 150u);
}

// The numbers are compared for refused documents too, because reading can get part of the way: fps
// may be 25 while the size is still 0.
struct DocCase {
    const char* name;
    const char* json;
    bool valid;
    int width, height;
    double fps;
};

// Without this gtest would print the raw bytes of the struct in a failure message.
void PrintTo(const DocCase& c, std::ostream* os) { *os << c.name; }

class ConfigDocument : public ::testing::TestWithParam<DocCase> {};

TEST_P(ConfigDocument, Reads) {
    const DocCase& c = GetParam();
    kytest::TempDir dir;
    // The text and folder constructor takes strings, so the document is read from memory and no
    // file is written.
    Config config(std::string(c.json), dir.path());
    EXPECT_EQ(config.isValid(), c.valid) << c.name;
    EXPECT_EQ(config.mainCompWidth(), c.width) << c.name;
    EXPECT_EQ(config.mainCompHeight(), c.height) << c.name;
    EXPECT_DOUBLE_EQ(config.frameRate(), c.fps) << c.name;
}

// A document is refused when its type, fps or main size cannot be read, while members of the wrong
// kind elsewhere are skipped. How far reading got shows in the numbers: with fps as text the size
// 8 by 6 is there but fps is 0, and without a type nothing is read. A normal template takes its
// size from the main composition, a dynamic one from the root. The 1e400 does not fit a double, so
// the parser rejects the whole text and fps stays 0.
INSTANTIATE_TEST_SUITE_P(
    Documents, ConfigDocument,
    ::testing::Values(
        DocCase{"root size ignored for normal",
                R"({"type":1,"fps":25,"main":"M","size":[720,1280],"comps":[{"name":"M","duration":10}]})", false, 0, 0,
                25},
        DocCase{"fractional fps", R"({"type":1,"fps":29.97,"main":"M","comps":[{"name":"M","size":[8,6]}]})", true, 8,
                6, 29.97},
        DocCase{"fps as text", R"({"type":1,"fps":"25","main":"M","comps":[{"name":"M","size":[8,6]}]})", false, 8, 6,
                0},
        DocCase{"no type", R"({"fps":25,"main":"M","comps":[{"name":"M","size":[8,6]}]})", false, 0, 0, 0},
        DocCase{"type as text", R"({"type":"1","fps":25,"main":"M","comps":[{"name":"M","size":[8,6]}]})", false, 0, 0,
                0},
        DocCase{"dynamic root size", R"({"type":2,"fps":30,"size":[640,360],"bg":"#FF0000"})", true, 640, 360, 30},
        DocCase{"dynamic short size", R"({"type":2,"fps":30,"size":[640]})", false, 0, 0, 30},
        DocCase{"dynamic size kinds", R"({"type":2,"fps":30,"size":["a",1]})", false, 0, 0, 30},
        DocCase{"main not text", R"({"type":1,"fps":25,"main":5,"comps":[{"name":"M","size":[8,6]}]})", false, 0, 0,
                25},
        DocCase{"comps object", R"({"type":1,"fps":25,"main":"M","comps":{"name":"M"}})", false, 0, 0, 25},
        DocCase{"comp kinds", R"({"type":1,"fps":25,"main":"M","comps":[5,null,{"name":5},{"name":"M","size":"x"}]})",
                false, 0, 0, 25},
        DocCase{"short comp size", R"({"type":1,"fps":25,"main":"M","comps":[{"name":"M","size":[8]}]})", false, 0, 0,
                25},
        DocCase{
            "layer kinds",
            R"({"type":1,"fps":25,"main":"M","comps":[{"name":"M","size":[8,6],"layers":[1,"x",null,[],{"parent":-1},{"parent":2},{"source":7,"uuid":{}}]}]})",
            true, 8, 6, 25},
        DocCase{"layers not array", R"({"type":1,"fps":25,"main":"M","comps":[{"name":"M","size":[8,6],"layers":{}}]})",
                true, 8, 6, 25},
        DocCase{
            "asset kinds",
            R"({"type":1,"fps":25,"main":"M","comps":[{"name":"M","size":[8,6]}],"assets":[1,null,{"size":[1]},{"key":5,"type":"3","name":[],"preset":[1,"../x","/etc/passwd","ok.png"],"ui":[]}]})",
            true, 8, 6, 25},
        DocCase{"assets object", R"({"type":1,"fps":25,"main":"M","comps":[{"name":"M","size":[8,6]}],"assets":{}})",
                true, 8, 6, 25},
        DocCase{
            "sticker and camera kinds",
            R"({"type":1,"fps":25,"main":"M","comps":[{"name":"M","size":[8,6]}],"sticker":{"position":[1],"loop":1,"anchor":"x"},"camera":{"camera_Key":5,"loop":"y"},"settings":{"attr":"1"}})",
            true, 8, 6, 25},
        DocCase{
            "dynamic section kinds",
            R"({"type":2,"fps":30,"size":[4,4],"sources":{},"others":[1,{"layers":5}],"segments":[{"name":1}],"entrance":7,"exit":[],"offsets":[1],"description":5,"expand":"1"})",
            true, 4, 4, 30},
        DocCase{"root array", R"([1,2,3])", false, 0, 0, 0}, DocCase{"not json", R"({"type":1,)", false, 0, 0, 0},
        DocCase{"comments", R"({"type":1 /* c */,"fps":25})", false, 0, 0, 0}, DocCase{"empty", "", false, 0, 0, 0},
        DocCase{"huge numbers", R"({"type":1,"fps":1e400,"main":"M","comps":[{"name":"M","size":[99999999999,6]}]})",
                false, 0, 0, 0}));

TEST(ConfigTest, DeeplyNestedDocumentIsRefused) {
    std::string deep = R"({"type":1,"fps":25,"x":)";
    // 100000 nested arrays would exhaust the stack of a reader that recurses once per level, so
    // the document must be turned down instead of followed.
    deep += std::string(100000, '[') + std::string(100000, ']') + "}";
    kytest::TempDir dir;
    Config c(deep, dir.path());
    EXPECT_FALSE(c.isValid());
    // Refused text must not be handed on to later readers through configContent.
    EXPECT_TRUE(c.configContent().empty());
}

// The first entry has another name and is passed over, and the second M must not overwrite the
// size, color or duration taken from the first.
TEST(ConfigTest, FirstMainCompositionWins) {
    kytest::TempDir dir;
    Config c(std::string(R"({"type":1,"fps":25,"main":"M","comps":[{"name":"X","size":[1,1]},)"
                         R"({"name":"M","size":[320,240],"bg":"#FF0000","duration":40},)"
                         R"({"name":"M","size":[640,480],"duration":80}]})"),
             dir.path());
    ASSERT_TRUE(c.isValid());
    EXPECT_EQ(c.mainCompWidth(), 320);
    EXPECT_EQ(c.mainCompHeight(), 240);
    EXPECT_EQ(c.duration(), 40u);
    EXPECT_TRUE(c.backgroundColor() == Color(1, 0, 0, 1));
}

TEST(ConfigTest, RootMembers) {
    // moduleType comes from "mod_type" and is separate from "type", which decides the template
    // kind.
    kytest::TempDir dir;
    Config c(std::string(R"({"mod_type":3,"type":1,"fps":25,"main":"M","description":"demo","version":"2.1.0",)"
                         R"("ui_version":"2.0","settings":{"attr":1},"comps":[{"name":"M","size":[8,6]}]})"),
             dir.path());
    EXPECT_EQ(c.moduleType(), 3);
    EXPECT_EQ(c.description(), "demo");
    EXPECT_EQ(c.version(), "2.1.0");
    EXPECT_EQ(c.attrSettings(), 1);
    EXPECT_TRUE(c.backgroundColor() == Color());  // white when the composition names none
}

// version and textAsset go into the document; legacy says whether the extra type flag is expected.
struct LegacyCase {
    const char* version;
    bool textAsset;
    bool legacy;
};

void PrintTo(const LegacyCase& c, std::ostream* os) { *os << c.version << (c.textAsset ? " with text" : ""); }

class ConfigLegacyText : public ::testing::TestWithParam<LegacyCase> {};

// The flag needs both an old version and a text asset. 1.9.9 with text gets it and 2.0.0 with text
// does not, while 1.5 without text stays a normal template.
TEST_P(ConfigLegacyText, VersionRule) {
    const LegacyCase& c = GetParam();
    std::string json = std::string(R"({"type":1,"fps":25,"main":"M","version":")") + c.version +
                       R"(","comps":[{"name":"M","size":[8,6]}],"assets":[{"key":"a","type":1,"name":"a.png"})" +
                       (c.textAsset ? R"(,{"key":"t","type":6,"text_anim":"t.json"})" : "") + "]}";
    kytest::TempDir dir;
    Config config(json, dir.path());
    ASSERT_TRUE(config.isValid());
    const int expected = c.legacy ? (TemplateNormal | TemplateLegacyText) : TemplateNormal;
    EXPECT_EQ(config.templateType(), expected) << c.version;
    rapidjson::Document doc = parse(config.configContent());
    // The flag is also written back into the document, so a reader of configContent sees the same
    // type as templateType.
    EXPECT_EQ(doc["type"].GetInt(), expected) << c.version;
}

INSTANTIATE_TEST_SUITE_P(Versions, ConfigLegacyText,
                         ::testing::Values(LegacyCase{"1.9.9", true, true}, LegacyCase{"2.0.0", true, false},
                                           LegacyCase{"2.0.9", true, false}, LegacyCase{"1.5", false, false},
                                           LegacyCase{"1.0.0", true, true}));

// In the file a parent is an index into the layers of the same composition. Loading replaces it
// with that layer's uuid, so 0 becomes the uuid of layer "a", and 5, which is out of range for
// three layers, becomes an empty string.
TEST(ConfigTest, LayerUuidAndParentRewriting) {
    kytest::TempDir dir;
    Config c(
        std::string(R"({"type":1,"fps":25,"main":"M","comps":[{"name":"M","size":[8,6],"layers":[)"
                    R"({"name":"a","source":"img"},{"name":"b","parent":0,"source":""},{"name":"c","parent":5}]}]})"),
        dir.path());
    ASSERT_TRUE(c.isValid());
    rapidjson::Document doc = parse(c.configContent());
    const rapidjson::Value& layers = doc["comps"][0]["layers"];
    ASSERT_EQ(layers.Size(), 3u);
    for (const auto& layer : layers.GetArray()) {
        ASSERT_TRUE(layer["uuid"].IsString());
        const std::string uuid = layer["uuid"].GetString();
        // rfind with position 0 can match only at the start, so this is a test for the leading
        // "layer_".
        EXPECT_EQ(uuid.rfind("layer_", 0), 0u) << uuid;
        // "layer_" alone has 6 characters, so something must follow it.
        EXPECT_GT(uuid.size(), 6u);
    }
    EXPECT_STRNE(layers[0]["uuid"].GetString(), layers[1]["uuid"].GetString());
    EXPECT_EQ(std::string(layers[0]["source"].GetString()), c.prefix() + "img");
    EXPECT_EQ(std::string(layers[1]["source"].GetString()), "");  // empty sources stay empty
    EXPECT_EQ(std::string(layers[1]["parent"].GetString()), layers[0]["uuid"].GetString());
    EXPECT_EQ(std::string(layers[2]["parent"].GetString()), "");
    // A layer without a parent gets no member at all, which is different from the empty string for
    // a bad index.
    EXPECT_FALSE(layers[0].HasMember("parent"));
}

TEST(ConfigTest, LayerUuidOfAnotherKindIsReplacedNotDuplicated) {
    kytest::TempDir dir;
    Config c(std::string(R"({"type":1,"fps":25,"main":"M","comps":[{"name":"M","size":[8,6],"layers":[)"
                         R"({"uuid":12,"name":"a"},{"uuid":"keep","parent":0},{"parent":0}]}]})"),
             dir.path());
    rapidjson::Document doc = parse(c.configContent());
    const rapidjson::Value& layers = doc["comps"][0]["layers"];
    int uuidMembers = 0;
    // Counts by hand because JSON objects can hold the same name twice and a lookup by name would
    // find just one of them.
    for (const auto& m : layers[0].GetObject()) uuidMembers += std::string(m.name.GetString()) == "uuid";
    EXPECT_EQ(uuidMembers, 1);
    ASSERT_TRUE(layers[0]["uuid"].IsString());
    EXPECT_EQ(std::string(layers[0]["uuid"].GetString()).rfind("layer_", 0), 0u);
    // A uuid that is already text is kept; only the numeric 12 was replaced.
    EXPECT_EQ(std::string(layers[1]["uuid"].GetString()), "keep");
    EXPECT_EQ(std::string(layers[1]["parent"].GetString()), layers[0]["uuid"].GetString());
    // The parent must use the new uuid of layer 0, so uuids have to be settled before parents are
    // resolved.
    EXPECT_EQ(std::string(layers[2]["parent"].GetString()), layers[0]["uuid"].GetString());
}

TEST(ConfigTest, AssetsStickerAndCamera) {
    kytest::TempDir dir;
    Config c(
        std::string(
            R"({"type":1,"fps":25,"main":"M","comps":[{"name":"M","size":[8,6]},{"name":"C"}],"assets":[)"
            R"({"key":"img1","type":1,"name":"a.png","ui":{},"ui_key":"photo","ui_extra":"x","size":[100,50],"fps":24.5},)"
            R"({"key":"comp","type":3,"name":"C","num":2,"preset":["p0.png","p1.png"]},)"
            R"({"key":"txt","type":6,"text_anim":"t.json","ui":{"k":1}}],)"
            R"("sticker":{"position":[0.5,0.25],"absolute":false,"anchor":3,"loop_num":4,"loop":true,)"
            R"("interval":5,"loop_type":2,"start_time":1,"end_time":9},)"
            R"("camera":{"camera_Key":"cam","filling":4,"loop":true,"loop_num":2,"interval":3}})"),
        dir.path());
    ASSERT_TRUE(c.isValid());
    const std::vector<AssetConfig*> assets = c.getAssets();
    ASSERT_EQ(assets.size(), 3u);
    EXPECT_EQ(assets[0]->key, c.prefix() + "img1");
    // The picture's name is a file on disk and stays as it is; only its key gets the prefix.
    EXPECT_EQ(assets[0]->name, "a.png");
    EXPECT_TRUE(assets[0]->replaceable);
    EXPECT_EQ(assets[0]->uiKey, "photo");
    EXPECT_EQ(assets[0]->width, 100);
    EXPECT_EQ(assets[0]->height, 50);
    EXPECT_DOUBLE_EQ(assets[0]->fps, 24.5);
    // The stored JSON text must carry the prefixed key as well, so it agrees with the record.
    rapidjson::Document entry = parse(assets[0]->json);
    EXPECT_EQ(std::string(entry["key"].GetString()), c.prefix() + "img1");
    // This asset names composition C rather than a file, so its name takes the prefix, just as the
    // composition's own name does.
    EXPECT_EQ(assets[1]->name, c.prefix() + "C");
    EXPECT_FALSE(assets[1]->replaceable);
    EXPECT_EQ(assets[1]->num, 2);
    EXPECT_EQ(assets[1]->preset, (std::vector<std::string>{"p0.png", "p1.png"}));
    EXPECT_EQ(assets[2]->textAnim, "t.json");
    // The picture and the text asset have a "ui" object, the composition asset has none.
    EXPECT_EQ(c.getReplaceableAssets().size(), 2u);

    const StickerData* s = c.stickerData();
    ASSERT_NE(s, nullptr);
    EXPECT_FLOAT_EQ(s->position.x, 0.5f);
    EXPECT_FLOAT_EQ(s->position.y, 0.25f);
    EXPECT_FALSE(s->absolute);
    EXPECT_EQ(s->anchor, 3);
    EXPECT_EQ(s->loopNum, 4);
    // The one "loop_num" member fills both fields.
    EXPECT_EQ(s->loopLimit, 4);
    EXPECT_TRUE(s->loop);
    EXPECT_EQ(s->interval, 5);
    EXPECT_EQ(s->loopType, 2);
    EXPECT_EQ(s->startTime, 1);
    EXPECT_EQ(s->endTime, 9);

    ASSERT_NE(c.mCameraTemplateData, nullptr);
    EXPECT_EQ(c.mCameraTemplateData->cameraKey, c.prefix() + "cam");
    EXPECT_EQ(c.mCameraTemplateData->filling, 4);
    EXPECT_TRUE(c.mCameraTemplateData->loop);
    EXPECT_EQ(c.mCameraTemplateData->loopNum, 2);
    EXPECT_EQ(c.mCameraTemplateData->interval, 3);
}

// Each text breaks one condition: whole numbers instead of fractions, three values, one value, and
// a string among the values. Position then stays at 0, 0 and the sticker data itself still exists.
TEST(ConfigTest, StickerPositionNeedsTwoFractions) {
    for (const char* position : {"[1,2]", "[1.0,2.0,3.0]", "[1.5]", "[\"a\",1.0]"}) {
        kytest::TempDir dir;
        Config c(
            std::string(R"({"type":1,"fps":25,"main":"M","comps":[{"name":"M","size":[8,6]}],"sticker":{"position":)") +
                position + "}}",
            dir.path());
        EXPECT_FLOAT_EQ(c.stickerData()->position.x, 0.0f) << position;
        EXPECT_FLOAT_EQ(c.stickerData()->position.y, 0.0f) << position;
    }
}

TEST(ConfigTest, DynamicTemplateNames) {
    kytest::TempDir dir;
    Config c(
        std::string(
            R"({"type":2,"fps":30,"size":[640,360],"bg":"#00FF00","expand":1,"main":"ignored",)"
            R"("sources":[{"name":"S","layers":[{"source":"x"}]}],"others":[{"name":"O"}],"segments":[{"name":"G"}],)"
            R"("entrance":{"name":"E"},"exit":{"name":"X"},"foreground":{"name":"F"},"background":{"name":"B"},)"
            R"("offsets":{"S":1,"G":2},"comps":[{"name":"notTouched"}]})"),
        dir.path());
    ASSERT_TRUE(c.isValid());
    EXPECT_TRUE(c.backgroundColor() == Color(0, 1, 0, 1));
    // A dynamic template has no main composition, even if the document names one.
    EXPECT_TRUE(c.mainCompName().empty());
    rapidjson::Document doc = parse(c.configContent());
    const std::string p = c.prefix();
    EXPECT_EQ(doc["sources"][0]["name"].GetString(), p + "S");
    EXPECT_EQ(doc["sources"][0]["layers"][0]["source"].GetString(), p + "x");
    EXPECT_EQ(doc["others"][0]["name"].GetString(), p + "O");
    EXPECT_EQ(doc["segments"][0]["name"].GetString(), p + "G");
    // These four sections are single objects and not arrays, so they need their own step when
    // names are prefixed.
    for (const char* single : {"entrance", "exit", "foreground", "background"}) {
        EXPECT_EQ(std::string(doc[single]["name"].GetString()).rfind(p, 0), 0u) << single;
    }
    // The keys of "offsets" are names of sources and segments. They have to be renamed along with
    // them or the lookup would miss.
    EXPECT_TRUE(doc["offsets"].HasMember((p + "S").c_str()));
    EXPECT_TRUE(doc["offsets"].HasMember((p + "G").c_str()));
    // "comps" belongs to normal templates, so its names are left alone here.
    EXPECT_EQ(std::string(doc["comps"][0]["name"].GetString()), "notTouched");
    EXPECT_EQ(doc["main"].GetString(), p + "ignored");  // the root name is prefixed for every kind
}

TEST(ConfigTest, FoldersAndDataFiles) {
    kytest::TempDir dir;
    Config c(std::string(kMinimal), dir.path());
    const std::string f = dir.path() + "/";
    EXPECT_EQ(c.assetFolder(), f + "assets/");
    // Returns a path for a file that does not exist, so a result that is not empty does not mean
    // the file can be opened.
    EXPECT_EQ(c.assetFile("a.png"), f + "assets/a.png");
    EXPECT_EQ(c.dataFile("x.json"), f + "datas/x.json");
    EXPECT_EQ(c.dataFile("sub/x.json"), f + "datas/sub/x.json");
    // Refused are absolute paths, empty names and names with a ".." part, even "x/..", which would
    // end up inside again. The last entry gives its length because a zero byte follows the dots
    // and a plain literal would end there.
    for (const std::string& bad : std::vector<std::string>{"../x.json", "a/../../x", "/etc/passwd", "..", "", "x/..",
                                                           std::string("..\0/x", 4)}) {
        EXPECT_EQ(c.dataFile(bad), "") << bad;
        EXPECT_EQ(c.assetFile(bad), "") << bad;
        EXPECT_EQ(c.loadDataFile(bad), nullptr) << bad;
    }
    EXPECT_EQ(c.loadDataFile("missing.json"), nullptr);
    ASSERT_EQ(kytest::runCommand("mkdir -p '" + f + "datas'"), 0);
    kytest::writeText(f + "datas/mask.json", R"({"index":1})");
    FileCodec* codec = c.loadDataFile("mask.json");
    ASSERT_NE(codec, nullptr);
    // The text is cut to mLength before comparing, so only the file's own bytes count.
    EXPECT_EQ(codec->mText.substr(0, codec->mLength), R"({"index":1})");
    // loadDataFile gives the caller ownership of the codec.
    delete codec;
    // A file outside the template folder is never opened through a data name.
    kytest::writeText(dir.path() + "/outside.json", "{}");
    // The file exists one level above datas, so the null result comes from the name being refused
    // and not from a missing file.
    EXPECT_EQ(c.loadDataFile("../outside.json"), nullptr);
}

// Links count where they lead: a link inside the template folder that points out of it is refused
// (data file, asset, a linked subfolder, config.json itself and the default music); a link that
// stays inside is followed.
TEST(ConfigTest, LinksLeadingOutOfTheTemplateAreRefused) {
    kytest::TempDir outside;
    kytest::writeText(outside.file("secret.json"), R"({"secret":1})");
    kytest::writeText(outside.file("config.json"), kMinimal);
    kytest::writeText(outside.file("music.mp3"), "x");
    kytest::TempDir dir;
    const std::string f = dir.path() + "/";
    ASSERT_EQ(kytest::runCommand("mkdir -p '" + f + "datas' '" + f + "assets'"), 0);
    kytest::writeText(f + "config.json", kMinimal);
    kytest::writeText(f + "datas/inside.json", R"({"inside":1})");
    namespace fs = std::filesystem;
    fs::create_symlink(outside.file("secret.json"), f + "datas/link.json");
    fs::create_symlink(outside.file("secret.json"), f + "assets/link.png");
    // Here the last part of "out/secret.json" is an ordinary file and only the folder before it is
    // a link, so the whole path has to be resolved and not just its end.
    fs::create_symlink(outside.path(), f + "datas/out");
    // A relative link is resolved from the folder it lies in, so this one leads from assets to
    // datas and stays within the template.
    fs::create_symlink("../datas/inside.json", f + "assets/inner.json");
    fs::create_symlink(outside.file("music.mp3"), f + "music.mp3");
    Config c(f);
    ASSERT_TRUE(c.isValid());
    // The refused music link only leaves the template without music; it does not make it invalid.
    EXPECT_TRUE(c.musicFile().empty());
    for (const char* name : {"link.json", "out/secret.json"}) {
        EXPECT_EQ(c.dataFile(name), "") << name;
        EXPECT_EQ(c.loadDataFile(name), nullptr) << name;
    }
    EXPECT_EQ(c.assetFile("link.png"), "");
    // The path comes back as it was asked for, not as the target of the link.
    EXPECT_EQ(c.assetFile("inner.json"), f + "assets/inner.json");
    std::unique_ptr<FileCodec> inside(c.loadDataFile("inside.json"));
    ASSERT_NE(inside, nullptr);
    EXPECT_EQ(inside->mText, R"({"inside":1})");

    // config.json itself linked out of the folder.
    kytest::TempDir linked;
    fs::create_symlink(outside.file("config.json"), linked.file("config.json"));
    EXPECT_FALSE(Config(linked.path()).isValid());
    // A template folder reached through a link is still that folder.
    kytest::TempDir holder;
    fs::create_symlink(dir.path(), holder.file("tpl"));
    // The template folder has to be resolved too before paths are compared with it; otherwise each
    // file in it would seem to lie outside.
    Config throughLink(holder.file("tpl"));
    EXPECT_TRUE(throughLink.isValid());
    EXPECT_NE(throughLink.dataFile("inside.json"), "");
}

TEST(ConfigTest, Music) {
    TemplateFolder folder(kMinimal);
    kytest::writeText(folder.dir.file("music.wav"), "w");
    kytest::writeText(folder.dir.file("music.aac"), "a");
    Config c(folder.path());
    // Both files are present and the wav was written first, yet the aac is chosen, so the choice
    // does not depend on which was created first.
    EXPECT_EQ(c.musicFile(), folder.path() + "/music.aac");

    // The extension is accepted in upper case and the path is kept as given.
    c.setMusicFile("/x/Song.MP3");
    EXPECT_EQ(c.musicFile(), "/x/Song.MP3");
    // An extension that is not supported, or none at all, leaves the earlier music in place.
    c.setMusicFile("/x/song.m4a");
    EXPECT_EQ(c.musicFile(), "/x/Song.MP3");
    c.setMusicFile("noextension");
    EXPECT_EQ(c.musicFile(), "/x/Song.MP3");
    // setMusicPath refuses a file that does not exist, though its extension is fine, and also
    // keeps the earlier choice.
    c.setMusicPath("/missing/song.wav");
    EXPECT_EQ(c.musicFile(), "/x/Song.MP3");
    c.setMusicPath(folder.dir.file("music.wav"));
    EXPECT_EQ(c.musicFile(), folder.dir.file("music.wav"));
    // An empty name has no extension either, but is taken as a request to remove the music.
    c.setMusicFile("");
    EXPECT_TRUE(c.musicFile().empty());

    c.setMusicLoop(true);
    c.setMusicVolume(0.5f);
    c.setMusicFadeoutDuration(3);
    EXPECT_TRUE(c.musicLoop());
    EXPECT_FLOAT_EQ(c.musicVolume(), 0.5f);
    EXPECT_EQ(c.musicFadeoutDuration(), 3);
}

TEST(ConfigTest, GeneratedAndCopies) {
    // A generated config comes from numbers alone: it has no folder, document, prefix or sticker
    // data, and is valid even with a size of 0 by 0.
    Config g(0, 0, 30, 90, "camera", TemplateGenerated);
    EXPECT_TRUE(g.isValid());
    EXPECT_EQ(g.stickerData(), nullptr);
    EXPECT_EQ(g.version(), "2.4.2.release");
    EXPECT_EQ(g.duration(), 90u);
    EXPECT_EQ(g.mainCompName(), "camera");
    EXPECT_EQ(g.templateType(), TemplateGenerated);
    EXPECT_TRUE(g.folder().empty());
    EXPECT_TRUE(g.prefix().empty());
    Config gc(g);
    // Copying must cope with the absent sticker and camera data instead of reading through null
    // pointers.
    EXPECT_EQ(gc.stickerData(), nullptr);
    EXPECT_EQ(gc.mCameraTemplateData, nullptr);
    EXPECT_EQ(gc.duration(), 90u);

    kytest::TempDir dir;
    Config c(std::string(R"({"type":1,"fps":25,"main":"M","comps":[{"name":"M","size":[1280,720]}],)"
                         R"("assets":[{"key":"a","type":1,"name":"a.png","ui":{}}],"camera":{"camera_Key":"k"}})"),
             dir.path());
    RenderSettings* settings = c.getSettings();
    // Repeated calls return the same object, so changes made through the pointer take effect on
    // the config.
    EXPECT_EQ(c.getSettings(), settings);
    // The ratio is a percentage: 50 turns 1280 by 720 into 640 by 360.
    settings->setResolutionRatio(50);
    EXPECT_EQ(c.outputWidth(), 640);
    EXPECT_EQ(c.outputHeight(), 360);

    Config copy(c);
    ASSERT_EQ(copy.getAssets().size(), 1u);
    // Assets are handed out as pointers, so sharing them between copies would let one config
    // change the other, as the renaming below checks.
    EXPECT_NE(copy.getAssets()[0], c.getAssets()[0]);
    copy.setFileForAsset("", "x");
    copy.getAssets()[0]->name = "changed.png";
    EXPECT_EQ(c.getAssets()[0]->name, "a.png");
    ASSERT_NE(copy.mCameraTemplateData, nullptr);
    EXPECT_NE(copy.mCameraTemplateData.get(), c.mCameraTemplateData.get());
    // The settings are copied by value into a separate object: the ratio of 50 carries over, the
    // pointer does not.
    EXPECT_NE(copy.getSettings(), settings);
    EXPECT_EQ(copy.getSettings()->resolutionRatio(), 50);
    EXPECT_EQ(copy.configContent(), c.configContent());
    // The copy keeps the prefix, because the names in its copied document already contain it.
    EXPECT_EQ(copy.prefix(), c.prefix());
}

TEST(ConfigTest, AudioTracks) {
    Config c(8, 8, 25, 10, "video", TemplateGenerated);
    Orrin::Public::AudioTrackInfo track;
    track.path = "/a.mp3";
    // The track has no id yet, so one is made, returned and also written into the caller's struct.
    const std::string id = c.addAudioTrack(track);
    EXPECT_FALSE(id.empty());
    EXPECT_EQ(track.id, id);
    // Now the track carries its id, which is kept. The list does not merge equal ids, so this adds
    // a second entry with the same one.
    EXPECT_EQ(c.addAudioTrack(track), id);
    ASSERT_EQ(c.audioTracks().size(), 2u);
    EXPECT_EQ(c.audioTracks()[1].id, id);
    EXPECT_EQ(c.audioTracks()[0].path, "/a.mp3");
}

}  // namespace

namespace {

TEST(ConfigSampleTemplateTest, BasicSampleLoads) {
    // Reads the sample from the source tree, so changes to its size, duration, music or slots have
    // to be repeated in the numbers below.
    Config c(std::string(KY_SOURCE_DIR) + "/examples/templates/basic");
    ASSERT_TRUE(c.isValid());
    EXPECT_EQ(c.templateType(), TemplateNormal);
    EXPECT_EQ(c.mainCompWidth(), 540);
    EXPECT_EQ(c.mainCompHeight(), 960);
    EXPECT_DOUBLE_EQ(c.frameRate(), 25);
    EXPECT_EQ(c.duration(), 100u);
    EXPECT_EQ(c.musicFile(), c.folder() + "music.aac");
    const std::vector<AssetConfig*> slots = c.getReplaceableAssets();
    ASSERT_EQ(slots.size(), 2u);
    EXPECT_EQ(slots[0]->uiKey, "photo");
    EXPECT_EQ(slots[1]->uiKey, "title");
    for (const AssetConfig* asset : c.getAssets()) {
        if (asset->type == 1) {
            // Pictures are looked up in the assets folder and text animations in the datas folder;
            // each file the sample refers to must be there and hold some data.
            EXPECT_FALSE(kytest::readBytes(c.assetFile(asset->name)).empty()) << asset->name;
        } else if (asset->type == 6) {
            EXPECT_FALSE(kytest::readBytes(c.dataFile(asset->textAnim)).empty()) << asset->textAnim;
        }
    }
    // The title layer's parent index became the photo layer's uuid.
    rapidjson::Document doc = parse(c.configContent());
    const rapidjson::Value& layers = doc["comps"][0]["layers"];
    // The layers keep their order while loading, so index 2 is still the title and index 1 the
    // photo.
    EXPECT_STREQ(layers[2]["parent"].GetString(), layers[1]["uuid"].GetString());
}

}  // namespace
