// The replace binder on the real context: the attribute readers, fitting compositions against
// ImageMagick, slot matching of normal documents, text pictures checked with identify, the
// dynamic reader's UI-key arithmetic, precise entries, and the sample template with a user photo.
#include <rapidjson/document.h>
#include <sys/stat.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "DefaultFontScope.h"
#include "comp/LayerManager.h"
#include "comp/RenderAVLayer.h"
#include "comp/RenderComp.h"
#include "comp/RenderEffect.h"
#include "foundation/TempFolder.h"
#include "render/RenderContext.h"
#include "render/RenderManager.h"
#include "render/ReplaceSourceManager2.h"
#include "source/AVSource.h"
#include "support/GLTestContext.h"
#include "support/LogCapture.h"
#include "support/PictureUtil.h"
#include "support/TestUtil.h"
#include "template/Config.h"
#include "template/ConfigUtils.h"
#include "template/JsonUtil.h"
#include "template/RenderSettings.h"
#include "template/TemplateType.h"
#include "text/TextBuilder.h"
#include "text/TextSourceProvider.h"
#include "text/UserTextData.h"

using namespace Orrin::Core;
using Binder = ReplaceSourceManager2;

namespace {

rapidjson::Document parsed(const char* json) {
    rapidjson::Document doc;
    doc.Parse(json);
    EXPECT_FALSE(doc.HasParseError()) << json;
    return doc;
}

// Component i of a vector.
float at(const Vec3& v, int i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); }

double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) return 0.0;
    double sum = 0.0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double d = static_cast<double>(a[i]) - static_cast<double>(b[i]);
        sum += d * d;
    }
    const double mse = sum / static_cast<double>(a.size());
    return mse == 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// ---- attribute readers (no GL) ----

TEST(ReplaceAttrTest, MediaAttributesTakeWhatTheyRecogniseMemberByMember) {
    struct Case {
        const char* json;
        float x, y;
        bool hasPosition;
        int width, height;
        bool hasSize;
        int adaptType;
        float volume;
        int loop;
    } cases[] = {
        {R"({})", 0, 0, false, 0, 0, false, 0, 1.0f, 0},
        {R"({"position": [10]})", 10, 0, true, 0, 0, false, 0, 1.0f, 0},
        {R"({"position": []})", 0, 0, false, 0, 0, false, 0, 1.0f, 0},
        // Both names mean the same; the later one wins element by element.
        {R"({"position": [1, 2], "position_ali": [7]})", 7, 2, true, 0, 0, false, 0, 1.0f, 0},
        {R"({"position": ["a", {}]})", 0, 0, true, 0, 0, false, 0, 1.0f, 0},
        {R"({"size": [300, 200, 9]})", 0, 0, false, 300, 200, true, 0, 1.0f, 0},
        {R"({"volume": "0.5"})", 0, 0, false, 0, 0, false, 0, 1.0f, 0},
        {R"({"volume": 0})", 0, 0, false, 0, 0, false, 0, 0.0f, 0},
        {R"({"volume": 0.25, "loop": 1})", 0, 0, false, 0, 0, false, 0, 0.25f, 1},
        {R"({"adapt_type": 2.0})", 0, 0, false, 0, 0, false, 2, 1.0f, 0},
        {R"({"adapt_type": 2.5})", 0, 0, false, 0, 0, false, 0, 1.0f, 0},
        {R"({"adapt_type": 3, "loop": true})", 0, 0, false, 0, 0, false, 3, 1.0f, 0},
        {R"({"position": 5, "size": "big", "adapt_type": 1e99})", 0, 0, false, 0, 0, false, 0, 1.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const Binder::MediaAttr attr(parsed(c.json));
        EXPECT_FLOAT_EQ(attr.position.x, c.x);
        EXPECT_FLOAT_EQ(attr.position.y, c.y);
        EXPECT_EQ(attr.hasPosition, c.hasPosition);
        EXPECT_EQ(attr.width, c.width);
        EXPECT_EQ(attr.height, c.height);
        EXPECT_EQ(attr.hasSize, c.hasSize);
        EXPECT_EQ(attr.adaptType, c.adaptType);
        EXPECT_FLOAT_EQ(attr.assetInfo.volume, c.volume);
        EXPECT_EQ(attr.assetInfo.loop, c.loop);
        EXPECT_TRUE(attr.assetInfo.filePath.empty());
    }
}

TEST(ReplaceAttrTest, TransformNeedsSixNumbersAndClipsAreReadAsFloats) {
    const Binder::MediaAttr five(parsed(R"({"transform": [2, 0, 10, 0, 2]})"));
    EXPECT_EQ(five.transform, Affine());
    const Binder::MediaAttr six(parsed(R"({"transform": [2, 0.5, 10, 0.25, 3, 20]})"));
    // x' = t0 x + t1 y + t2, y' = t3 x + t4 y + t5.
    const Vec2 p = six.transform.getTransform(Vec2(1.0f, 1.0f));
    EXPECT_FLOAT_EQ(p.x, 2.0f + 0.5f + 10.0f);
    EXPECT_FLOAT_EQ(p.y, 0.25f + 3.0f + 20.0f);
    const Binder::MediaAttr clip(parsed(R"({"clip_start": 1.1, "clip_end": 4})"));
    EXPECT_EQ(clip.assetInfo.clipStart, static_cast<double>(1.1f));
    EXPECT_EQ(clip.assetInfo.clipEnd, 4.0);
    EXPECT_TRUE(clip.assetInfo.clipEnabled());
}

TEST(ReplaceAttrTest, TextAttributesAndTheirPresenceFlags) {
    const Binder::TextAttr none;
    EXPECT_TRUE(none.fillColor.isNil());
    EXPECT_TRUE(none.strokeColor.isNil());
    EXPECT_EQ(none.fontSize, -1);
    EXPECT_FALSE(none.hasText || none.hasAdapt || none.hasStrokeWidth || none.hasStrokeOverFill || none.hasPosition);

    const Binder::TextAttr all(parsed(R"({"text": "Hi", "adapt": true, "fill": "#FF0000", "stroke": "#8000FF00",
        "stroke_width": 2.5, "size": 30.9, "stroke_over_fill": false, "font_family": "DejaVu Sans",
        "font_file": "/f.ttf", "position_ali": [3, 4]})"));
    EXPECT_EQ(all.text, "Hi");
    EXPECT_TRUE(all.hasText);
    EXPECT_TRUE(all.adapt && all.hasAdapt);
    EXPECT_EQ(all.fillColor, Color(1.0f, 0.0f, 0.0f, 1.0f));  // opaque red
    EXPECT_FLOAT_EQ(all.strokeColor.a, 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(all.strokeWidth, 2.5f);
    EXPECT_TRUE(all.hasStrokeWidth);
    EXPECT_EQ(all.fontSize, 30);  // truncated toward zero
    EXPECT_TRUE(all.hasStrokeOverFill);
    EXPECT_FALSE(all.strokeOverFill);
    EXPECT_EQ(all.fontFamily, "DejaVu Sans");
    EXPECT_EQ(all.fontFile, "/f.ttf");
    EXPECT_TRUE(all.hasPosition);
    EXPECT_FLOAT_EQ(all.position.y, 4.0f);

    // Wrong kinds are skipped; sizes far outside an int stay inside it.
    const Binder::TextAttr wrong(parsed(R"({"text": 5, "adapt": 1, "fill": 7, "size": -3e30, "stroke_width": "2"})"));
    EXPECT_FALSE(wrong.hasText || wrong.hasAdapt || wrong.hasStrokeWidth);
    EXPECT_TRUE(wrong.fillColor.isNil());
    EXPECT_LT(wrong.fontSize, 0);
}

// ---- GL fixtures ----

class ReplaceTest : public kytest::GLTest {
protected:
    void SetUp() override { kytest::GLTest::SetUp(); }
    void TearDown() override {
        mContext.reset();
        mConfig.reset();
        kytest::GLTest::TearDown();
    }
    kytest::DefaultFontScope mFont;

    // A template folder holding config.json with the given text, loaded into a render context.
    void loadFolder(const std::string& json) {
        ASSERT_EQ(kytest::runCommand("mkdir -p " + mDir.path() + "/assets " + mDir.path() + "/datas"), 0);
        ASSERT_TRUE(kytest::writeText(mDir.file("config.json"), json));
        mContext.reset();
        mConfig = std::make_unique<Config>(mDir.path() + "/");
        ASSERT_TRUE(mConfig->isValid());
        mContext = std::make_unique<RenderContext>(mConfig.get(), false, 0u, -1);
        ASSERT_TRUE(mContext->isValid());
    }
    void loadSized(int width, int height, TemplateType type) {
        mContext.reset();
        mConfig = std::make_unique<Config>(width, height, 25, 100, "main", type);
        mContext = std::make_unique<RenderContext>(mConfig.get(), false, 0u, -1);
        ASSERT_TRUE(mContext->isValid());
    }
    // The finished frame as RGBA rows, top first.
    std::vector<uint8_t> drawFrame(int width, int height) {
        mContext->draw(GLTexture());
        mContext->beginReadContent();
        // The root's own target holds the frame top row first.
        std::vector<uint8_t> rows = kytest::readFramebufferRGBA(0, 0, 0, width, height);
        mContext->endReadContent();
        return rows;
    }
    RenderAVLayer* rootLayer(const std::string& sourceKey) {
        auto* layer = new RenderAVLayer(mContext.get());
        mContext->addLayer(layer, false, LayerGroupTypeTemplate);
        layer->setSourceID(sourceKey, true);
        layer->setLayerDuration(TimeUnit(int64_t{100}, 25.0));
        return layer;
    }
    std::string k(const std::string& key) const { return mConfig->prefix() + key; }

    kytest::TempDir mDir;
    std::unique_ptr<Config> mConfig;
    std::unique_ptr<RenderContext> mContext;
};

// ---- source replacement in the registry ----

TEST_F(ReplaceTest, ReplacedSourceGivesItsKeyAndItsLayersToTheNewOne) {
    loadSized(32, 32, TemplateNormal);
    mContext->createSolidSource(Color("#FF0000"), 32, 32, "old", "{\"a\":1}");
    mContext->createSolidSource(Color("#00FF00"), 32, 32, "new", "");
    AVSource* old = mContext->source("old");
    AVSource* replacement = mContext->source("new");
    RenderAVLayer* first = rootLayer("old");
    RenderAVLayer* second = rootLayer("old");
    const std::vector<uint8_t> red = drawFrame(32, 32);
    ASSERT_EQ(red[0], 255);
    ASSERT_EQ(red[1], 0);

    mContext->replaceAVSource(old, replacement, nullptr);
    EXPECT_EQ(mContext->source("old"), replacement);
    EXPECT_EQ(replacement->key(), "old");
    EXPECT_EQ(mContext->source("new"), nullptr);
    EXPECT_EQ(first->layerSource(), replacement);
    EXPECT_EQ(second->layerSource(), replacement);
    EXPECT_EQ(first->sourceID(), "old");
    EXPECT_EQ(replacement->passesUseThisSource().size(), 2u);
    const std::vector<uint8_t> green = drawFrame(32, 32);
    EXPECT_EQ(green[0], 0);
    EXPECT_EQ(green[1], 255);

    // An unregistered or null source changes nothing.
    mContext->replaceAVSource(nullptr, replacement, nullptr);
    mContext->replaceAVSource(replacement, replacement, nullptr);
    EXPECT_EQ(mContext->source("old"), replacement);
}

// ---- fitting compositions ----

class FitTest : public ReplaceTest {
protected:
    // A 1920x1080 picture with structure in every part, so that a wrong crop, scale or flip shows.
    std::string frame1080p() {
        const std::string path = mDir.file("frame.png");
        EXPECT_EQ(kytest::runCommand("convert -size 1920x1080 gradient:'#D04010-#1040C0' -fill '#F0E020' -draw "
                                     "'circle 960,540 960,300' -fill '#102010' -draw 'rectangle 500,100 800,300' "
                                     "-fill '#20E0E0' -draw 'rectangle 1200,700 1500,1000' PNG24:" +
                                     path),
                  0);
        return path;
    }
    // The picture's fitting composition for a side x side slot by the mode, shown whole by a
    // layer of the root as source "fitted" (wrapped: by a composition "outer" of its size whose
    // one layer lays it exactly, as a sticker's does); null when none was made.
    RenderComp* fittedComp(const std::string& path, int mode, int side = 1080, bool wrapped = false) {
        loadSized(side, side, TemplateNormal);
        // Bands the fit leaves empty must stay transparent, as ImageMagick's "-background none".
        mContext->setBackgroundColor(Color(0.0f, 0.0f, 0.0f, 0.0f));
        const std::string key = mContext->createAVFileSource(path, "media", 0, "");
        AVSource* media = mContext->source(key);
        EXPECT_TRUE(media != nullptr && media->isValid());
        RenderComp* comp =
            Binder::createCompToCrop(mContext.get(), side, side, media, static_cast<Binder::MediaAdaptType>(mode));
        EXPECT_NE(comp, nullptr);
        if (comp == nullptr) return nullptr;
        mContext->createCompSource(comp, "fitted", "");
        if (!wrapped) {
            rootLayer("fitted");
            return comp;
        }
        RenderComp* outer = mContext->comp(mContext->createPreComp(side, side, 100, 25.0, "outer_comp"));
        EXPECT_NE(outer, nullptr);
        if (outer == nullptr) return nullptr;
        auto* layer = new RenderAVLayer(outer);
        layer->setSourceID("fitted", true);
        layer->setLayerDuration(TimeUnit(int64_t{100}, 25.0));
        const float middle = static_cast<float>(side) * 0.5f;
        layer->setTransformAtTime(Vec3(middle, middle, 0.0f), Vec3(middle, middle, 0.0f), Vec3(0.0f, 0.0f, 0.0f),
                                  Vec3(1.0f, 1.0f, 1.0f), 0);
        outer->addLayer(layer, false, LayerGroupTypeTemplate);
        outer->contentLoaded();
        mContext->createCompSource(outer, "outer", "");
        rootLayer("outer");
        return comp;
    }
    // The picture fitted into a 1080x1080 slot by the mode and drawn as the whole frame.
    std::vector<uint8_t> fitted(const std::string& path, int mode) {
        if (fittedComp(path, mode) == nullptr) return {};
        return drawFrame(1080, 1080);
    }
};

// An effect that counts its draws and keeps its output while its input and its one value stay.
class CountingEffect : public RenderEffect {
public:
    explicit CountingEffect(RenderLayer* layer) : RenderEffect(layer) {}
    std::string matchName() const override { return "Test_Counting"; }
    void drawSelf(GLTexture, const TimeUnit&) override { ++draws; }
    int draws = 0;

protected:
    bool appendReuseKey(std::vector<double>& key) const override {
        key.push_back(1.0);
        return true;
    }
};

TEST_F(FitTest, FillAndFitMatchImageMagick) {
    KY_REQUIRE_TOOLS("convert");
    const std::string path = frame1080p();
    struct Case {
        int mode;
        const char* options;
    } cases[] = {
        {1, "-resize 1080x1080^ -gravity center -extent 1080x1080"},
        {2, "-resize 1080x1080 -background none -gravity center -extent 1080x1080"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        const std::vector<uint8_t> reference = kytest::magickRGBA(path, c.options);
        const std::vector<uint8_t> drawn = fitted(path, c.mode);
        ASSERT_EQ(drawn.size(), reference.size());
        EXPECT_GE(psnr(drawn, reference), 30.0);
        if (std::getenv("KY_DUMP")) {
            kytest::writeMagickPicture("/tmp/fit_drawn_" + std::to_string(c.mode) + ".png", drawn, 1080, 1080);
            kytest::writeMagickPicture("/tmp/fit_ref_" + std::to_string(c.mode) + ".png", reference, 1080, 1080);
        }
        // Upside down the picture would be far off.
        EXPECT_LT(psnr(kytest::reverseRows(drawn, 1080, 1080), reference), 25.0);
    }
}

// A fitted video is scaled to the size the fit draws its whole frame at while its frame is
// converted for upload (when that leaves at most a quarter of its pixels), or, covering the slot,
// cut to the part shown and scaled to the slot; the slot shows what ImageMagick makes of the same
// frame.
TEST_F(FitTest, FittedVideoIsScaledOnUploadAndMatchesImageMagick) {
    KY_REQUIRE_TOOLS("convert", "ffmpeg");
    const std::string clip = mDir.file("frame.mp4");
    ASSERT_EQ(kytest::runCommand("ffmpeg -v error -y -loop 1 -i '" + frame1080p() +
                                 "' -t 0.2 -r 25 -c:v libx264 -crf 12 -pix_fmt yuv420p '" + clip + "'"),
              0);
    // The decoded frame is the reference's input, so that only the fitting is compared.
    const std::string decoded = mDir.file("decoded.png");
    ASSERT_EQ(kytest::runCommand("ffmpeg -v error -y -i '" + clip + "' -frames:v 1 '" + decoded + "'"), 0);
    // A slot of 640: the contained picture's bands are whole pixels (140), as ImageMagick's.
    // Stretched, the uploaded frame is the slot's picture: the composition draws nothing.
    struct Case {
        int mode;
        const char* options;
        int uploadW, uploadH;
        bool frameIsThePicture;
    } cases[] = {
        // Covered: the middle 1080 x 1080 of the frame, scaled to the slot, is the picture.
        {1, "-resize 640x640^ -gravity center -extent 640x640", 640, 640, true},
        {2, "-resize 640x640 -background none -gravity center -extent 640x640", 640, 360, false},
        {3, "-resize 640x640! -background none -gravity center -extent 640x640", 640, 640, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        ASSERT_NE(fittedComp(clip, c.mode, 640), nullptr);
        // The first frame finds the upload's size; the next ones may take the frame as it is.
        drawFrame(640, 640);
        ASSERT_TRUE(mContext->setCurrentCompTime(TimeUnit(int64_t{3}, 25.0)));
        const std::vector<uint8_t> drawn = drawFrame(640, 640);
        AVSource* media = mContext->source("media");
        ASSERT_NE(media, nullptr);
        EXPECT_EQ(media->uploadedFrameSize(), Vec2i(c.uploadW, c.uploadH));
        EXPECT_EQ(media->width(false), 1920);
        AVSource* shown = mContext->source("fitted");
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->glTexture().id == media->glTexture().id, c.frameIsThePicture);
        const std::vector<uint8_t> reference = kytest::magickRGBA(decoded, c.options);
        ASSERT_EQ(drawn.size(), reference.size());
        EXPECT_GE(psnr(drawn, reference), 30.0);
        EXPECT_LT(psnr(kytest::reverseRows(drawn, 640, 640), reference), 25.0);
    }
}

TEST_F(FitTest, FittedStillIsDrawnOnceAcrossFramesWithTheSamePicture) {
    KY_REQUIRE_TOOLS("convert");
    const std::string path = frame1080p();
    const std::vector<uint8_t> reference =
        kytest::magickRGBA(path, "-resize 1080x1080^ -gravity center -extent 1080x1080");
    RenderComp* comp = fittedComp(path, Binder::MediaAdaptFill);
    ASSERT_NE(comp, nullptr);
    AVSource* shown = mContext->source("fitted");
    ASSERT_NE(shown, nullptr);
    const std::vector<uint8_t> first = drawFrame(1080, 1080);
    ASSERT_EQ(first.size(), reference.size());
    EXPECT_GE(psnr(first, reference), 30.0);
    const uint64_t version = comp->pictureVersion();
    ASSERT_NE(version, 0u);
    EXPECT_EQ(shown->pictureVersion(), version);
    // Frames later the fitting composition has not drawn again (a draw takes a new version) and
    // the frame is the same to the byte.
    for (int64_t frame = 1; frame < 5; ++frame) {
        ASSERT_TRUE(mContext->setCurrentCompTime(TimeUnit(frame * 7, 25.0)));
        EXPECT_EQ(drawFrame(1080, 1080), first) << "frame " << frame * 7;
        EXPECT_EQ(comp->pictureVersion(), version);
    }

    // What reads only the fitted picture with fixed values (an effect listing its values) draws
    // once too.
    RenderLayer* reader = mContext->layers().back();
    auto* effect = new CountingEffect(reader);
    reader->addEffect(effect);
    for (int64_t frame = 10; frame < 14; ++frame) {
        ASSERT_TRUE(mContext->setCurrentCompTime(TimeUnit(frame, 25.0)));
        drawFrame(1080, 1080);
    }
    EXPECT_EQ(effect->draws, 1);
    EXPECT_EQ(comp->pictureVersion(), version);

    // A changed value inside draws both again, once.
    RenderLayer* inner = comp->layers().front();
    inner->setScaleAtTime(inner->getScale(0) * 0.5f, 0);
    for (int64_t frame = 14; frame < 17; ++frame) {
        ASSERT_TRUE(mContext->setCurrentCompTime(TimeUnit(frame, 25.0)));
        drawFrame(1080, 1080);
    }
    const uint64_t smaller = comp->pictureVersion();
    EXPECT_NE(smaller, version);
    EXPECT_NE(smaller, 0u);
    EXPECT_EQ(effect->draws, 2);
    // So does a change announced from outside, and a composition freed with its source.
    shown->compositionChanged();
    drawFrame(1080, 1080);
    EXPECT_NE(comp->pictureVersion(), smaller);
    EXPECT_EQ(effect->draws, 3);
    shown->forceUnload(true);
    EXPECT_EQ(comp->pictureVersion(), 0u);
    EXPECT_EQ(shown->pictureVersion(), 0u);
    drawFrame(1080, 1080);
    EXPECT_NE(comp->pictureVersion(), 0u);
    EXPECT_EQ(effect->draws, 4);
}

TEST_F(FitTest, StretchAndTransformFollowTheirArithmetic) {
    KY_REQUIRE_TOOLS("convert");
    loadSized(1080, 1080, TemplateNormal);
    ASSERT_TRUE(kytest::writeMagickPicture(mDir.file("wide.png"), kytest::rgbaPattern(192, 108), 192, 108));
    AVSource* media = mContext->source(mContext->createAVFileSource(mDir.file("wide.png"), "m", 0, ""));
    ASSERT_TRUE(media != nullptr && media->isValid());
    auto onlyLayer = [](RenderComp* comp) {
        EXPECT_NE(comp, nullptr);
        const std::vector<RenderLayer*> layers = comp != nullptr ? comp->layers() : std::vector<RenderLayer*>{};
        EXPECT_EQ(layers.size(), 1u);
        return layers.empty() ? nullptr : layers.front();
    };
    struct Case {
        int mode;
        Vec3 scale, anchor, position;
    } cases[] = {
        {1, {10.0f, 10.0f, 1.0f}, {96.0f, 54.0f, 0.0f}, {540.0f, 540.0f, 0.0f}},  // max(1080/192, 1080/108)
        {2, {5.625f, 5.625f, 1.0f}, {96.0f, 54.0f, 0.0f}, {540.0f, 540.0f, 0.0f}},
        {3, {5.625f, 10.0f, 1.0f}, {96.0f, 54.0f, 0.0f}, {540.0f, 540.0f, 0.0f}},
        {7, {10.0f, 10.0f, 1.0f}, {96.0f, 54.0f, 0.0f}, {540.0f, 540.0f, 0.0f}},  // any other value fills
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        RenderLayer* layer = onlyLayer(
            Binder::createCompToCrop(mContext.get(), 1080, 1080, media, static_cast<Binder::MediaAdaptType>(c.mode)));
        ASSERT_NE(layer, nullptr);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(at(layer->getScale(0), i), at(c.scale, i), 1e-4);
            EXPECT_NEAR(at(layer->getAnchor(0), i), at(c.anchor, i), 1e-4);
            EXPECT_NEAR(at(layer->getPosition(0), i), at(c.position, i), 1e-4);
        }
    }
    EXPECT_EQ(Binder::createCompToCrop(mContext.get(), 1080, 1080, media, Binder::MediaAdaptNone), nullptr);

    // Mode 4: the transform (2, 0, 10, 0, 2, 20) is anchor 0, position (10, 20), no turn, scale 2;
    // a turn of 30 degrees comes back as the layer's z rotation.
    const float c30 = std::cos(30.0f / 57.29578f);
    const float s30 = std::sin(30.0f / 57.29578f);
    struct Placed {
        Affine transform;
        Vec3 position, rotation, scale;
    } placed[] = {
        {Affine(2, 0, 0, 2, 10, 20), {10, 20, 0}, {0, 0, 0}, {2, 2, 1}},
        {Affine(), {0, 0, 0}, {0, 0, 0}, {1, 1, 1}},
        {Affine(c30, s30, -s30, c30, 5, 6), {5, 6, 0}, {0, 0, 30}, {1, 1, 1}},
    };
    for (const Placed& p : placed) {
        Binder::MediaAttr attr;
        attr.adaptType = Binder::MediaAdaptTransform;
        attr.transform = p.transform;
        RenderLayer* layer = onlyLayer(Binder::createCompToCrop(mContext.get(), 1080, 1080, media, attr, false));
        ASSERT_NE(layer, nullptr);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(at(layer->getAnchor(0), i), 0.0f, 1e-4);
            EXPECT_NEAR(at(layer->getPosition(0), i), at(p.position, i), 1e-3);
            EXPECT_NEAR(at(layer->getRotation(0), i), at(p.rotation, i), 1e-2);
            EXPECT_NEAR(at(layer->getScale(0), i), at(p.scale, i), 1e-4);
        }
    }
}

TEST_F(FitTest, FittingCompositionOnlyWhenTheModeAsksForOne) {
    KY_REQUIRE_TOOLS("convert", "ffmpeg");
    loadSized(1080, 1080, TemplateNormal);
    ASSERT_TRUE(kytest::writeMagickPicture(mDir.file("square.png"), kytest::rgbaPattern(108, 108), 108, 108));
    ASSERT_EQ(kytest::runCommand("ffmpeg -v error -y -f lavfi -i testsrc2=size=160x90:rate=25:duration=1 "
                                 "-pix_fmt yuv420p " +
                                 mDir.file("clip.mp4")),
              0);
    mContext->createSolidSource(Color("#000000"), 108, 108, "slot", "");
    AVSource* slot = mContext->source("slot");
    RenderAVLayer* layer = rootLayer("slot");
    struct Case {
        const char* file;
        int mode;
        bool fits;
        int64_t frames;
        double fps;
    } cases[] = {
        {"square.png", 1, false, 0, 0},  // same size: the picture itself
        {"square.png", 0, false, 0, 0},
        {"square.png", 4, true, 1, 1.0},  // mode 4 always fits; a still picture is 1 frame at 1 fps
        {"clip.mp4", 2, true, 100000000, 6000.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " mode " + std::to_string(c.mode));
        Binder binder(mContext.get(), nullptr);
        AVSource* media =
            mContext->source(mContext->createAVFileSource(mDir.file(c.file), c.file + std::to_string(c.mode), 0, ""));
        ASSERT_TRUE(media != nullptr && media->isValid());
        Binder::MediaAttr attr;
        attr.adaptType = c.mode;
        attr.assetInfo.volume = 0.5f;
        attr.assetInfo.loop = 1;
        AVSource* shown = binder.replaceMediaFile(media, slot, attr, layer);
        EXPECT_FLOAT_EQ(media->sourceExtraAttribute().volume, 0.5f);
        EXPECT_EQ(media->sourceExtraAttribute().loop, 1);
        if (!c.fits) {
            EXPECT_EQ(shown, media);
            EXPECT_TRUE(binder.getNewComps().empty());
            continue;
        }
        ASSERT_NE(shown, media);
        ASSERT_EQ(binder.getNewComps().size(), 1u);
        RenderComp* comp = mContext->comp(binder.getNewComps().front());
        ASSERT_NE(comp, nullptr);
        EXPECT_EQ(shown->sourceComp(), comp);
        EXPECT_EQ(comp->width(false), 108);
        EXPECT_EQ(static_cast<int64_t>(comp->durationFrame()), c.frames);
        EXPECT_DOUBLE_EQ(comp->frameRate(), c.fps);
    }
    // A missing file is handed back untouched.
    Binder binder(mContext.get(), nullptr);
    AVSource* missing = mContext->source(mContext->createAVFileSource(mDir.file("none.png"), "none", 0, ""));
    ASSERT_FALSE(missing->isValid());
    Binder::MediaAttr fill;
    fill.adaptType = 1;
    EXPECT_EQ(binder.replaceMediaFile(missing, slot, fill, layer), missing);
    EXPECT_TRUE(binder.getNewComps().empty());
}

TEST_F(FitTest, VideoInAFittingCompositionPlays) {
    KY_REQUIRE_TOOLS("ffmpeg");
    loadSized(160, 160, TemplateNormal);
    ASSERT_EQ(kytest::runCommand("ffmpeg -v error -y -f lavfi -i testsrc2=size=160x90:rate=25:duration=2 "
                                 "-pix_fmt yuv420p " +
                                 mDir.file("clip.mp4")),
              0);
    mContext->createSolidSource(Color("#000000"), 160, 160, "slot", "");
    rootLayer("slot");
    AVSource* video = mContext->source(mContext->createAVFileSource(mDir.file("clip.mp4"), "video", 0, ""));
    ASSERT_TRUE(video != nullptr && video->isValid());
    Binder binder(mContext.get(), nullptr);
    Binder::MediaAttr attr;
    attr.adaptType = Binder::MediaAdaptFit;
    AVSource* shown = binder.replaceMediaFile(video, mContext->source("slot"), attr, nullptr);
    ASSERT_NE(shown, video);
    mContext->replaceAVSource(mContext->source("slot"), shown, video);
    const std::vector<uint8_t> first = drawFrame(160, 160);
    ASSERT_TRUE(mContext->setCurrentCompTime(TimeUnit(int64_t{20}, 25.0)));
    const std::vector<uint8_t> later = drawFrame(160, 160);
    // The picture band moves on with the video; the bands above and below stay as they were.
    EXPECT_LT(psnr(first, later), 30.0);
    EXPECT_EQ(std::vector<uint8_t>(first.begin(), first.begin() + 160 * 4 * 30),
              std::vector<uint8_t>(later.begin(), later.begin() + 160 * 4 * 30));
}

// Whether the fit draws the frame, the uploaded frame is the slot's picture or the layer showing
// the fit lays the frame where the fit has it, the slot shows the video's frame of the time,
// every frame; so does a composition that lays the fitting one exactly (handing the frame on when
// that one hands it out). A reader other than that layer has the fit drawn: the same picture.
TEST_F(FitTest, FittedVideoShowsTheFrameOfItsTimeInEveryMode) {
    KY_REQUIRE_TOOLS("convert", "ffmpeg");
    const std::string clip = mDir.file("moving.mp4");
    ASSERT_EQ(
        kytest::runCommand("ffmpeg -v error -y -f lavfi -i testsrc2=size=640x360:rate=25:duration=1,gblur=sigma=4 "
                           "-c:v libx264 -crf 12 -pix_fmt yuv420p '" +
                           clip + "'"),
        0);
    // ffmpeg's frame as ImageMagick fits it, each frame decoded and each fit made once.
    std::map<std::pair<int64_t, std::string>, std::vector<uint8_t>> fitted;
    const auto decoded = [&](int64_t frame) {
        const std::string png = mDir.file("decoded" + std::to_string(frame) + ".png");
        if (std::filesystem::exists(png)) return png;
        char at[32];
        std::snprintf(at, sizeof(at), "%.6f", static_cast<double>(frame) / 25.0);
        EXPECT_EQ(kytest::runCommand(std::string("ffmpeg -v error -y -ss ") + at + " -i '" + clip + "' -frames:v 1 '" +
                                     png + "'"),
                  0);
        return png;
    };
    struct Case {
        int mode;
        const char* options;
        bool frameIsThePicture;
        bool placed;
    } cases[] = {
        {1, "-resize 160x160^ -gravity center -extent 160x160", true, false},                   // cut
        {2, "-resize 160x160 -background none -gravity center -extent 160x160", false, true},   // placed
        {3, "-resize 160x160! -background none -gravity center -extent 160x160", true, false},  // scaled
    };
    for (const auto& [c, wrapped] : {std::pair{cases[0], false}, std::pair{cases[1], false}, std::pair{cases[2], false},
                                     std::pair{cases[0], true}, std::pair{cases[1], true}}) {
        SCOPED_TRACE(std::string(c.options) + (wrapped ? ", wrapped" : ""));
        ASSERT_NE(fittedComp(clip, c.mode, 160, wrapped), nullptr);
        drawFrame(160, 160);
        std::vector<uint8_t> earlier;
        for (const int64_t frame : {5, 20}) {
            SCOPED_TRACE(frame);
            ASSERT_TRUE(mContext->setCurrentCompTime(TimeUnit(frame, 25.0)));
            const std::vector<uint8_t> drawn = drawFrame(160, 160);
            auto made = fitted.find({frame, c.options});
            if (made == fitted.end()) {
                made = fitted
                           .emplace(std::pair{frame, std::string(c.options)},
                                    kytest::magickRGBA(decoded(frame), c.options))
                           .first;
            }
            const std::vector<uint8_t>& reference = made->second;
            ASSERT_EQ(drawn.size(), reference.size());
            EXPECT_GE(psnr(drawn, reference), 30.0);
            if (!earlier.empty()) {
                EXPECT_LT(psnr(drawn, earlier), 25.0);  // not the frame before
            }
            earlier = drawn;
            AVSource* shown = mContext->source("fitted");
            AVSource* outer = mContext->source("outer");
            AVSource* media = mContext->source("media");
            ASSERT_TRUE(shown != nullptr && media != nullptr && (outer != nullptr || !wrapped));
            GLTexture frameLaid;
            Mat4 placement;
            Vec2i quad;
            EXPECT_EQ(shown->placedFrame(&frameLaid, &placement, &quad), c.placed);
            const uint32_t picture = shown->glTexture().id;
            if (c.placed) {
                // The composition drawn is the picture the frame placed made, pixel for pixel.
                EXPECT_GE(psnr(kytest::readTextureRGBA(picture, 160, 160), drawn), 50.0);
                EXPECT_FALSE(shown->placedFrame(&frameLaid, &placement, &quad));
            }
            const uint32_t outerPicture = wrapped ? outer->glTexture().id : picture;
            // Asked last: a reader other than the fit takes the whole frame again.
            const uint32_t frameTexture = media->glTexture().id;
            EXPECT_EQ(picture == frameTexture, c.frameIsThePicture);
            EXPECT_EQ(outerPicture == frameTexture, c.frameIsThePicture);
        }
    }
}

TEST_F(ReplaceTest, PlacedLayerSitsAtThePositionWhateverItsParentDoes) {
    loadSized(640, 640, TemplateNormal);
    mContext->createSolidSource(Color("#FF0000"), 50, 50, "s", "");
    RenderAVLayer* parent = rootLayer("s");
    RenderAVLayer* child = rootLayer("s");
    parent->setTransformAtTime(Vec3(25, 25, 0), Vec3(300, 200, 0), Vec3(0, 0, 30), Vec3(1.5f, 1.5f, 1), 0);
    // Link the child to the parent through the parent's id.
    child->setLinkedLayerID(parent->layerID());
    ASSERT_EQ(child->linkedLayer(), parent);
    child->setTransformAtTime(Vec3(3, 4, 0), Vec3(10, 10, 0), Vec3(0, 0, 12), Vec3(2, 2, 1), 0);
    Binder::placeLayer(child, Vec2(200.0f, 300.0f), Vec2(0.0f, 0.0f));
    const Mat4 world = child->getWorldAETransformNoCollapse(0, false);
    const Vec3 origin = world * Vec3(0, 0, 0);
    const Vec3 unitX = world * Vec3(1, 0, 0);
    const Vec3 unitY = world * Vec3(0, 1, 0);
    EXPECT_NEAR(origin.x, 200.0f, 1e-2);
    EXPECT_NEAR(origin.y, 300.0f, 1e-2);
    EXPECT_NEAR(unitX.x - origin.x, 1.0f, 1e-3);  // upright and unscaled
    EXPECT_NEAR(unitX.y - origin.y, 0.0f, 1e-3);
    EXPECT_NEAR(unitY.x - origin.x, 0.0f, 1e-3);
    EXPECT_NEAR(unitY.y - origin.y, 1.0f, 1e-3);
}

// ---- text pictures ----

TEST_F(ReplaceTest, TextPicturesAreSavedInTheKindTheirSuffixNames) {
    KY_REQUIRE_TOOLS("identify");
    struct Case {
        const char* name;
        const char* kind;
        const char* channels;
    } cases[] = {{"x.png", "PNG", "srgba"}, {"x.Png", "PNG", "srgba"}, {"x.jpg", "JPEG", "srgb"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rapidjson::Document doc = parsed(R"({"size": [200, 60], "ui": {"type": 2, "area": [0, 0, 0, 0]}})");
        Binder::TextAttr attr;
        attr.text = "Hello";
        attr.hasText = true;
        attr.fillColor = Color("#FF3366");
        const std::string path = mDir.file(c.name);
        const std::string drawn =
            Binder::drawTextImage(doc, attr, [&](const rapidjson::Value&) { return std::make_pair(path, false); });
        ASSERT_EQ(drawn, path);
        std::string out;
        ASSERT_EQ(kytest::runCommand("identify -format '%m %[channels] %w %h' '" + path + "'", &out), 0);
        EXPECT_EQ(out, std::string(c.kind) + " " + c.channels + " 200 60");
    }
}

TEST_F(ReplaceTest, TextPictureCanvasAndTheDescriptionHandedToTheCallback) {
    std::string seen;
    auto host = [&](const rapidjson::Value& doc) {
        seen = JsonUtil::write(doc);
        return std::make_pair(std::string("/host/drawn.png"), true);
    };
    Binder::TextAttr attr;
    attr.text = "Hi";
    attr.hasText = true;
    attr.fontSize = 40;
    attr.strokeColor = Color("#00FF00");
    {
        rapidjson::Document doc = parsed(R"({"size": [720, 1280], "ui": {"type": 2, "area": [0, 0, 0, 0]}})");
        EXPECT_EQ(Binder::drawTextImage(doc, attr, host), "/host/drawn.png");
        EXPECT_EQ(seen, R"({"size":[720,1280],"ui":{"type":2,"area":[0,0,720,1280],"canvas":[720,1280],)"
                        R"("size":40,"default":"Hi","stroke":"#00FF00"}})");
    }
    struct Case {
        const char* json;
    } empty[] = {
        {R"({"size": [720, 1280]})"},                                   // no "ui"
        {R"({"ui": 3})"},                                               // "ui" is no object
        {R"({"size": [720, 1280], "ui": {"editSize": [5000, 200]}})"},  // above 4096
        {R"({"ui": {"editSize": ["a", 200]}})"},                        // malformed
        {R"({"ui": {"area": [0, 0, -5, 20]}})"},                        // negative
        {R"({"ui": {"area": [0, 0, 100]}})"},                           // too short, no size
    };
    for (const Case& c : empty) {
        SCOPED_TRACE(c.json);
        seen.clear();
        rapidjson::Document doc = parsed(c.json);
        EXPECT_EQ(Binder::drawTextImage(doc, attr, host), "");
        EXPECT_TRUE(seen.empty());
    }
}

TEST_F(ReplaceTest, EngineDrawsIntoItsPrivateFolderAndAFailedSaveGivesNoPath) {
    rapidjson::Document doc = parsed(R"({"ui": {"type": 2, "area": [0, 0, 120, 40], "default": "Hi"}})");
    const std::string own = Binder::drawTextImage(doc, Binder::TextAttr(), nullptr);
    ASSERT_FALSE(own.empty());
    EXPECT_EQ(std::filesystem::path(own).parent_path().string(), TempFolder::path());
    EXPECT_EQ(std::filesystem::path(own).extension(), ".png");
    EXPECT_GT(std::filesystem::file_size(own), 0u);
    struct stat folder;
    ASSERT_EQ(stat(TempFolder::path().c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    std::filesystem::remove(own);

    const std::string nowhere = mDir.file("no/such/folder/x.jpg");
    std::string result = "unset";
    const std::string log = kytest::captureLog([&] {
        rapidjson::Document again = parsed(R"({"ui": {"type": 2, "area": [0, 0, 120, 40], "default": "Hi"}})");
        result = Binder::drawTextImage(again, Binder::TextAttr(),
                                       [&](const rapidjson::Value&) { return std::make_pair(nowhere, false); });
    });
    EXPECT_EQ(result, "");
    EXPECT_NE(log.find("save image to '" + nowhere + "' failed!"), std::string::npos) << log;
}

// ---- normal documents ----

// Assets A (replaceable picture), B (not replaceable), C (replaceable text); one layer each.
const char* kSlots = R"({"version": "2.4.0", "type": 1, "fps": 25, "main": "main",
  "assets": [
    {"key": "A", "type": 1, "name": "a.png", "size": [64, 48], "ui": {"type": 1}, "ui_key": "photo"},
    {"key": "B", "type": 4, "name": "#00FF00", "size": [64, 48]},
    {"key": "C", "type": 6, "text_anim": "title.json", "size": [100, 20], "ui": {"type": 2}, "ui_key": "title"}
  ],
  "comps": [{"name": "main", "size": [64, 48], "fps": 25, "duration": 50, "layers": [
    {"type": 1, "source": "B", "range": [0, 0, 50]},
    {"type": 1, "source": "A", "ui_key": "photo", "range": [0, 0, 50]},
    {"type": 1, "source": "C", "ui_key": "title", "range": [0, 0, 50]}]}]})";

class NormalDocumentTest : public ReplaceTest {
protected:
    void SetUp() override {
        ReplaceTest::SetUp();
        if (!kytest::haveTool("convert")) return;
        loadFolderWithPicture();
    }
    void loadFolderWithPicture() {
        ASSERT_EQ(kytest::runCommand("mkdir -p " + mDir.path() + "/assets " + mDir.path() + "/datas"), 0);
        ASSERT_TRUE(kytest::writeMagickPicture(mDir.file("assets/a.png"), kytest::rgbaPattern(64, 48), 64, 48));
        ASSERT_TRUE(kytest::writeText(mDir.file("datas/title.json"),
                                      R"({"text_property": {"type": 3, "default": "Title", "size": 12}})"));
        ASSERT_TRUE(kytest::writeMagickPicture(mDir.file("user.png"), kytest::rgbaPattern(64, 48), 64, 48));
        loadFolder(kSlots);
    }
    // Runs a document over the context as the render manager's hook does; returns the log.
    std::string run(const std::string& document, Binder* binder = nullptr) {
        std::vector<std::string> keys;
        for (const auto& entry : mContext->allSources()) keys.push_back(entry.first);
        return kytest::captureLog([&] {
            if (binder != nullptr) {
                binder->replace(document);
            } else {
                Binder::replace(mContext.get(), keys, document, mConfig.get(), nullptr);
            }
        });
    }
    std::string user() const { return mDir.file("user.png"); }
};

TEST_F(NormalDocumentTest, EntriesFillTheReplaceableAssetOfTheirIndexWhenItsKindFits) {
    KY_REQUIRE_TOOLS("convert");
    AVSource* a = mContext->source(k("A"));
    AVSource* c = mContext->source(k("C"));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(c, nullptr);
    const std::string media = R"({"main_file": ")" + user() + R"("})";
    const std::string text = R"({"power_text": {"text": "Hello"}})";

    // Swapped: entry 0 (live text) meets A, entry 1 (media) meets C: neither fits, nothing changes.
    run("[" + text + "," + media + "]");
    EXPECT_EQ(mContext->source(k("A")), a);
    EXPECT_EQ(c->getUserTextData(), nullptr);

    run("[" + media + "," + text + "]");
    AVSource* filled = mContext->source(k("A"));
    ASSERT_NE(filled, nullptr);
    EXPECT_NE(filled, a);
    EXPECT_EQ(filled->mainFile(), user());
    EXPECT_EQ(filled->getConfigJson(), mConfig->getAssets()[0]->json);  // the slot's settings moved over
    ASSERT_NE(c->getUserTextData(), nullptr);
    EXPECT_EQ(c->getUserTextData()->getContent(), "Hello");
    // The slot's layer shows the new source.
    std::vector<RenderLayer*> found;
    // The template's own layers, without the overlays' (the camera output layer is one).
    const std::vector<int> range = mContext->groupRange(LayerGroupTypeTemplate);
    ASSERT_EQ(range[1] - range[0], 3);
    EXPECT_EQ(static_cast<RenderAVLayer*>(mContext->layers()[range[0] + 1])->layerSource(), filled);
}

TEST_F(NormalDocumentTest, DocumentsOfTheWrongShapeChangeNothing) {
    KY_REQUIRE_TOOLS("convert");
    const std::map<std::string, AVSource*> before = mContext->allSources();
    struct Case {
        std::string document;
        const char* log;
    } cases[] = {
        {R"({"main_file": ")" + user() + R"("})", "replace json parse error!"},
        {"[{\"main_file\": ", "replace json parse error!"},
        {"[7, \"x\", [1]]", "is not an object"},
        {R"([{"type": 1}])", ""},                                // no main file
        {R"([{"main_file": 5, "type": "1", "attr": []}])", ""},  // wrong kinds
        // "power_text" that is no object leaves the entry a media entry (for A); 3 is skipped.
        {R"([{"power_text": "no", "attr": 3}, {"power_text": 3}])", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        const std::string log = run(c.document);
        EXPECT_EQ(mContext->allSources(), before);
        EXPECT_EQ(mContext->allComps().size(), 0u);
        if (*c.log != '\0') {
            EXPECT_NE(log.find(c.log), std::string::npos) << log;
        }
    }
    // An empty text does nothing at all.
    EXPECT_EQ(run(""), "");
}

TEST_F(NormalDocumentTest, MediaEntriesTheirAttributesAndTheKeysTheyLeave) {
    KY_REQUIRE_TOOLS("convert");
    {
        SCOPED_TRACE("type 2 with a main file is media; attr replaces the top-level volume");
        Binder binder(mContext.get(), {}, mConfig.get(), nullptr);
        run(R"([{"type": 2, "main_file": ")" + user() + R"(", "volume": 0.3, "attr": {"adapt_type": 1}}])", &binder);
        AVSource* filled = mContext->source(k("A"));
        EXPECT_EQ(filled->mainFile(), user());
        EXPECT_FLOAT_EQ(filled->sourceExtraAttribute().volume, 1.0f);
        // Same size and fit mode 1: the file source sits under the slot's key, nothing else is new.
        EXPECT_TRUE(binder.getNewSources().empty());
        EXPECT_TRUE(binder.getNewComps().empty());
    }
    {
        SCOPED_TRACE("a slot size that differs makes a fitting composition");
        Binder binder(mContext.get(), {}, mConfig.get(), nullptr);
        run(R"([{"main_file": ")" + user() + R"(", "volume": 0.3, "loop": 1,
                 "attr": {"adapt_type": 2, "size": [32, 32], "volume": 0.7}}])",
            &binder);
        AVSource* shown = mContext->source(k("A"));
        ASSERT_NE(shown, nullptr);
        ASSERT_NE(shown->sourceComp(), nullptr);
        ASSERT_EQ(binder.getNewComps().size(), 1u);
        EXPECT_EQ(shown->sourceComp()->name(), binder.getNewComps().front());
        ASSERT_EQ(binder.getNewSources().size(), 1u);
        AVSource* media = mContext->source(binder.getNewSources().front());
        ASSERT_NE(media, nullptr);
        EXPECT_EQ(media->mainFile(), user());
        EXPECT_FLOAT_EQ(media->sourceExtraAttribute().volume, 0.7f);
        EXPECT_EQ(media->sourceExtraAttribute().loop, 0);  // attr alone counts
    }
    {
        SCOPED_TRACE("a missing file still takes the slot, as an invalid source");
        run(R"([{"main_file": ")" + mDir.file("gone.png") + R"("}])");
        EXPECT_FALSE(mContext->source(k("A"))->isValid());
    }
}

// One document, read by the configuration, the analyser and the binder: a member that an object
// repeats gives the same answer in all three (the last of the right kind).
TEST_F(NormalDocumentTest, RepeatedMembersGiveOneAnswerInConfigAnalyserAndBinder) {
    KY_REQUIRE_TOOLS("convert");
    struct Case {
        const char* members;  // of the one entry, after its "main_file"
        float volume;
        int loop;
    } cases[] = {
        {R"("attr": {"volume": 0.2, "volume": 0.8, "loop": 1, "loop": 3})", 0.8f, 3},
        {R"("volume": 0.2, "volume": 0.8, "loop": 1, "loop": 3)", 0.8f, 3},
        // The last "attr" object is taken whole.
        {R"("attr": {"volume": 0.2, "loop": 1}, "attr": {"volume": 0.8})", 0.8f, 0},
        // A later member of another kind is passed over.
        {R"("attr": {"volume": 0.8, "volume": "loud", "loop": 3, "loop": 2.5})", 0.8f, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.members);
        const std::string document = R"([{"main_file": ")" + user() + R"(", )" + c.members + "}]";

        std::string log = kytest::captureLog([&] { ASSERT_TRUE(mConfig->setReplaceableConfig(document, false)); });
        EXPECT_NE(log.find("replace document: member \""), std::string::npos) << log;
        const WyReplaceableAssetInfo& kept = mConfig->mReplaceableAssetInfos.back();

        ConfigUtils analyser(kSlots, 0);
        std::vector<WyReplaceableAssetInfo> files;
        ASSERT_TRUE(analyser.parseReplaceJson(document, files));
        ASSERT_EQ(files.size(), 1u);

        // The render manager's hook binds the configuration's stored document.
        log = kytest::captureLog([&] { mContext->handleConfigReplaceJson(nullptr); });
        AVSource* bound = mContext->source(k("A"));
        ASSERT_NE(bound, nullptr) << log;
        ASSERT_EQ(bound->mainFile(), user());

        EXPECT_FLOAT_EQ(kept.volume, c.volume);
        EXPECT_FLOAT_EQ(files[0].volume, c.volume);
        EXPECT_FLOAT_EQ(bound->sourceExtraAttribute().volume, c.volume);
        EXPECT_EQ(kept.loop, c.loop);
        EXPECT_EQ(files[0].loop, c.loop);
        EXPECT_EQ(bound->sourceExtraAttribute().loop, c.loop);
    }
}

TEST_F(NormalDocumentTest, TextEntriesDrawPicturesForTextSlots) {
    KY_REQUIRE_TOOLS("convert", "identify");
    AVSource* c = mContext->source(k("C"));
    const std::string log = run(R"([{}, {"type": 2, "attr": {"text": "Drawn"}}])");
    AVSource* picture = mContext->source(k("C"));
    ASSERT_NE(picture, c) << log;
    EXPECT_EQ(picture->sourceType(), AVSource::SourceTypeFile);
    EXPECT_TRUE(picture->isValid());
    EXPECT_EQ(std::filesystem::path(picture->mainFile()).parent_path().string(), TempFolder::path());
    EXPECT_EQ(picture->getConfigJson(), mConfig->getAssets()[2]->json);
    std::string out;
    ASSERT_EQ(kytest::runCommand("identify -format '%m %w %h' '" + picture->mainFile() + "'", &out), 0);
    EXPECT_EQ(out, "PNG 100 20");  // the asset's size is the canvas

    // A text entry for the picture slot: its "ui" has no type 2.
    EXPECT_NE(run(R"([{"type": 2, "attr": {"text": "x"}}])").find("asset type not match"), std::string::npos);
    // A picture that cannot be saved keeps the slot's source.
    AVSource* kept = mContext->source(k("C"));
    Binder failing(mContext.get(), {}, mConfig.get(),
                   [&](const rapidjson::Value&) { return std::make_pair(mDir.file("missing/dir/t.png"), false); });
    const std::string failed = run(R"([{}, {"type": 2, "attr": {"text": "x"}}])", &failing);
    EXPECT_NE(failed.find("draw text failed!"), std::string::npos) << failed;
    EXPECT_EQ(mContext->source(k("C")), kept);
}

TEST_F(NormalDocumentTest, PreciseEntriesRunAfterAllEntriesByUIKey) {
    KY_REQUIRE_TOOLS("convert");
    AVSource* a = mContext->source(k("A"));
    {
        SCOPED_TRACE("missing file and unknown key change nothing");
        const std::string missing = run(R"([{"replaces": [{"type": 1, "d_key": "photo", "file": "/no/such.png"}]}])");
        EXPECT_NE(missing.find("file:/no/such.png is not exist!"), std::string::npos) << missing;
        const std::string unknown =
            run(R"([{"replaces": [{"type": 1, "d_key": "nobody", "file": ")" + user() + R"("}]}])");
        EXPECT_NE(unknown.find("Can't find source with key 'nobody'!"), std::string::npos) << unknown;
        EXPECT_EQ(mContext->source(k("A")), a);
    }
    {
        SCOPED_TRACE("key mode 1: the source whose asset has the UI key");
        run(R"([{"replaces": [{"type": 1, "d_key": "photo", "file": ")" + user() + R"("}]},
                {"type": 7, "replaces": [{"type": 3, "d_key": "title", "attr": {"text": "Late"}}]}])");
        EXPECT_EQ(mContext->source(k("A"))->mainFile(), user());
        ASSERT_NE(mContext->source(k("C"))->getUserTextData(), nullptr);
        EXPECT_EQ(mContext->source(k("C"))->getUserTextData()->getContent(), "Late");
    }
    {
        SCOPED_TRACE("other key modes: the layers with the UI key");
        Binder binder(mContext.get(), {}, mConfig.get(), nullptr);
        const std::string log =
            run(R"([{"replaces": [{"type": 3, "key_mode": 2, "d_key": "title", "attr": {"text": "Layer"}},
                                  {"type": 3, "key_mode": 2, "d_key": "none"}]}])",
                &binder);
        EXPECT_EQ(mContext->source(k("C"))->getUserTextData()->getContent(), "Layer");
        EXPECT_NE(log.find("Can't find replaceable layer with key 'none'!"), std::string::npos) << log;
    }
}

// ---- dynamic documents ----

// A binder whose dynamic build placed the given layers and compositions for user file 0.
class PlacedBinder : public Binder {
public:
    PlacedBinder(RenderContext* context, ConstructSegment placed)
        : Binder(context, nullptr), mPlaced(std::move(placed)) {}

protected:
    bool constructSegment(size_t index, ConstructSegment& out) override {
        if (index != 0) return false;
        out = mPlaced;
        return true;
    }

private:
    ConstructSegment mPlaced;
};

TEST_F(ReplaceTest, DynamicElementsFindTheirLayersByUIKeyArithmetic) {
    loadSized(64, 64, TemplateDynamic);
    ASSERT_TRUE(mConfig->setReplaceableConfig(R"([{"main_file": "/u/a.png"}])", false));
    mContext->createSolidSource(Color("#FF0000"), 8, 8, "file", "");
    mContext->createTextSource(mDir.file("none.json"), false, "text", "");
    ASSERT_EQ(mContext->createPreComp(64, 64, 10, 25, "segment"), "segment");
    RenderComp* segment = mContext->comp("segment");
    auto layerIn = [&](RenderComp* comp, const std::string& key, const std::string& source) {
        auto* layer = new RenderAVLayer(comp);
        comp->addLayer(layer, false, LayerGroupTypeTemplate);
        layer->setUIKey(key);
        layer->setSourceID(source, true);
        return layer;
    };
    RenderAVLayer* placed = layerIn(segment, "dimg2", "file");
    RenderAVLayer* first = layerIn(segment, "dtext2.1", "text");
    RenderAVLayer* second = layerIn(segment, "dtext2.2", "text");
    RenderAVLayer* third = layerIn(segment, "dtext2.3", "file");
    RenderAVLayer* prefixed = layerIn(segment, "title_2.4", "text");
    RenderAVLayer* keyed = layerIn(mContext.get(), "logo", "text");

    PlacedBinder binder(mContext.get(), {{segment}, {placed}});
    std::vector<Binder::ReplaceableData> records;
    const std::string log = kytest::captureLog([&] {
        records = binder.getReplacedLayers(R"([
          {"replaces": [{"type": 3, "d_key": "logo", "text": "A"}, {"type": 3}]},
          {"main_file": "/u/a.png", "replaces": [
             {"type": 3, "text": "one"}, {"type": 3, "attr": {"text": "B"}, "text": "ignored"},
             {"type": 2, "file": "/u/b.png", "attr": {"adapt_type": 1}},
             {"type": 3, "d_key_prefix": "title_"}]},
          {"main_file": "/u/c.png", "replaces": [{"type": 3}]}])");
    });
    ASSERT_EQ(records.size(), 7u);
    // Key elements: across the template.
    ASSERT_TRUE(records[0].valid);
    EXPECT_EQ(records[0].layers, std::vector<RenderAVLayer*>{keyed});
    EXPECT_EQ(records[0].textAttr.text, "A");
    EXPECT_FALSE(records[1].valid);
    // The missing "d_key" is named as an empty key.
    const size_t missing = log.find("Can't find d_key:");
    ASSERT_NE(missing, std::string::npos) << log;
    EXPECT_TRUE(std::isspace(static_cast<unsigned char>(log[missing + 17]))) << log;
    // Segment elements: dimg2 element j looks for dtext2.(j + 1).
    EXPECT_EQ(records[2].layers, std::vector<RenderAVLayer*>{first});
    EXPECT_EQ(records[2].comps, std::vector<RenderComp*>{segment});
    EXPECT_EQ(records[2].mainFile, "/u/a.png");
    EXPECT_EQ(records[3].layers, std::vector<RenderAVLayer*>{second});
    EXPECT_EQ(records[3].textAttr.text, "B");
    // A file turns a text element into media with default media attributes.
    EXPECT_EQ(records[4].layers, std::vector<RenderAVLayer*>{third});
    EXPECT_EQ(records[4].type, 1);
    EXPECT_EQ(records[4].file, "/u/b.png");
    EXPECT_EQ(records[4].mediaAttr.adaptType, 0);
    // Element 3 with the prefix mTitle: title_2.4.
    EXPECT_EQ(records[5].layers, std::vector<RenderAVLayer*>{prefixed});
    // The second user file has no placed segment.
    EXPECT_FALSE(records[6].valid);
    EXPECT_NE(log.find("Can't find replaceable layer on /u/c.png!"), std::string::npos) << log;

    // Binding: the live texts take their overrides.
    kytest::captureLog([&] { binder.replace(R"([{"replaces": [{"type": 3, "d_key": "logo", "text": "Bound"}]}])"); });
    AVSource* text = mContext->source("text");
    ASSERT_NE(text->getUserTextData(), nullptr);
    EXPECT_EQ(text->getUserTextData()->getContent(), "Bound");
}

TEST_F(ReplaceTest, DynamicReaderNeedsAStoredDocumentAndADynamicTemplate) {
    loadSized(64, 64, TemplateDynamic);
    Binder binder(mContext.get(), nullptr);
    EXPECT_TRUE(binder.getReplacedLayers(R"([{"replaces": []}])").empty());  // nothing stored: no log either
    ASSERT_TRUE(mConfig->setReplaceableConfig(R"([{"main_file": "/u/a.png"}])", false));
    const std::string log = kytest::captureLog([&] { EXPECT_TRUE(binder.getReplacedLayers("{}").empty()); });
    EXPECT_NE(log.find("Replace config parse error!"), std::string::npos) << log;

    loadSized(64, 64, TemplateNormal);
    ASSERT_TRUE(mConfig->setReplaceableConfig(R"([{"main_file": "/u/a.png"}])", false));
    Binder normal(mContext.get(), nullptr);
    const std::string other = kytest::captureLog([&] { EXPECT_TRUE(normal.getReplacedLayers("[]").empty()); });
    EXPECT_NE(other.find("Support dynamic template only"), std::string::npos) << other;
}

// ---- the sample template ----

TEST_F(ReplaceTest, LiveTextOverridesReachTheTextThatIsDrawn) {
    mConfig = std::make_unique<Config>(std::string(KY_SOURCE_DIR) + "/examples/templates/basic/");
    ASSERT_TRUE(
        mConfig->setReplaceableConfig(R"([{}, {"power_text": {"text": "Overridden title", "size": 30}}])", false));
    mContext = std::make_unique<RenderContext>(mConfig.get(), false, 0u, -1);
    ASSERT_TRUE(mContext->isValid());
    AVSource* title = mContext->source(k("title"));
    ASSERT_NE(title, nullptr);
    kytest::captureLog([&] { mContext->handleConfigReplaceJson(nullptr); });
    EXPECT_EQ(mContext->source(k("title")), title);  // a live text keeps its source
    ASSERT_NE(title->getUserTextData(), nullptr);
    // The title is shown from frame 10; the provider takes the overrides at that frame's update.
    ASSERT_TRUE(mContext->setCurrentCompTime(TimeUnit(int64_t{20}, 25.0)));
    drawFrame(540, 960);
    TextSourceProvider* provider = title->getTextProvider();
    ASSERT_NE(provider, nullptr);
    ASSERT_NE(provider->getTextBuilder(), nullptr);
    EXPECT_EQ(provider->getTextBuilder()->content(), "Overridden title");

    // Overrides are kept by text sources only, and a copy of the source keeps its own.
    mContext->createSolidSource(Color("#FF0000"), 4, 4, "solid", "");
    UserTextData data;
    data.setContent("x");
    mContext->source("solid")->setUserTextData(data);
    EXPECT_EQ(mContext->source("solid")->getUserTextData(), nullptr);
    AVSource* copy = mContext->source(mContext->duplicateSource(k("title")));
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->getUserTextData(), nullptr);
    EXPECT_NE(copy->getUserTextData(), title->getUserTextData());
    EXPECT_EQ(copy->getUserTextData()->getContent(), "Overridden title");
}

TEST_F(ReplaceTest, SampleTemplateShowsTheUserPhotoInItsSlot) {
    KY_REQUIRE_TOOLS("convert");
    // Four flat quadrants, so that a probe tells which part of the photo lands where.
    const std::string photo = mDir.file("user.png");
    ASSERT_EQ(
        kytest::runCommand("convert -size 1080x1080 xc:'#E02020' -fill '#20C040' -draw 'rectangle 540,0 1079,539' "
                           "-fill '#2040E0' -draw 'rectangle 0,540 539,1079' -fill '#F0D020' -draw "
                           "'rectangle 540,540 1079,1079' PNG24:" +
                           photo),
        0);
    mConfig = std::make_unique<Config>(std::string(KY_SOURCE_DIR) + "/examples/templates/basic/");
    ASSERT_TRUE(mConfig->isValid());
    ASSERT_TRUE(mConfig->setReplaceableConfig(R"([{"main_file": ")" + photo + R"(", "attr": {"adapt_type": 1}},
            {"type": 2, "attr": {"text": "My trip", "fill": "#FFFFFF"}}])",
                                              false));
    mContext = std::make_unique<RenderContext>(mConfig.get(), false, 0u, -1);
    ASSERT_TRUE(mContext->isValid());
    AVSource* title = mContext->source(k("title"));
    kytest::captureLog([&] { mContext->handleConfigReplaceJson(nullptr); });
    // The title slot shows the drawn picture.
    EXPECT_NE(mContext->source(k("title")), title);
    EXPECT_EQ(mContext->source(k("title"))->fileType(), AVSource::FileTypeImage);

    // The slot is 540x960; fill scales the photo to 960x960 and cuts 210 columns each side. The
    // layer puts slot point (u, v) at (270 + 0.85 (u - 270), 440 + 0.85 (v - 480)).
    const std::vector<uint8_t> frame = drawFrame(540, 960);
    auto at = [&](float u, float v) {
        const int x = static_cast<int>(270.0f + 0.85f * (u - 270.0f));
        const int y = static_cast<int>(440.0f + 0.85f * (v - 480.0f));
        return std::vector<int>(frame.begin() + (y * 540 + x) * 4, frame.begin() + (y * 540 + x) * 4 + 3);
    };
    // Slot (u, v) shows photo ((u + 210) * 1.125, v * 1.125).
    struct Probe {
        float u, v;
        std::vector<int> rgb;
    } probes[] = {
        {100, 200, {0xE0, 0x20, 0x20}},
        {440, 200, {0x20, 0xC0, 0x40}},
        {100, 760, {0x20, 0x40, 0xE0}},
        {440, 760, {0xF0, 0xD0, 0x20}},
    };
    for (const Probe& p : probes) {
        SCOPED_TRACE(std::to_string(p.u) + "," + std::to_string(p.v));
        const std::vector<int> got = at(p.u, p.v);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], p.rgb[c], 3);
    }
}

}  // namespace
