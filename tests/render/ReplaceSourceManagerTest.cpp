// The older replace binder on real GL: key-road media and texts by UI key, fitting compositions
// and their lengths, the stored document of a normal template, and records bound directly
// (file, text picture into the private temporary folder, live text).
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "DefaultFontScope.h"
#include "comp/RenderAVLayer.h"
#include "comp/RenderComp.h"
#include "foundation/TempFolder.h"
#include "render/RenderContext.h"
#include "render/ReplaceSourceManager.h"
#include "source/AVSource.h"
#include "support/GLTestContext.h"
#include "support/LogCapture.h"
#include "support/TestUtil.h"
#include "template/AssetConfig.h"
#include "template/Config.h"
#include "template/RenderSettings.h"
#include "template/TemplateType.h"
#include "text/UserTextData.h"

using namespace Orrin::Core;

namespace {

// Each test fills a small GL context with sources and layers, hands the binder JSON or records,
// and then reads back which source each layer shows. loadSized builds a blank template in memory
// and must run before slot, rootLayer or mBinder is used; the stored document test loads a
// template folder instead and takes the binder from the context itself. The binder is borrowed
// from mContext and is good only while that lives.
class OlderReplaceTest : public kytest::GLTest {
protected:
    void SetUp() override { kytest::GLTest::SetUp(); }
    void TearDown() override {
        // The context goes before the base class tears down what its own SetUp made. mConfig,
        // whose raw pointer the context was given, is a member and so outlives it.
        mContext.reset();
        kytest::GLTest::TearDown();
    }
    // A member, so it is constructed before SetUp and destroyed after TearDown: it spans the whole
    // life of the context.
    kytest::DefaultFontScope mFont;
    // Returns void because the ASSERT macros return from the function they stand in. The 25 and
    // 100 passed to Config match the 100 frames at 25 fps that rootLayer gives its layers.
    void loadSized(int width, int height) {
        mConfig = std::make_unique<Config>(width, height, 25, 100, "main", TemplateNormal);
        mContext = std::make_unique<RenderContext>(mConfig.get(), false, 0u, -1);
        ASSERT_TRUE(mContext->isValid());
        mBinder = mContext->replaceSourceManager();
        ASSERT_NE(mBinder, nullptr);
    }
    // A solid slot of w x h whose asset record carries the UI key, and count layers showing it.
    AVSource* slot(const std::string& key, int w, int h, const std::string& uiKey, int layers) {
        // The UI key goes in twice, into the source's record here and onto each layer through
        // rootLayer, so that a slot can be addressed through its layers or through its source.
        const std::string json = R"({"key": ")" + key + R"(", "ui_key": ")" + uiKey + R"(", "ui": {"type": 1}})";
        mContext->createSolidSource(Color("#FF0000"), w, h, key, json);
        for (int i = 0; i < layers; ++i) rootLayer(key, uiKey);
        return mContext->source(key);
    }
    // The layer is a plain allocation listed by the context. A test that takes one out again with
    // removeLayer deletes it itself.
    RenderAVLayer* rootLayer(const std::string& sourceKey, const std::string& uiKey) {
        auto* layer = new RenderAVLayer(mContext.get());
        mContext->addLayer(layer, false, LayerGroupTypeTemplate);
        layer->setSourceID(sourceKey, true);
        layer->setUIKey(uiKey);
        // The braces make the argument an exact int64_t, a count of frames; 100 frames at 25 fps
        // last 4 seconds.
        layer->setLayerDuration(TimeUnit(int64_t{100}, 25.0));
        return layer;
    }
    // The template group's layers only: the overlay managers keep layers of their own (the camera
    // output) in the same list.
    std::vector<RenderLayer*> templateLayers() {
        // Held in one local vector because both iterators below must point into the same one.
        const std::vector<RenderLayer*> all = mContext->layers();
        const std::vector<int> range = mContext->groupRange(LayerGroupTypeTemplate);
        // The range is half open: {0, 2} gives the layers 0 and 1, and equal ends give an empty
        // list.
        return std::vector<RenderLayer*>(all.begin() + range[0], all.begin() + range[1]);
    }
    // The index counts inside the template group, not in the context's whole list. at() throws
    // past the end, and the cast gives null for a layer of another type.
    RenderAVLayer* layerAt(size_t i) { return dynamic_cast<RenderAVLayer*>(templateLayers().at(i)); }
    std::string picture(const std::string& name, int w, int h) {
        const std::string path = mDir.file(name);
        // EXPECT, since ASSERT cannot be used in a function that returns a value. The PNG24:
        // prefix makes ImageMagick write plain RGB without alpha.
        EXPECT_EQ(kytest::runCommand("convert -size " + std::to_string(w) + "x" + std::to_string(h) +
                                     " xc:'#2080F0' PNG24:" + path),
                  0);
        return path;
    }
    // attr is spliced in as raw JSON, so it must be a complete value such as {}. file and key land
    // between quotes unescaped and must hold no quote or backslash.
    std::string media(const std::string& file, const std::string& key, int mode, const std::string& attr) {
        return R"([{"source_type": 0, "main_file": ")" + file + R"(", "ui_key": ")" + key + R"(", "ui_key_mode": )" +
               std::to_string(mode) + R"(, "attr": )" + attr + "}]";
    }
    // The scale of the one layer of the fitting composition a layer shows, or -1.
    float fittedScale(RenderAVLayer* layer) {
        // A null source, a source without a composition and an empty composition all give -1, the
        // same mark the case table uses for media shown directly. Only the x scale is returned, so
        // a stretched layer needs both axes read separately.
        AVSource* shown = layer->layerSource();
        if (shown == nullptr || shown->sourceComp() == nullptr || shown->sourceComp()->layers().empty()) return -1.0f;
        return shown->sourceComp()->layers().front()->getScale(0).x;
    }

    kytest::TempDir mDir;
    std::unique_ptr<Config> mConfig;
    std::unique_ptr<RenderContext> mContext;
    ReplaceSourceManager* mBinder = nullptr;
};

TEST_F(OlderReplaceTest, KeyRoadMediaIsShownDirectlyOrFittedByItsMode) {
    KY_REQUIRE_TOOLS("convert");
    loadSized(1080, 1080);
    const std::string square = picture("square.png", 1080, 1080);
    const std::string wide = picture("wide.png", 1920, 1080);
    // The slot is 1080 x 1080. The square picture matches it and needs no composition; the 1920 x
    // 1080 one has the ratios 1080 / 1920 = 0.5625 and 1080 / 1080 = 1, and adapt_type chooses
    // between them.
    struct Case {
        std::string file;
        const char* attr;
        float scale;  // -1: shown directly
    } cases[] = {
        {square, "{}", -1.0f},
        {wide, R"({"adapt_type": 1})", 0.5625f},  // fit: the smaller ratio
        {wide, R"({"adapt_type": 0})", 1.0f},     // fill: the larger ratio
        {wide, "{}", 1.0f},                       // absent fills too
        {wide, R"({"adapt_type": 7})", 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.attr) + " " + c.file);
        // The same key can be used in every round because the replacement deletes the old source,
        // which is checked at the end of the round.
        slot("slot", 1080, 1080, "photo", 2);
        mBinder->replace_s(media(c.file, "photo", 0, c.attr));
        for (size_t i = 0; i < 2; ++i) {
            AVSource* shown = layerAt(i)->layerSource();
            ASSERT_NE(shown, nullptr);
            if (c.scale < 0) {
                EXPECT_EQ(shown->mainFile(), c.file);
            } else {
                EXPECT_FLOAT_EQ(fittedScale(layerAt(i)), c.scale);
            }
        }
        EXPECT_EQ(mContext->source("slot"), nullptr) << "the replaced source is deleted";
        // templateLayers returns a copy, so removing from the context does not disturb the loop.
        // Without this step layerAt(0) in the next round would still be a layer of this one.
        for (RenderLayer* layer : templateLayers()) {
            mContext->removeLayer(layer);
            delete layer;
        }
    }
}

TEST_F(OlderReplaceTest, KeyRoadFilesThatAreNoMediaChangeNothing) {
    KY_REQUIRE_TOOLS("convert");
    loadSized(64, 64);
    AVSource* old = slot("slot", 64, 64, "photo", 1);
    const std::string bad = mDir.file("bad.png");
    ASSERT_TRUE(kytest::writeText(bad, "not a picture"));
    // Counted after the slot exists, so a source registered for the failing file and then left
    // behind would show up as one too many.
    const size_t sources = mContext->allSources().size();
    // One file exists but does not decode, the other is not there at all. Both modes must leave
    // the layer on the very same source object.
    for (const std::string& file : {bad, mDir.file("missing.png")}) {
        for (int mode : {0, 1}) {
            mBinder->replace_s(media(file, "photo", mode, "{}"));
            EXPECT_EQ(layerAt(0)->layerSource(), old);
            EXPECT_EQ(mContext->allSources().size(), sources);
            // The blank template starts without compositions, so a single leftover fitting
            // composition would break this.
            EXPECT_EQ(mContext->allComps().size(), 0u);
        }
    }
    // An unknown key changes nothing either.
    mBinder->replace_s(media(picture("p.png", 64, 64), "nobody", 0, "{}"));
    EXPECT_EQ(layerAt(0)->layerSource(), old);
}

TEST_F(OlderReplaceTest, SourceModeGivesEverySourceOfTheKeyItsOwnFile) {
    KY_REQUIRE_TOOLS("convert");
    loadSized(200, 100);
    slot("s1", 200, 100, "photo", 1);
    slot("s2", 200, 100, "photo", 0);  // shown by no layer
    slot("other", 200, 100, "else", 1);
    const std::string file = picture("p.png", 400, 100);
    mBinder->replace_s(media(file, "photo", 1, R"({"adapt_type": 2})"));
    EXPECT_EQ(mContext->source("s1"), nullptr);
    EXPECT_EQ(mContext->source("s2"), nullptr);
    ASSERT_NE(mContext->source("other"), nullptr);
    // Stretched: each axis by its own ratio.
    AVSource* shown = layerAt(0)->layerSource();
    ASSERT_NE(shown, nullptr);
    ASSERT_NE(shown->sourceComp(), nullptr);
    const Vec3 scale = shown->sourceComp()->layers().front()->getScale(0);
    // The 400 x 100 picture in a 200 x 100 slot gives 200 / 400 = 0.5 across and 100 / 100 = 1
    // down.
    EXPECT_FLOAT_EQ(scale.x, 0.5f);
    EXPECT_FLOAT_EQ(scale.y, 1.0f);
    EXPECT_EQ(mContext->allComps().size(), 2u) << "one fitting composition per source";
}

TEST_F(OlderReplaceTest, AReplacedCompositionGoesOnlyWithItsLastLayer) {
    KY_REQUIRE_TOOLS("convert");
    loadSized(100, 100);
    // Two layers share a composition source: the first replacement must not delete the
    // composition the second layer still draws.
    const std::string name = mContext->createPreComp(100, 100, 10, 25.0, "inner");
    mContext->createCompSource(mContext->comp(name), "shared", R"({"ui_key": "photo"})");
    rootLayer("shared", "photo");
    rootLayer("shared", "photo");
    mBinder->replace_s(media(picture("p.png", 100, 100), "photo", 0, "{}"));
    EXPECT_EQ(mContext->source("shared"), nullptr);
    // Once both layers have moved to the picture nothing shows the composition, and it goes
    // together with its source.
    EXPECT_EQ(mContext->comp("inner"), nullptr);
    // Mode 0 makes one new source and shares it among the layers of the key, where mode 1 makes
    // one for each source replaced.
    EXPECT_EQ(layerAt(0)->layerSource(), layerAt(1)->layerSource());
    // Drawing afterwards would touch any pointer still left to the deleted composition.
    mContext->draw(GLTexture());
}

TEST_F(OlderReplaceTest, FittingCompositionLengths) {
    KY_REQUIRE_TOOLS("convert", "ffmpeg");
    loadSized(100, 100);
    ASSERT_EQ(kytest::runCommand("ffmpeg -v error -y -f lavfi -i testsrc2=size=160x90:rate=25:duration=1 "
                                 "-pix_fmt yuv420p " +
                                 mDir.file("clip.mp4")),
              0);
    struct Case {
        std::string file;
        long frames;
        // A still gets one frame so slow that it lasts 1 / 1e-10 = 1e10 seconds. A video gets 1e9
        // frames at 6000 fps, about 166,667 seconds or 46 hours, however short the clip is; this
        // one lasts a second.
        double fps;
    } cases[] = {{picture("still.png", 50, 50), 1, 1e-10}, {mDir.file("clip.mp4"), 1000000000, 6000.0}};
    for (const Case& c : cases) {
        AVSource* source = mContext->source(mContext->createAVFileSource(c.file, c.file, 0, ""));
        ASSERT_TRUE(source != nullptr && source->isValid());
        // A static call that only builds the composition from a source; no slot or layer is
        // involved, so its length can be checked alone.
        RenderComp* comp = ReplaceSourceManager::createCompToCrop(mContext.get(), 100, 100, source,
                                                                  ReplaceSourceManager::MediaAdaptFit);
        ASSERT_NE(comp, nullptr);
        EXPECT_EQ(comp->durationFrame(), c.frames);
        EXPECT_DOUBLE_EQ(comp->frameRate(), c.fps);
    }
}

TEST_F(OlderReplaceTest, KeyRoadTextGoesToTheTextSourcesOfTheKey) {
    loadSized(200, 100);
    // The test never writes none.json, so the text read back below can only come from the binder.
    mContext->createTextSource(mDir.file("none.json"), false, "t", R"({"ui_key": "title"})");
    AVSource* text = mContext->source("t");
    ASSERT_NE(text, nullptr);
    RenderAVLayer* layer = rootLayer("t", "title");
    // A solid under the same UI key shows that a text item passes over sources that are not text.
    slot("solid", 20, 20, "title", 1);
    mBinder->replace_s(std::string(R"([{"source_type": 2, "ui_key": "title", "power_text":
        {"text": "Hello", "fill": "#00FF00", "size": 23.7, "stroke": "#FF0000", "font_file": "/x.ttf"}}])"));
    ASSERT_NE(text->getUserTextData(), nullptr);
    EXPECT_EQ(text->getUserTextData()->getContent(), "Hello");
    // The size is cut, not rounded: 23.7 becomes 23, where rounding would give 24.
    EXPECT_EQ(text->getUserTextData()->getFontSize(), 23);
    EXPECT_TRUE(text->getUserTextData()->getFontFile().empty()) << "this binder takes no font file";
    EXPECT_EQ(mContext->source("solid")->getUserTextData(), nullptr);
    // Text is changed inside the existing source, so the layer keeps its pointer; media puts a new
    // source in its place.
    EXPECT_EQ(layer->layerSource(), text);
    mBinder->replace_s(std::string(R"([{"source_type": 2, "ui_key": "title", "ui_key_mode": 1,
        "power_text": {"text": "Again"}}])"));
    EXPECT_EQ(text->getUserTextData()->getContent(), "Again");
}

TEST_F(OlderReplaceTest, TextPictureRecordsDrawIntoThePrivateFolder) {
    KY_REQUIRE_TOOLS("identify");
    loadSized(200, 100);
    // The "ui" description is what makes a picture possible here. Its size of 200 x 60 differs
    // from the 200 x 100 frame, so the check on the written file tells which of the two was used.
    mContext->createSolidSource(Color("#FF0000"), 200, 60, "label",
                                R"({"size": [200, 60], "ui": {"type": 2, "area": [0, 0, 0, 0]}})");
    RenderAVLayer* a = rootLayer("label", "");
    RenderAVLayer* b = rootLayer("label", "");
    ReplaceableData record;
    record.valid = true;
    record.layers = {a, b};
    // One entry for each layer, in the same order. Both layers sit in the root, so the context
    // itself stands for both.
    record.comps = {mContext.get(), mContext.get()};
    record.json = R"({"type": 2, "text": "Hi", "fill": "#FFFFFF"})";
    // Copied before record is moved into the list, because its contents cannot be relied on after
    // the move.
    ReplaceableData unreadable = record;
    unreadable.json = R"({"type": 1, "file": ")" + mDir.file("missing.png") + R"("})";
    std::vector<ReplaceableData> records;
    records.push_back(std::move(record));
    mBinder->replace(records);

    AVSource* shown = a->layerSource();
    ASSERT_NE(shown, nullptr);
    // One record naming two layers draws one picture and shows it on both.
    EXPECT_EQ(b->layerSource(), shown);
    const std::string path = shown->mainFile();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(std::filesystem::path(path).parent_path(), std::filesystem::path(TempFolder::path()));
    std::string size;
    ASSERT_EQ(kytest::runCommand("identify -format '%wx%h' " + path, &size), 0);
    EXPECT_EQ(size, "200x60");
    EXPECT_EQ(mContext->source("label") != nullptr, true) << "the former source stays registered";
    // The picture lies in the program's temporary folder, not in mDir, so the test has to delete
    // it itself.
    std::remove(path.c_str());

    // A file record shows its new source even when the file cannot be opened.
    records.clear();
    records.push_back(std::move(unreadable));
    mBinder->replace(records);
    ASSERT_NE(a->layerSource(), nullptr);
    EXPECT_FALSE(a->layerSource()->isValid());
}

TEST_F(OlderReplaceTest, StoredDocumentOfANormalTemplateSetsItsTextAsset) {
    // The folders and files must be complete before Config reads them below; the text description
    // is found under datas by the name given in text_anim.
    ASSERT_EQ(kytest::runCommand("mkdir -p " + mDir.path() + "/assets " + mDir.path() + "/datas"), 0);
    ASSERT_TRUE(kytest::writeText(mDir.file("datas/title.json"),
                                  R"({"text_property": {"type": 3, "default": "Title", "size": 12}})"));
    ASSERT_TRUE(
        kytest::writeText(mDir.file("config.json"), R"({"version": "2.4.0", "type": 1, "fps": 25, "main": "main",
      "assets": [{"key": "C", "type": 6, "text_anim": "title.json", "size": [100, 20], "ui": {"type": 2}}],
      "comps": [{"name": "main", "size": [64, 48], "fps": 25, "duration": 50,
                 "layers": [{"type": 1, "source": "C", "range": [0, 0, 50]}]}]})"));
    mConfig = std::make_unique<Config>(mDir.path() + "/");
    mContext = std::make_unique<RenderContext>(mConfig.get(), false, 0u, -1);
    ASSERT_TRUE(mContext->isValid());
    ReplaceSourceManager* binder = mContext->replaceSourceManager();
    // The first call runs before any document is stored: it returns no layers and logs that.
    // captureLog runs the lambda, so the result and the message are checked in one step.
    EXPECT_NE(
        kytest::captureLog([&] { EXPECT_TRUE(binder->getReplacedLayers().empty()); }).find("Replace config is empty!"),
        std::string::npos);

    // The template has a single asset, so index 0 is the text asset C and the single entry of the
    // document below goes to it.
    AssetConfig* asset = mConfig->getReplaceableAssets().at(0);
    AVSource* text = mContext->source(asset->key);
    ASSERT_NE(text, nullptr);
    // The fill is a number instead of a colour string, and the text must still be taken.
    mConfig->setReplaceableConfig(R"([{"power_text": {"text": "Hello", "fill": 5}}])", false);
    // Empty although the text was applied: it was set on the source itself, so no layer is
    // reported as replaced.
    EXPECT_TRUE(binder->getReplacedLayers().empty());
    ASSERT_NE(text->getUserTextData(), nullptr);
    EXPECT_EQ(text->getUserTextData()->getContent(), "Hello");
    EXPECT_TRUE(asset->replaced);
}

TEST_F(OlderReplaceTest, TextPictureRecordWithoutADescriptionBecomesLiveText) {
    loadSized(200, 100);
    // The record has a size but no "ui" object, the one thing that sets it apart from the label of
    // the picture test.
    mContext->createTextSource(mDir.file("none.json"), false, "t", R"({"size": [200, 60]})");
    AVSource* text = mContext->source("t");
    ASSERT_NE(text, nullptr);
    RenderAVLayer* layer = rootLayer("t", "");
    std::vector<ReplaceableData> records(1);
    records[0].valid = true;
    records[0].layers = {layer};
    records[0].comps = {mContext.get()};
    records[0].json = R"({"type": 2, "text": "Live", "fill": "#00FF00"})";
    // valid is never set on this record. It stands after the good one and names the same layer, so
    // if it were applied its text would be the last written and would replace "Live".
    ReplaceableData skipped;
    skipped.layers = {layer};
    skipped.json = R"({"type": 3, "text": "Not valid"})";
    records.push_back(skipped);
    mBinder->replace(records);
    EXPECT_EQ(layer->layerSource(), text) << "no picture without a \"ui\" description";
    ASSERT_NE(text->getUserTextData(), nullptr);
    EXPECT_EQ(text->getUserTextData()->getContent(), "Live");
}

}  // namespace
