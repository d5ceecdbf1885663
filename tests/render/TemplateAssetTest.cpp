// Sources made from a template's assets and by the creators: keys, kinds, picture sequences,
// presets, sizes taken from the asset, names that would leave the template folder, and an invalid
// manager that makes nothing.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "comp/LayerManager.h"
#include "comp/RenderAVLayer.h"
#include "gl/RenderTestUtil.h"
#include "render/RenderManager.h"
#include "source/AVSource.h"
#include "support/GLTestContext.h"
#include "support/LogCapture.h"
#include "support/PictureUtil.h"
#include "support/TestUtil.h"
#include "template/Config.h"

using namespace Orrin::Core;

namespace {

// Fixture that writes a small template into a temporary folder, opens it as a Config and builds a
// RenderManager on it. A test first puts its pictures in the assets folder, then calls load, then
// looks at the sources the manager holds. The helper k needs the config, so it works only after
// load.
class TemplateAssetTest : public kytest::GLTest {
protected:
    void SetUp() override {
        kytest::GLTest::SetUp();
        // The folders have to exist before picture or a test writes a file into them.
        ASSERT_EQ(kytest::runCommand("mkdir -p " + mDir.path() + "/assets " + mDir.path() + "/datas"), 0);
    }
    // Both objects go before the base class tears down; left to the member destructors they would
    // outlive that step. The manager was built on a raw pointer to the config, so it goes first.
    void TearDown() override {
        mManager.reset();
        mConfig.reset();
        kytest::GLTest::TearDown();
    }
    // A 320x240 template at 25 fps, 50 frames, with the given assets array.
    void load(const std::string& assets) {
        const std::string json = R"({"version": "2.4.0", "type": 1, "fps": 25, "main": "main", "assets": )" + assets +
                                 R"(, "comps": [{"name": "main", "size": [320, 240], "fps": 25, "duration": 50,
                                 "layers": []}]})";
        ASSERT_TRUE(kytest::writeText(mDir.file("config.json"), json));
        // A test may call load more than once. Assigning the new config destroys the old one, so
        // the manager built on the old one has to be gone by then.
        mManager.reset();
        mConfig = std::make_unique<Config>(mDir.path() + "/");
        ASSERT_TRUE(mConfig->isValid());
        mManager = std::make_unique<RenderManager>(mConfig.get(), false, 0u, -1);
        ASSERT_TRUE(mManager->isValid());
    }
    // Writes a test pattern under the name, relative to the assets folder. The writing relies on
    // the convert tool, which is why tests ask for it before calling this.
    void picture(const std::string& name, int width = 8, int height = 6) {
        ASSERT_TRUE(
            kytest::writeMagickPicture(mDir.file("assets/" + name), kytest::rgbaPattern(width, height), width, height));
    }

    // Asset keys as the template loader prefixes them.
    std::string k(const std::string& key) const { return mConfig->prefix() + key; }

    // Declared first and so destroyed last, after the config and the manager that were made from
    // its files.
    kytest::TempDir mDir;
    std::unique_ptr<Config> mConfig;
    std::unique_ptr<RenderManager> mManager;
};

TEST_F(TemplateAssetTest, KeysComeBackInAssetOrderForTheKindsThatMakeSources) {
    KY_REQUIRE_TOOLS("convert");
    picture("a.png");
    // Kinds 1 and 4 make sources while 2 and 5 make none. The skipped entries stand between and
    // after the others, so the expected list k1, k2 shows that a skipped asset leaves no gap or
    // empty key.
    load(R"([{"key": "k1", "type": 1, "name": "a.png", "size": [8, 6]},
             {"key": "skip", "type": 2, "name": "x"},
             {"key": "k2", "type": 4, "name": "#336699", "size": [100, 50]},
             {"key": "skip5", "type": 5, "name": "y"}])");
    const std::vector<std::string> keys = RenderManager::loadTemplateAsset(mManager.get(), mConfig.get());
    EXPECT_EQ(keys, (std::vector<std::string>{k("k1"), k("k2")}));
    ASSERT_NE(mManager->source(k("k1")), nullptr);
    EXPECT_TRUE(mManager->source(k("k1"))->isValid());
    EXPECT_EQ(mManager->source(k("k1"))->fileType(), AVSource::FileTypeImage);
    AVSource* solid = mManager->source(k("k2"));
    ASSERT_NE(solid, nullptr);
    EXPECT_EQ(solid->sourceType(), AVSource::SourceTypeSolid);
    // A solid has no file to measure, so its 100 by 50 can only come from the asset.
    EXPECT_EQ(solid->width(false), 100);
    EXPECT_EQ(solid->height(false), 50);
    EXPECT_EQ(mManager->source(k("skip")), nullptr);
    // The asset's own JSON text travels with its source.
    EXPECT_NE(solid->getConfigJson().find("#336699"), std::string::npos);
}

TEST_F(TemplateAssetTest, NumberedAssetBecomesAPictureSequenceInTheAssetFolder) {
    KY_REQUIRE_TOOLS("convert");
    for (int i = 0; i < 3; ++i) picture("frame_" + std::to_string(i) + ".png");
    // No file is called frame.png: with num 3 the name is a pattern, and the index goes in before
    // the extension, counting from 0, which gives frame_0.png to frame_2.png.
    load(R"([{"key": "seq", "type": 1, "name": "frame.png", "num": 3, "size": [8, 6]}])");
    ASSERT_EQ(RenderManager::loadTemplateAsset(mManager.get(), mConfig.get()), std::vector<std::string>{k("seq")});
    AVSource* seq = mManager->source(k("seq"));
    ASSERT_NE(seq, nullptr);
    EXPECT_EQ(seq->fileType(), AVSource::FileTypeImageSequence);
    const std::string folder = mConfig->assetFolder();
    EXPECT_EQ(seq->imageSequenceFiles(),
              (std::vector<std::string>{folder + "frame_0.png", folder + "frame_1.png", folder + "frame_2.png"}));
}

TEST_F(TemplateAssetTest, PresetListGivesItsFirstFileToASingleFileAsset) {
    KY_REQUIRE_TOOLS("convert");
    picture("p0.png");
    picture("p1.png");
    // With num 1 the asset stays a single file, and the first preset wins over the name;
    // unused.png is never written.
    load(R"([{"key": "pre", "type": 1, "name": "unused.png", "num": 1, "preset": ["assets/p0.png", "assets/p1.png"],
             "size": [8, 6]}])");
    ASSERT_EQ(RenderManager::loadTemplateAsset(mManager.get(), mConfig.get()), std::vector<std::string>{k("pre")});
    // Preset paths start at the template folder, so they carry assets/ themselves, while a plain
    // name is looked up inside the asset folder.
    EXPECT_EQ(mManager->source(k("pre"))->mainFile(), mConfig->folder() + "assets/p0.png");
}

TEST_F(TemplateAssetTest, HostFileReplacesTheAssetAndItsPresets) {
    KY_REQUIRE_TOOLS("convert");
    picture("p0.png");
    picture("own.png");
    kytest::TempDir user;
    ASSERT_TRUE(kytest::writeMagickPicture(user.file("mine.png"), kytest::rgbaPattern(5, 3), 5, 3));
    // One asset has a file of its own and the other a preset, so the host's file is tried against
    // both. The host addresses an asset by its ui_key, not by its key.
    load(R"([{"key": "a", "type": 1, "name": "own.png", "ui": {"type": 1}, "ui_key": "slotA", "size": [8, 6]},
             {"key": "b", "type": 1, "name": "x.png", "preset": ["assets/p0.png"], "ui": {"type": 1},
              "ui_key": "slotB", "size": [8, 6]}])");
    // The host's files are set before the sources are made, since loading picks the file for each
    // source.
    ASSERT_TRUE(mConfig->setFileForAsset("slotA", user.file("mine.png")));
    ASSERT_TRUE(mConfig->setFileForAsset("slotB", user.file("mine.png")));
    RenderManager::loadTemplateAsset(mManager.get(), mConfig.get());
    for (const char* key : {"a", "b"}) {
        AVSource* source = mManager->source(k(key));
        ASSERT_NE(source, nullptr) << key;
        EXPECT_EQ(source->mainFile(), user.file("mine.png")) << key;
        // The host's picture is 5 wide and the asset says 8, so 5 proves that the picture was
        // really opened.
        EXPECT_EQ(source->width(false), 5) << key;
    }
}

TEST_F(TemplateAssetTest, UnreadableOrMissingFilesStillGiveRegisteredSources) {
    // Two ways to fail: broken.png exists but holds no image data, and missing.jpg does not exist.
    // Both must still return their key and register a source that reports itself invalid.
    ASSERT_TRUE(kytest::writeText(mDir.file("assets/broken.png"), "not a picture"));
    load(R"([{"key": "b", "type": 1, "name": "broken.png", "size": [120, 90]},
             {"key": "gone", "type": 1, "name": "missing.jpg", "size": [30, 20]}])");
    EXPECT_EQ(RenderManager::loadTemplateAsset(mManager.get(), mConfig.get()),
              (std::vector<std::string>{k("b"), k("gone")}));
    // Without a size of their own they take their asset's, so that their layers keep the layout.
    const struct {
        const char* key;
        int width, height;
    } cases[] = {{"b", 120, 90}, {"gone", 30, 20}};
    for (const auto& c : cases) {
        AVSource* source = mManager->source(k(c.key));
        ASSERT_NE(source, nullptr) << c.key;
        EXPECT_FALSE(source->isValid()) << c.key;
        EXPECT_EQ(source->width(false), c.width) << c.key;
        EXPECT_EQ(source->height(false), c.height) << c.key;
    }
}

TEST_F(TemplateAssetTest, OnlySourcesWithoutASizeTakeTheAssetSize) {
    KY_REQUIRE_TOOLS("convert");
    picture("real.png", 8, 6);
    // A picture keeps its own size whatever the asset says; a composition asset without its
    // composition and a text not drawn yet have none and take the asset's.
    load(R"([{"key": "real", "type": 1, "name": "real.png", "size": [100, 100]},
             {"key": "lost", "type": 3, "name": "nowhere", "size": [64, 48]},
             {"key": "text", "type": 6, "text_anim": "t.json", "size": [200, 40]}])");
    RenderManager::loadTemplateAsset(mManager.get(), mConfig.get());
    const struct {
        const char* key;
        int width, height;
    } cases[] = {{"real", 8, 6}, {"lost", 64, 48}, {"text", 200, 40}};
    // For example, real reports 8 by 6 although its asset says 100 by 100, while lost reports the
    // 64 by 48 of its asset.
    for (const auto& c : cases) {
        AVSource* source = mManager->source(k(c.key));
        ASSERT_NE(source, nullptr) << c.key;
        EXPECT_EQ(source->width(false), c.width) << c.key;
        EXPECT_EQ(source->height(false), c.height) << c.key;
    }
}

TEST_F(TemplateAssetTest, NamesThatLeaveTheTemplateFolderOpenNothing) {
    KY_REQUIRE_TOOLS("convert");
    // A real picture beside the template folder that an escaping name would reach.
    ASSERT_TRUE(kytest::writeMagickPicture(mDir.path() + "/../outside_0.png", kytest::rgbaPattern(4, 4), 4, 4));
    // From the asset folder, the first ../ leads to the template folder and the second to the
    // place beside it, where outside.png lies. A sequence would start at outside_0.png. Because
    // both files exist, a missing file cannot be the reason why nothing opens.
    ASSERT_TRUE(kytest::writeMagickPicture(mDir.path() + "/../outside.png", kytest::rgbaPattern(4, 4), 4, 4));
    load(R"([{"key": "up", "type": 1, "name": "../../outside.png", "size": [4, 4]},
             {"key": "abs", "type": 1, "name": "/etc/passwd", "size": [4, 4]},
             {"key": "seq", "type": 1, "name": "../../outside.png", "num": 2, "size": [4, 4]}])");
    std::vector<std::string> keys;
    const std::string log =
        kytest::captureLog([&] { keys = RenderManager::loadTemplateAsset(mManager.get(), mConfig.get()); });
    // The single files stay registered as sources without media; the sequence is not made.
    EXPECT_EQ(keys, (std::vector<std::string>{k("up"), k("abs")}));
    EXPECT_FALSE(mManager->source(k("up"))->isValid());
    EXPECT_FALSE(mManager->source(k("abs"))->isValid());
    EXPECT_EQ(mManager->source(k("seq")), nullptr);
    // The refused sequence leaves no source to inspect, so the log line has to name its key.
    EXPECT_NE(log.find(k("seq")), std::string::npos) << log;
    // These two lie beside the temporary folder, not in it, so they are removed by hand.
    std::remove((mDir.path() + "/../outside_0.png").c_str());
    std::remove((mDir.path() + "/../outside.png").c_str());
}

TEST_F(TemplateAssetTest, CreatorsReturnTheKeyAndKeepTheFirstSourceOfAKey) {
    load("[]");
    // A returned key means that a source was registered, not that its media opened: nothing.mp4
    // does not exist, yet the key comes back and the source is invalid.
    EXPECT_EQ(mManager->createAVFileSource(mDir.file("nothing.mp4"), "missing", 0, "{}"), "missing");
    ASSERT_NE(mManager->source("missing"), nullptr);
    EXPECT_FALSE(mManager->source("missing")->isValid());
    EXPECT_EQ(mManager->source("missing")->getConfigJson(), "{}");

    EXPECT_EQ(mManager->createSolidSource(Color("#336699"), 10, 10, "same", ""), "same");
    AVSource* first = mManager->source("same");
    // The second call also returns the key, but the first source stays: same pointer, and width 10
    // instead of 20.
    EXPECT_EQ(mManager->createSolidSource(Color("#FF0000"), 20, 20, "same", ""), "same");
    EXPECT_EQ(mManager->source("same"), first);
    EXPECT_EQ(first->width(false), 10);

    // The manager picks the key of the copy, and an unknown key gives an empty string.
    const std::string copy = mManager->duplicateSource("same");
    ASSERT_FALSE(copy.empty());
    EXPECT_NE(copy, "same");
    ASSERT_NE(mManager->source(copy), nullptr);
    EXPECT_NE(mManager->source(copy), first);
    EXPECT_EQ(mManager->source(copy)->sourceType(), AVSource::SourceTypeSolid);
    EXPECT_EQ(mManager->duplicateSource("absent"), "");

    // Pictures in memory and outside textures.
    const std::vector<uint8_t> png = [&] {
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and this
        // lambda returns the bytes.
        EXPECT_TRUE(kytest::writeMagickPicture(mDir.file("m.png"), kytest::rgbaPattern(6, 4), 6, 4));
        return kytest::readBytes(mDir.file("m.png"));
    }();
    EXPECT_EQ(mManager->createImageSourceFromMemory(png.data(), png.size(), "mem", "{\"m\":1}"), "mem");
    ASSERT_NE(mManager->source("mem"), nullptr);
    // No size is passed in with the bytes, so the width of 6 comes from the decoded picture.
    EXPECT_EQ(mManager->source("mem")->width(false), 6);
    EXPECT_EQ(mManager->source("mem")->getConfigJson(), "{\"m\":1}");
    // The texture id is a made-up number and nothing here draws it. The size is taken from the
    // arguments 7 and 9.
    EXPECT_EQ(mManager->createTextureSource(GLTexture(12345, false), ColorFormatRGBA, 7, 9, "tex"), "tex");
    ASSERT_NE(mManager->source("tex"), nullptr);
    EXPECT_EQ(mManager->source("tex")->sourceType(), AVSource::SourceTypeTexture);
    EXPECT_EQ(mManager->source("tex")->height(false), 9);

    const std::string pre = mManager->createPreComp(64, 32, 10, 25, "pre");
    EXPECT_EQ(pre, "pre");
    ASSERT_NE(mManager->comp("pre"), nullptr);
    EXPECT_EQ(mManager->comp("pre")->durationFrame(), 10);
}

TEST_F(TemplateAssetTest, ClearingIdleSourcesWithAndWithoutTheirCompositions) {
    for (bool alsoComps : {false, true}) {
        SCOPED_TRACE(alsoComps ? "with compositions" : "sources only");
        // Each pass starts from a fresh manager, so nothing cleared in the first pass affects the
        // second.
        load("[]");
        // Composition C shows source S through layer L; composition source CS shows C but no
        // layer shows CS; I is a source nobody shows.
        ASSERT_EQ(mManager->createPreComp(32, 32, 10, 25, "C"), "C");
        RenderComp* c = mManager->comp("C");
        auto* layer = new RenderAVLayer(c);
        c->addLayer(layer, false, LayerGroupTypeTemplate);
        mManager->createSolidSource(Color("#FF0000"), 4, 4, "S", "");
        // The link is made from both sides: the source is told which layer shows it, and the layer
        // is given its source.
        mManager->source("S")->useThisSource(layer);
        layer->setAVSource(mManager->source("S"));
        mManager->createCompSource(c, "CS", "");
        mManager->createSolidSource(Color("#00FF00"), 4, 4, "I", "");

        mManager->clearUnusedSource(alsoComps);
        EXPECT_EQ(mManager->source("CS"), nullptr);
        EXPECT_EQ(mManager->source("I"), nullptr);
        EXPECT_EQ(mManager->comp("C") != nullptr, !alsoComps);
        if (!alsoComps) {
            EXPECT_NE(mManager->source("S"), nullptr);  // its layer still shows it
        }
    }
}

TEST_F(TemplateAssetTest, MainCompositionShownInItselfIsRefusedWithALogLine) {
    // The asset me names the template's own main composition, which would then contain itself. The
    // solid bg beside it shows that refusing one asset does not stop the others from loading.
    load(R"([{"key": "bg", "type": 4, "name": "#336699", "size": [8, 6]},
             {"key": "me", "type": 3, "name": "main"}])");
    std::vector<std::string> keys;
    const std::string log =
        kytest::captureLog([&] { keys = RenderManager::loadTemplateAsset(mManager.get(), mConfig.get()); });
    EXPECT_EQ(keys, (std::vector<std::string>{k("bg")}));
    EXPECT_EQ(mManager->source(k("me")), nullptr);
    EXPECT_NE(log.find("contains itself"), std::string::npos) << log;
    EXPECT_NE(log.find("main"), std::string::npos) << log;
}

TEST_F(TemplateAssetTest, InvalidManagerCreatesNothing) {
    // A config of 0 by 0 gives a manager that is not valid. It is declared before the manager and
    // so outlives it.
    Config empty(0, 0, 25, 10, "main", TemplateNormal);
    RenderManager manager(&empty, false, 0u, -1);
    ASSERT_FALSE(manager.isValid());
    // An empty string means that nothing was registered. A valid manager returns the key even for
    // a file that does not exist.
    EXPECT_EQ(manager.createAVFileSource("/nowhere.mp4", "k", 0, ""), "");
    EXPECT_EQ(manager.createSolidSource(Color("#FFFFFF"), 4, 4, "s", ""), "");
    EXPECT_EQ(manager.createPreComp(4, 4, 4, 25, "p"), "");
    // Looking up a key whose creation was refused gives null, for sources and compositions alike.
    EXPECT_EQ(manager.source("k"), nullptr);
    EXPECT_EQ(manager.comp("p"), nullptr);
    EXPECT_TRUE(RenderManager::loadTemplateAsset(&manager, &empty).empty());
}

}  // namespace
