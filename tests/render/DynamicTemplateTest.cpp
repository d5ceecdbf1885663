// Dynamic templates on the real context: source compositions fitting user media (fill modes, the
// blurred background, the "_source_img_" layer, a second file), segments finding their sources,
// copying with reused sources, and the assembly of the timeline from the user's files, checked
// against the template analyser (ConfigUtils) for its length and against drawn pixels.
#include <rapidjson/document.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "comp/CompTreeQuery.h"
#include "effects/blur/GaussianBlurEffect.h"
#include "effects/blur/GaussianBlurShader.h"
#include "render/DynamicEntranceComp.h"
#include "render/DynamicExitComp.h"
#include "render/DynamicSegmentComp.h"
#include "render/DynamicSourceComp.h"
#include "render/RenderContext.h"
#include "source/AVSource.h"
#include "support/GLTestContext.h"
#include "support/LogCapture.h"
#include "support/PictureUtil.h"
#include "support/TestUtil.h"
#include "template/Config.h"
#include "template/ConfigUtils.h"
#include "template/DynamicTemplateText.h"

using namespace Orrin::Core;
using kytest::DynamicTemplateText;

namespace {

using Comp = DynamicTemplateText::Comp;

// The files are plain relative names that nothing here creates, which is enough for tests that
// look at the order and length of the timeline and not at pixels. A count of 3 gives f0.jpg,
// f1.jpg and f2.jpg, and the assembly tests rebuild these names from a result's index; a count of
// 0 gives an empty list.
std::vector<WyReplaceableAssetInfo> pictures(int count) {
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) paths.push_back("f" + std::to_string(i) + ".jpg");
    return kytest::userFiles(paths);
}

// Media made once for the whole suite: ffmpeg test patterns and solid pictures.
class Media {
public:
    // The function-local static is built on the first call and lives until the program ends, so
    // paths handed to one test stay usable in the next. The files themselves are made one at a
    // time, when a test first asks for each.
    static Media& get() {
        static Media media;
        return media;
    }
    // 1920x1080, 2 s.
    std::string wideVideo() {
        return make("wide.mp4", "ffmpeg -v error -y -f lavfi -i testsrc=s=1920x1080:d=2:r=5 -pix_fmt yuv420p ");
    }
    // 960x540, 1 s at 25 fps, every frame another picture (softened: no detail finer than the
    // scalers agree on).
    std::string movingVideo() {
        return make("moving.mp4",
                    "ffmpeg -v error -y -f lavfi -i testsrc2=size=960x540:rate=25:duration=1,gblur=sigma=3 "
                    "-c:v libx264 -crf 12 -pix_fmt yuv420p ");
    }
    // 64x64, 20 s.
    std::string longVideo() {
        // The length matters to the spreading tests: 20 s cut into pieces of 150 frames at 25 fps,
        // which is 6 s each, leaves a short last piece of 2 s. The small size keeps the file cheap
        // to make and decode.
        return make("long.mp4", "ffmpeg -v error -y -f lavfi -i testsrc=s=64x64:d=20:r=5 -pix_fmt yuv420p ");
    }
    // A 540x960 picture of one colour ("#RRGGBB").
    std::string picture(const std::string& colour) {
        // The leading '#' is dropped for the file name, so "#FF0000" is kept as pFF0000.png, one
        // file per colour. An empty string would make substr throw.
        return make("p" + colour.substr(1) + ".png", "convert -size 540x960 xc:'" + colour + "' ");
    }

private:
    // Runs the command on the first request for a name and returns the path each time. The command
    // has to end in a space, since the quoted output path is appended directly. EXPECT is used
    // because the ASSERT macros cannot leave a function that returns a value; after a failure the
    // name stays in the set, so the command is not tried again and later callers get the path all
    // the same.
    std::string make(const std::string& name, const std::string& command) {
        const std::string path = mDir.file(name);
        if (mMade.insert(name).second) {
            EXPECT_EQ(kytest::runCommand(command + "'" + path + "'"), 0) << command;
        }
        return path;
    }
    kytest::TempDir mDir;
    // The key is the file name and not the command: two commands that share a name would both get
    // the first one's file, so a changed pattern that must live beside the old one needs a new
    // name.
    std::set<std::string> mMade;
};

// ---- source compositions ----

class DynamicSourceCompTest : public kytest::GLTest {
protected:
    // Every test of this fixture starts from the same 1080x1920 canvas at 25 fps with 50 frames,
    // which is 2 s. The base class is set up before the manager is made and torn down after it is
    // gone. A failed ASSERT here keeps the test body from running.
    void SetUp() override {
        kytest::GLTest::SetUp();
        mConfig = std::make_unique<Config>(1080, 1920, 25.0, 50, "main", TemplateNormal);
        mManager = std::make_unique<RenderManager>(mConfig.get(), false, 0u, -1);
        ASSERT_TRUE(mManager->isValid());
    }
    // The manager was given a raw pointer to the config, so it has to go first; both go before the
    // base class takes down what it set up.
    void TearDown() override {
        mManager.reset();
        mConfig.reset();
        kytest::GLTest::TearDown();
    }
    // A 1080x1920 source composition of 50 frames, registered with the manager.
    DynamicSourceComp* sourceComp(const std::string& name) {
        // The tests never delete this pointer. A composition can be looked up in the manager by
        // its name, so each test gives its compositions different names.
        return new DynamicSourceComp(mManager.get(), 1080, 1920, 50, name);
    }
    // Loads layers into comp from JSON; the sources they name must exist.
    void loadLayers(RenderComp* comp, const std::string& layers) {
        // The size, rate and length in the wrapper repeat those of the fixture's config, so a
        // range of [0,0,50] spans the whole composition. ASSERT leaves this helper and not the
        // calling test, which goes on after a failure here.
        rapidjson::Document doc;
        const std::string json = R"({"fps":25,"duration":50,"size":[1080,1920],"layers":)" + layers + "}";
        doc.Parse(json.c_str());
        ASSERT_FALSE(doc.HasParseError());
        comp->loadFromJson(doc, mConfig.get());
        // Called once all layers have been read, to end the load. Tests that build a segment must
        // still call loadSourceComps() themselves afterwards.
        comp->contentLoaded();
    }

    std::unique_ptr<Config> mConfig;
    std::unique_ptr<RenderManager> mManager;
};

// One composition takes the wide video under every fill type in turn: each new file replaces the
// previous one's background layer and media source instead of piling them up.
TEST_F(DynamicSourceCompTest, FillTypesScaleAndCentreAndReplaceTheirBackground) {
    KY_REQUIRE_TOOLS("ffmpeg");
    WyReplaceableAssetInfo wide;
    wide.filePath = Media::get().wideVideo();
    // The video is 1920x1080 and the composition 1080x1920. To cover it, the height of 1080 must
    // grow to 1920, a scale of 1.778; to fit inside, the width of 1920 must shrink to 1080, a
    // scale of 0.5625.
    const float cover = 1920.0f / 1080.0f;
    const float contain = 1080.0f / 1920.0f;
    // For a landscape video in a portrait frame, fitting the width equals containing and fitting
    // the height equals covering. The order of the cases matters too: it passes from no background
    // to a background and back, between two fills without one, and at the end from one background
    // straight to another, so each kind of replacement is met.
    struct Case {
        DynamicSourceFillType fill;
        float scale;
        bool background;
    } cases[] = {{DynamicSourceFillCover, cover, false},      {DynamicSourceFillContainBlur, contain, true},
                 {DynamicSourceFillContain, contain, false},  {DynamicSourceFillWidth, contain, false},
                 {DynamicSourceFillWidthBlur, contain, true}, {DynamicSourceFillHeight, cover, false},
                 {DynamicSourceFillHeightBlur, cover, true},  {DynamicSourceFillContainBlur, contain, true}};
    DynamicSourceComp* comp = sourceComp("src");
    // These hold the registry keys and the name from the pass before. They are kept as strings
    // because the objects behind them should no longer exist when they are looked up. Empty means
    // there is nothing to look up, as on the first pass.
    std::string previousKey;
    std::string previousCoverKey;
    std::string previousCoverComp;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fill);
        // The fill type is set ahead of the file, since the scale and background checked below are
        // those of the file set right after it.
        comp->setFillType(c.fill);
        RenderAVLayer* media = comp->setNewSourceFile(wide, DynamicSourceComp::defaultStartTime());
        ASSERT_NE(media, nullptr);
        EXPECT_EQ(comp->sourceFile(), wide.filePath);
        EXPECT_TRUE(comp->animated());
        AVSource* source = media->layerSource();
        ASSERT_NE(source, nullptr);
        EXPECT_TRUE(source->isValid());
        TransformManager& transform = media->transformManager();
        EXPECT_NEAR(transform.scale(0).x, c.scale, 1e-4);
        EXPECT_NEAR(transform.scale(0).y, c.scale, 1e-4);
        // The anchor is the middle of the video, half of 1920x1080, and the position is the middle
        // of the composition, half of 1080x1920. Together they centre the media whatever its
        // scale.
        EXPECT_FLOAT_EQ(transform.anchor(0).x, 960.0f);
        EXPECT_FLOAT_EQ(transform.anchor(0).y, 540.0f);
        EXPECT_FLOAT_EQ(transform.position(0).x, 540.0f);
        EXPECT_FLOAT_EQ(transform.position(0).y, 960.0f);
        EXPECT_EQ(media->layerStartTime().frame(), 0);

        // The list runs from bottom to top: the media is the last entry and a background, when
        // there is one, the first.
        const std::vector<RenderLayer*> layers = comp->layers();
        ASSERT_EQ(layers.size(), c.background ? 2u : 1u);
        EXPECT_EQ(layers.back(), media);
        // The video is uploaded at the size the composition holds it at, no larger.
        const float largest = c.background ? std::max(c.scale, cover) : c.scale;
        // Without a background, containing gives 1080 x 607.5, rounded up to 1080x608. With one,
        // the covering copy reads the same source, so even contained media is uploaded at
        // 3414x1920. The 1e-3 is taken off before rounding up so that a product such as 1920.0001
        // stays 1920 and does not become 1921.
        EXPECT_EQ(source->drawnSize(), Vec2i(static_cast<int>(std::ceil(1920.0f * largest - 1e-3f)),
                                             static_cast<int>(std::ceil(1080.0f * largest - 1e-3f))));
        // Both strings stay empty for a fill without a background, which makes the next pass skip
        // its lookup of a covering copy.
        std::string coverKey;
        std::string coverComp;
        if (c.background) {
            // Group 3, index 0: beneath the media, a composition of this one's size showing the
            // same source covering it, blurred at that size by 20 scaled as the media is.
            EXPECT_EQ(comp->groupRange(LayerGroupTypeTemplate)[0], 0);
            auto* background = dynamic_cast<RenderAVLayer*>(layers.front());
            ASSERT_NE(background, nullptr);
            EXPECT_EQ(background, comp->backgroundLayer());
            EXPECT_EQ(comp->layerGroup(background->layerID()), LayerGroupTypeTemplate);
            AVSource* covering = background->layerSource();
            ASSERT_NE(covering, nullptr);
            ASSERT_EQ(covering->sourceType(), AVSource::SourceTypeComp);
            coverKey = covering->key();
            RenderComp* fitted = covering->sourceComp();
            ASSERT_NE(fitted, nullptr);
            coverComp = fitted->name();
            EXPECT_EQ(fitted->width(false), 1080);
            EXPECT_EQ(fitted->height(false), 1920);
            ASSERT_EQ(fitted->layers().size(), 1u);
            auto* inner = dynamic_cast<RenderAVLayer*>(fitted->layers().front());
            ASSERT_NE(inner, nullptr);
            // The same source object feeds the media and the covering copy, so the file is opened
            // once for both. This sharing is why the upload size above follows the larger of the
            // two scales.
            EXPECT_EQ(inner->layerSource(), source);
            EXPECT_NEAR(inner->transformManager().scale(0).x, cover, 1e-4);
            // The covering is done inside the nested composition, which already has this one's
            // size, so the background layer itself is not scaled.
            EXPECT_NEAR(background->transformManager().scale(0).x, 1.0f, 1e-6);
            EXPECT_FLOAT_EQ(background->transformManager().position(0).x, 540.0f);
            EXPECT_DOUBLE_EQ(background->layerDuration().seconds(), media->layerDuration().seconds());
            auto* blur = dynamic_cast<GaussianBlurEffect*>(background->getEffectByName("WY_Gaussian_Blur"));
            ASSERT_NE(blur, nullptr);
            // The blur follows the covering scale even where the media on top is contained: 20 x
            // 1.778 = 35.56 goes through roundedSize() for each of the blurred fill types.
            EXPECT_FLOAT_EQ(blur->sigma(), GaussianBlurShader::roundedSize(20.0f * cover));
        } else {
            EXPECT_EQ(comp->backgroundLayer(), nullptr);
        }
        // The previous file's source and covering copy are gone from the registry: no decoder
        // is left behind.
        if (!previousKey.empty()) {
            // The same file is set in every pass, so this also requires each call to register its
            // source under a new key: a reused key would still be found here.
            EXPECT_EQ(mManager->source(previousKey), nullptr);
        }
        if (!previousCoverKey.empty()) {
            EXPECT_EQ(mManager->source(previousCoverKey), nullptr);
            EXPECT_EQ(mManager->comp(previousCoverComp), nullptr);
        }
        previousKey = source->key();
        previousCoverKey = coverKey;
        previousCoverComp = coverComp;
    }
}

// Fill type 1 over a picture whose bars the blurred copy fills: ImageMagick's cover-fitted copy
// blurred by 20 scaled as the picture (sigma round(20 x 480 / 360) = 27) with the contained
// picture over it.
TEST_F(DynamicSourceCompTest, BlurredBackgroundMatchesImageMagick) {
    KY_REQUIRE_TOOLS("convert");
    kytest::TempDir dir;
    const std::string photo = dir.file("landscape.png");
    // The gradient from top to bottom and the rectangle in one corner make the picture differ from
    // its mirror image, which the check on reversed rows at the end depends on.
    ASSERT_EQ(kytest::runCommand("convert -size 540x360 gradient:'#D04010-#1040C0' -fill '#F0E020' -draw "
                                 "'circle 270,180 270,80' -fill '#102010' -draw 'rectangle 40,40 160,120' PNG24:'" +
                                 photo + "'"),
              0);
    const std::string reference = dir.file("reference.png");
    // The reference is built in the same two steps as the composition. The 540x360 photo is
    // enlarged by 480 / 360 to 720x480, cut to the middle 270 columns and blurred; then the photo
    // at half size, 270x180, is laid over the centre, leaving 150 blurred rows above and below it.
    ASSERT_EQ(
        kytest::runCommand("convert '" + photo + "' -resize 270x480^ -gravity center -extent 270x480 -blur 0x27 \\( '" +
                           photo + "' -resize 270x480 \\) -gravity center -composite PNG24:'" + reference + "'"),
        0);
    // Built directly and not through sourceComp(), because the output has to be 270x480 to be
    // compared with the reference pixel by pixel.
    DynamicSourceComp* comp = new DynamicSourceComp(mManager.get(), 270, 480, 50, "blurred");
    comp->setFillType(DynamicSourceFillContainBlur);
    WyReplaceableAssetInfo info;
    info.filePath = photo;
    ASSERT_NE(comp->setNewSourceFile(info, DynamicSourceComp::defaultStartTime()), nullptr);
    ASSERT_NE(comp->backgroundLayer(), nullptr);
    comp->setCurrentCompTime(TimeUnit(int64_t{0}, 25.0));
    comp->draw(GLTexture(), TimeUnit(int64_t{0}, 25.0));
    // The composition's output holds its top row first.
    const std::vector<uint8_t> drawn = kytest::readTextureRGBA(comp->getOutputTexture().id, 270, 480);
    const std::vector<uint8_t> expected = kytest::magickRGBA(reference);
    ASSERT_EQ(drawn.size(), expected.size());
    // Two different scalers and blurs are compared, so the pixels cannot be equal; 30 dB is the
    // least likeness accepted.
    EXPECT_GE(kytest::psnr(drawn, expected), 30.0);
    // Guards the check above: if the upside-down picture came close to the reference as well, a
    // high score would say nothing about the row order.
    EXPECT_LT(kytest::psnr(kytest::reverseRows(drawn, 270, 480), expected), 25.0);
}

// Fill type 1 over a video: the blurred background cuts the frame the contained video shows
// whole. The frame is converted twice, once whole at the contained size and once cut at the
// composition's, and both are the frame of the time: ImageMagick's fill of ffmpeg's frame.
TEST_F(DynamicSourceCompTest, BlurredBackgroundOfAVideoIsTheFrameOfItsTime) {
    KY_REQUIRE_TOOLS("convert", "ffmpeg");
    WyReplaceableAssetInfo info;
    info.filePath = Media::get().movingVideo();
    DynamicSourceComp* comp = new DynamicSourceComp(mManager.get(), 270, 480, 50, "blurred");
    comp->setFillType(DynamicSourceFillContainBlur);
    RenderAVLayer* media = comp->setNewSourceFile(info, DynamicSourceComp::defaultStartTime());
    ASSERT_NE(media, nullptr);
    ASSERT_NE(comp->backgroundLayer(), nullptr);
    // Both sources are fetched once and used after every draw. That holds because no further file
    // is set on the composition, which would replace them.
    AVSource* video = media->layerSource();
    AVSource* covering = comp->backgroundLayer()->layerSource();
    ASSERT_TRUE(video != nullptr && covering != nullptr);
    kytest::TempDir dir;
    char sigma[16];
    // The 960x540 video covers 270x480 at a scale of 480 / 540, so the blur is 20 x 0.889 = 17.78
    // before roundedSize(). The value comes from the same function the effect uses, so that the
    // reference is blurred by the same amount.
    std::snprintf(sigma, sizeof(sigma), "%g", GaussianBlurShader::roundedSize(20.0f * 480.0f / 540.0f));
    // Used twice: for the backdrop of the reference, and later without a blur to check the texture
    // the blur reads from.
    const std::string cover = " -resize 270x480^ -gravity center -extent 270x480";
    // The first draw learns the video's size.
    comp->setCurrentCompTime(TimeUnit(int64_t{0}, 25.0));
    comp->draw(GLTexture(), TimeUnit(int64_t{0}, 25.0));
    std::vector<uint8_t> earlier;
    // The video runs at 25 fps like the composition, so composition frame 5 is the video at 0.2 s
    // and frame 20 at 0.8 s. Both lie inside its 25 frames, far enough apart to look different.
    for (const int64_t frame : {5, 20}) {
        SCOPED_TRACE(frame);
        const std::string decoded = dir.file("decoded" + std::to_string(frame) + ".png");
        const std::string reference = dir.file("reference" + std::to_string(frame) + ".png");
        char at[32];
        std::snprintf(at, sizeof(at), "%.6f", static_cast<double>(frame) / 25.0);
        // Placed before the input, -ss seeks in the file, and -frames:v 1 writes the one frame
        // found there. This gives the wanted frame through a route that does not touch the code
        // under test.
        ASSERT_EQ(kytest::runCommand(std::string("ffmpeg -v error -y -ss ") + at + " -i '" + info.filePath +
                                     "' -frames:v 1 '" + decoded + "'"),
                  0);
        ASSERT_EQ(kytest::runCommand("convert '" + decoded + "'" + cover + " -blur 0x" + sigma + " \\( '" + decoded +
                                     "' -resize 270x480 \\) -gravity center -composite PNG24:'" + reference + "'"),
                  0);
        const TimeUnit t(frame, 25.0);
        comp->setCurrentCompTime(t);
        comp->draw(GLTexture(), t);
        const std::vector<uint8_t> drawn = kytest::readTextureRGBA(comp->getOutputTexture().id, 270, 480);
        const std::vector<uint8_t> expected = kytest::magickRGBA(reference);
        ASSERT_EQ(drawn.size(), expected.size());
        EXPECT_GE(kytest::psnr(drawn, expected), 30.0);
        if (!earlier.empty()) {
            // The two drawn frames must differ by more than the tolerance used against the
            // reference. Otherwise a decoder that kept showing the old frame could pass both
            // comparisons.
            EXPECT_LT(kytest::psnr(drawn, earlier), 30.0);  // not the frame before
        }
        earlier = drawn;
        // The whole frame comes at the contained size, not at the covering one.
        EXPECT_EQ(video->uploadedFrameSize(), Vec2i(270, 152));
        // What the blur read: the frame covering the composition.
        const std::vector<uint8_t> covered = kytest::readTextureRGBA(covering->glTexture().id, 270, 480);
        EXPECT_GE(kytest::psnr(covered, kytest::magickRGBA(decoded, cover)), 30.0);
    }
}

// A "_source_img_" layer takes the media exactly as it is: no fit, no new timing, whatever the
// fill type; the composition's other layers stay.
TEST_F(DynamicSourceCompTest, SourceImageLayerTakesTheMediaUntouched) {
    KY_REQUIRE_TOOLS("ffmpeg");
    // The source is registered before the layers are loaded, since they name it by its key.
    mManager->createSolidSource(Color(1, 0, 0, 1), 100, 100, "solid", "");
    DynamicSourceComp* comp = sourceComp("src");
    loadLayers(comp, R"([{"type":1,"source":"solid","range":[0,0,50]},
        {"type":1,"source":"solid","ui_key":"_source_img_","range":[5,5,20],
         "transform":{"a":[1,2],"p":[3,4],"s":[2,3]}}])");
    RenderLayer* marked = CompTreeQuery::getLayerByUIKey(comp, "_source_img_");
    ASSERT_NE(marked, nullptr);
    // The values are copied before any file is set and compared after each one, so the test does
    // not depend on how the JSON numbers are turned into anchors and scales.
    const Vec3 anchor = marked->transformManager().anchor(0);
    const Vec3 scale = marked->transformManager().scale(0);
    const double start = marked->layerStartTime().seconds();
    WyReplaceableAssetInfo wide;
    wide.filePath = Media::get().wideVideo();
    wide.volume = 0.25f;
    // One fill type that otherwise adds a blurred background and one that otherwise enlarges the
    // media. For both, the count of two layers shows that nothing was added, and the returned
    // layer is the marked one itself, not a replacement.
    for (DynamicSourceFillType fill : {DynamicSourceFillContainBlur, DynamicSourceFillCover}) {
        comp->setFillType(fill);
        EXPECT_EQ(comp->setNewSourceFile(wide, DynamicSourceComp::defaultStartTime()), marked);
        EXPECT_EQ(comp->layers().size(), 2u);
        EXPECT_EQ(marked->transformManager().anchor(0), anchor);
        EXPECT_EQ(marked->transformManager().scale(0), scale);
        EXPECT_DOUBLE_EQ(marked->layerStartTime().seconds(), start);
        // Fetched again in every pass, because setting the file gives the layer another source.
        // The file's volume of 0.25 arrives on that source, so the layer is left alone while the
        // media's own settings are still taken over.
        AVSource* source = static_cast<RenderAVLayer*>(marked)->layerSource();
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(source->mainFile(), wide.filePath);
        EXPECT_FLOAT_EQ(source->sourceExtraAttribute().volume, 0.25f);
        EXPECT_TRUE(comp->animated());
    }
    EXPECT_EQ(comp->getReplaceableLayer(), marked);
}

// Follows the choice of target layer when no "_source_img_" exists. An empty composition has a
// layer made for it, "_dynamic_img_" is preferred to an earlier layer, and where no layer can show
// the media the call returns null. Callers must therefore check the result before using it.
TEST_F(DynamicSourceCompTest, TargetLayerWhenThereIsNoSourceImageLayer) {
    KY_REQUIRE_TOOLS("convert");
    WyReplaceableAssetInfo picture;
    picture.filePath = Media::get().picture("#FF0000");

    // An empty composition gets one layer over its whole length.
    DynamicSourceComp* empty = sourceComp("empty");
    EXPECT_EQ(empty->getReplaceableLayer(), nullptr);
    RenderAVLayer* made = empty->setNewSourceFile(picture, DynamicSourceComp::defaultStartTime());
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(empty->layers().size(), 1u);
    EXPECT_EQ(made->layerStartTime().frame(), 0);
    EXPECT_EQ(made->layerDuration().frame(), 50);
    // A still picture does not make the composition animated, unlike the videos in the tests
    // above.
    EXPECT_FALSE(empty->animated());

    // "_dynamic_img_" wins over the first layer, and the start time is taken.
    mManager->createSolidSource(Color(0, 1, 0, 1), 10, 10, "solid", "");
    DynamicSourceComp* keyed = sourceComp("keyed");
    loadLayers(keyed, R"([{"type":1,"source":"solid","range":[0,0,50]},
                          {"type":1,"source":"solid","ui_key":"_dynamic_img_","range":[0,0,50]}])");
    RenderAVLayer* target = keyed->setNewSourceFile(picture, TimeUnit(int64_t{7}, 25.0));
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->uiKey(), "_dynamic_img_");
    // The start time passed in, frame 7 or 0.28 s, replaces the layer's own start of 0. A
    // "_source_img_" layer, in contrast, keeps its timing.
    EXPECT_EQ(target->layerStartTime().frame(), 7);
    EXPECT_EQ(keyed->getReplaceableLayer(), target);

    // A file that cannot be read gives no layer but is remembered as the file shown.
    WyReplaceableAssetInfo missing;
    missing.filePath = "/nowhere/missing.jpg";
    EXPECT_EQ(keyed->setNewSourceFile(missing, DynamicSourceComp::defaultStartTime()), nullptr);
    // The path changes although the load failed, so sourceFile() does not tell whether the file is
    // being shown; the returned layer does.
    EXPECT_EQ(keyed->sourceFile(), missing.filePath);

    // A null layer cannot show media.
    DynamicSourceComp* nullFirst = sourceComp("null");
    loadLayers(nullFirst, R"([{"type":1024,"range":[0,0,50]}])");
    EXPECT_EQ(nullFirst->getReplaceableLayer(), nullptr);
    EXPECT_EQ(nullFirst->setNewSourceFile(picture, DynamicSourceComp::defaultStartTime()), nullptr);

    // Fill 7 looks for a picture frame's content layer; without one the file is refused.
    DynamicSourceComp* framed = sourceComp("framed");
    // The layer carries the frame effect but there is no content layer to put the picture in. It
    // uses the "solid" source registered earlier in this test.
    loadLayers(framed, R"([{"type":65,"source":"solid","range":[0,0,50],
                            "effects":[{"name":"WY_Super_Frame"}]}])");
    framed->setFillType(DynamicSourceFillPictureFrame);
    RenderAVLayer* result = nullptr;
    // The refusal is checked by its message as well as by the null result. The text and the path
    // are matched exactly, so rewording the message breaks this test.
    const std::string log =
        kytest::captureLog([&] { result = framed->setNewSourceFile(picture, DynamicSourceComp::defaultStartTime()); });
    EXPECT_EQ(result, nullptr);
    EXPECT_NE(log.find("Illegal source comp! Replace File:" + picture.filePath), std::string::npos) << log;
}

// A still picture is drawn once: switching its layer off changes nothing until the next file.
// A video draws every time.
TEST_F(DynamicSourceCompTest, StillPictureIsDrawnOnceVideoEveryTime) {
    KY_REQUIRE_TOOLS("convert", "ffmpeg");
    struct Case {
        std::string file;
        // Whether the second draw, made with the layer switched off, leaves the pixels of the
        // first in place.
        bool kept;
    } cases[] = {{Media::get().picture("#00FF00"), true}, {Media::get().wideVideo(), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        DynamicSourceComp* comp = new DynamicSourceComp(mManager.get(), 8, 8, 50, "still" + c.file);
        WyReplaceableAssetInfo info;
        info.filePath = c.file;
        RenderAVLayer* media = comp->setNewSourceFile(info, DynamicSourceComp::defaultStartTime());
        ASSERT_NE(media, nullptr);
        comp->setCurrentCompTime(TimeUnit(int64_t{0}, 25.0));
        comp->draw(GLTexture(), TimeUnit(int64_t{0}, 25.0));
        const GLTexture first = comp->getOutputTexture();
        const std::vector<uint8_t> drawn = kytest::readTextureRGBA(first.id, 8, 8);
        // Shows that the first draw put something opaque in the output. Without this, two empty
        // pictures would be equal and the still case would pass for the wrong reason.
        EXPECT_EQ(drawn[3], 255);
        // The layer is switched off behind the composition's back and the same time is drawn
        // again. If the composition really redraws, the media disappears and the pixels change; if
        // it keeps its picture, they do not.
        media->setEnabled(false);
        comp->draw(GLTexture(), TimeUnit(int64_t{0}, 25.0));
        const std::vector<uint8_t> again = kytest::readTextureRGBA(comp->getOutputTexture().id, 8, 8);
        EXPECT_EQ(again == drawn, c.kept);
    }
}

// ---- segments and copies ----

// A segment lists each source composition once, in the order its layers reach them through
// nested compositions; a copy with reused sources has its own source compositions and one
// duplicate per shared source.
TEST_F(DynamicSourceCompTest, SegmentFindsItsSourcesAndCopiesOwnTheirs) {
    // The segment reaches "a" twice directly and "b" once through a nested composition, and it
    // also shows a plain solid, which is no source composition and must not be counted. Each
    // source is registered before the layers that name it, so the structure is built from the
    // inside out.
    mManager->createSolidSource(Color(0, 0, 1, 1), 10, 10, "solid", "");
    DynamicSourceComp* a = sourceComp("a");
    DynamicSourceComp* b = sourceComp("b");
    loadLayers(a, R"([{"type":1,"source":"solid","ui_key":"_source_img_","range":[0,0,50]},
                      {"type":1,"source":"solid","range":[0,0,50]}])");
    mManager->createCompSource(a, "ka", "");
    mManager->createCompSource(b, "kb", "");
    RenderComp* nested = new RenderComp(mManager.get(), 1080, 1920, 50, "nested");
    loadLayers(nested, R"([{"type":1,"source":"kb","range":[0,0,50]}])");
    mManager->createCompSource(nested, "kn", "");
    auto* segment = new DynamicSegmentComp(mManager.get(), "seg");
    loadLayers(segment, R"([{"type":1,"source":"ka","range":[0,0,50]},{"type":4097,"source":"kn","range":[0,0,50]},
                            {"type":1,"source":"ka","range":[0,0,50]},{"type":1,"source":"solid","range":[0,0,50]}])");
    // The segment's list of sources is empty of use until this call walks its layers, so it comes
    // after the layers are loaded and before any count or lookup.
    segment->loadSourceComps();
    ASSERT_EQ(segment->replaceableSourceCount(), 2u);
    EXPECT_EQ(segment->getSources(), (std::vector<DynamicSourceComp*>{a, b}));
    // The layers run parallel to the sources. A source used twice is represented by the first
    // layer that shows it, here layer 0 and not layer 2; for "b" it is the layer inside the nested
    // composition and not the one in the segment.
    EXPECT_EQ(segment->sourceLayers()[0], segment->layers()[0]);
    EXPECT_EQ(segment->sourceLayers()[1], nested->layers()[0]);

    // Filled by the copy: each original source key is mapped to the key of its duplicate. This
    // record is what lets a second layer on the same key find the duplicate already made.
    std::map<std::string, std::string> keyMap;
    const std::string name = mManager->duplicateCompWithReusedSource(segment, keyMap);
    auto* copy = dynamic_cast<DynamicSegmentComp*>(mManager->comp(name));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(name, segment->name());
    // The copy knows its sources without a call to loadSourceComps() here, and they are other
    // objects than the originals, so setting a file on the copy leaves the template as it was.
    ASSERT_EQ(copy->replaceableSourceCount(), 2u);
    EXPECT_NE(copy->getSources()[0], a);
    EXPECT_NE(copy->getSources()[1], b);
    EXPECT_EQ(copy->getSources()[0]->getReplaceableLayer()->uiKey(), "_source_img_");
    // The two layers that shared "ka" share its one duplicate; each key was copied once.
    const std::vector<RenderLayer*> layers = copy->layers();
    auto keyOf = [](RenderLayer* l) { return static_cast<RenderAVLayer*>(l)->sourceID(); };
    EXPECT_EQ(keyOf(layers[0]), keyOf(layers[2]));
    EXPECT_EQ(keyOf(layers[0]), keyMap["ka"]);
    EXPECT_NE(keyMap["ka"], "ka");
    for (const char* key : {"ka", "kb", "kn", "solid"}) {
        // Checked before the key is read, because operator[] on a map adds an empty entry for a
        // key that is absent.
        ASSERT_EQ(keyMap.count(key), 1u) << key;
        EXPECT_NE(mManager->source(keyMap[key]), nullptr) << key;
    }
    // Inside the copied source composition, two layers on "solid" share the one duplicate.
    const std::vector<RenderLayer*> inner = copy->getSources()[0]->layers();
    EXPECT_EQ(keyOf(inner[0]), keyMap["solid"]);
    EXPECT_EQ(keyOf(inner[1]), keyMap["solid"]);
    // The copy starts without a user file but takes over the fill type, so it is ready to be given
    // media of its own.
    EXPECT_EQ(copy->getSources()[0]->sourceFile(), "");
    EXPECT_EQ(copy->getSources()[0]->fillType(), a->fillType());
}

// A segment of three takes files all together or not at all. The output list always gets one entry
// per file offered: with two files both entries are null and no source is touched; with four, the
// first three are bound in order and the fourth stays null.
TEST_F(DynamicSourceCompTest, SegmentGivesFilesOnlyWhenThereAreEnough) {
    KY_REQUIRE_TOOLS("convert");
    auto* segment = new DynamicSegmentComp(mManager.get(), "seg");
    std::string layers = "[";
    for (int i = 0; i < 3; ++i) {
        mManager->createCompSource(sourceComp("s" + std::to_string(i)), "k" + std::to_string(i), "");
        // Builds one layer per source, {"type":1,"source":"k0","range":[0,0,50]} for the first,
        // with a comma before each but the first so that the array stays valid JSON.
        layers += std::string(i ? "," : "") + R"({"type":1,"source":"k)" + std::to_string(i) + R"(","range":[0,0,50]})";
    }
    loadLayers(segment, layers + "]");
    segment->loadSourceComps();
    ASSERT_EQ(segment->replaceableSourceCount(), 3u);
    // The list starts with one entry on purpose: the result of exactly two nulls shows that old
    // content is replaced and not added to.
    std::vector<RenderAVLayer*> out{nullptr};
    const std::string red = Media::get().picture("#FF0000");
    const std::string blue = Media::get().picture("#0000FF");
    segment->setReplaceableFiles(kytest::userFiles({red, blue}), &out);
    EXPECT_EQ(out, (std::vector<RenderAVLayer*>{nullptr, nullptr}));
    for (DynamicSourceComp* s : segment->getSources()) EXPECT_EQ(s->sourceFile(), "");

    segment->setReplaceableFiles(kytest::userFiles({red, blue, red, blue}), &out);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0], segment->sourceLayers()[0]);
    EXPECT_EQ(out[2], segment->sourceLayers()[2]);
    EXPECT_EQ(out[3], nullptr);
    // Red was given as files 0 and 2. The lookup that returns one object gives the first user,
    // while the one that fills a list gives every user in segment order. An empty path matches
    // nothing.
    EXPECT_EQ(segment->getSourceForFile(red), segment->getSources()[0]);
    std::vector<DynamicSourceComp*> both;
    segment->getSourcesForFile(red, both);
    EXPECT_EQ(both, (std::vector<DynamicSourceComp*>{segment->getSources()[0], segment->getSources()[2]}));
    EXPECT_EQ(segment->getLayerForFile(blue), segment->sourceLayers()[1]);
    std::vector<RenderAVLayer*> users;
    segment->getLayerForFile(red, users);
    EXPECT_EQ(users.size(), 2u);
    EXPECT_EQ(segment->getSourceForFile(""), nullptr);
    EXPECT_EQ(segment->getLayerForFile(""), nullptr);
}

// ---- assembly ----

class DynamicAssemblyTest : public kytest::GLTest {
protected:
    void TearDown() override {
        // The context was built on a raw pointer to the config and therefore goes before it.
        mContext.reset();
        mConfig.reset();
        kytest::GLTest::TearDown();
    }
    // The folder is the same for the whole test, so each load overwrites the previous config.json.
    // That lets one test go through many templates.
    void load(const std::string& json, const std::vector<WyReplaceableAssetInfo>& files, bool adapt = false) {
        ASSERT_TRUE(kytest::writeText(mDir.file("config.json"), json));
        loadFolder(mDir.path() + "/", files, adapt);
    }
    void loadFolder(const std::string& folder, const std::vector<WyReplaceableAssetInfo>& files, bool adapt) {
        // Assigning the new config destroys the old one, to which the current context still
        // points, so the context is dropped first.
        mContext.reset();
        mConfig = std::make_unique<Config>(folder);
        ASSERT_TRUE(mConfig->isValid());
        // The files and the adapt flag must be in the config before the context is constructed:
        // the tests read the finished timeline right after this helper, with no further call to
        // build it.
        mConfig->mReplaceableAssetInfos = files;
        mConfig->mAdaptVideo = adapt;
        mContext = std::make_unique<RenderContext>(mConfig.get(), false, 0u, -1);
        ASSERT_TRUE(mContext->isValid());
    }
    // The analyser's length for the same files.
    uint64_t analysed(const std::vector<WyReplaceableAssetInfo>& files, bool adapt = false) const {
        // The length is worked out from the template's text and the files alone, without the
        // context. Comparing it with durationFrame() thus checks two separate calculations against
        // each other.
        return ConfigUtils(mConfig->configContent(), files, adapt).getFrameCount();
    }
    // The template each placed segment was copied from, by the UI key "<name>_s0" of its first layer.
    std::vector<std::string> placed() const {
        std::vector<std::string> names;
        for (DynamicSegmentComp* s : mContext->placedSegments()) {
            const std::string key = s->layers().empty() ? "" : s->layers().front()->uiKey();
            // Everything before the first "_s" is kept, so "A_s0" gives "A". Template names used
            // with this helper must not contain "_s" themselves. A segment without layers gives an
            // empty name.
            names.push_back(key.substr(0, key.find("_s")));
        }
        return names;
    }
    // The root's layers of the template group (the overlays keep their own groups), bottom first.
    std::vector<RenderLayer*> templateLayers() const {
        const std::vector<RenderLayer*> all = mContext->layers();
        const std::vector<int> range = mContext->groupRange(LayerGroupTypeTemplate);
        // The range is half-open: its first number is the index of the group's first layer and its
        // second lies one past the last.
        return std::vector<RenderLayer*>(all.begin() + range[0], all.begin() + range[1]);
    }
    // Root layers of the template group showing a copy of segment template name, in list order.
    std::vector<RenderAVLayer*> rootLayersOf(RenderComp* shown) const {
        std::vector<RenderAVLayer*> out;
        for (RenderLayer* l : mContext->layers()) {
            auto* av = dynamic_cast<RenderAVLayer*>(l);
            // Layers that are no media layers or have no source are passed over. The rest are
            // compared by the composition's address, so two copies of the same template count as
            // different.
            if (av != nullptr && av->layerSource() != nullptr && av->layerSource()->sourceComp() == shown)
                out.push_back(av);
        }
        return out;
    }

    // Members are destroyed in reverse order of declaration, so the folder outlives the config and
    // the config outlives the context. Keep this order when adding members.
    kytest::TempDir mDir;
    std::unique_ptr<Config> mConfig;
    std::unique_ptr<RenderContext> mContext;
};

TEST_F(DynamicAssemblyTest, SegmentsInTurnTailsEntranceAndExit) {
    // Each case gives the template, the number of files and what must come out: the templates
    // placed in time order, the number of files that get a result, and the length in frames.
    struct Case {
        const char* what;
        DynamicTemplateText text;
        int files;
        std::vector<std::string> placed;
        size_t results;
        long frames;
    };
    // Files are handed out in template order, round after round. In the first case A takes f0 and
    // f1, B takes f2 and A takes f3 and f4: 50 + 30 + 50 = 130 frames. When the next template
    // needs more files than are left, another one is sought: in the second case two files remain,
    // too few for B, so A is used again. In the seventh no template takes two, so B takes them
    // singly. In the third nothing fits one file and it gets no result.
    const std::vector<Case> cases = {
        {"A2 B1, 5 files",
         DynamicTemplateText().segment({"A", 2, 50, 50, 50}).segment({"B", 1, 30, 30, 30}),
         5,
         {"A", "B", "A"},
         5,
         50 + 30 + 50},
        {"A2 B3, 4 files: A matches the tail of 2",
         DynamicTemplateText().segment({"A", 2, 50, 50, 50}).segment({"B", 3, 40, 40, 40}),
         4,
         {"A", "A"},
         4,
         100},
        {"A3, 4 files: the last file is left out",
         DynamicTemplateText().segment({"A", 3, 50, 50, 50}),
         4,
         {"A"},
         3,
         50},
        {"entrance and exit of one, 3 files",
         DynamicTemplateText().entrance({"E", 1, 20, 20, 20}).segment({"A", 1, 30, 30, 30}).exit({"X", 1, 40, 40, 40}),
         3,
         {"E", "A", "X"},
         3,
         90},
        {"offset 10 delays each A",
         DynamicTemplateText().segment({"A", 1, 30, 30, 30}).segment({"B", 1, 40, 40, 40}).offset("A", "10"),
         3,
         {"A", "B", "A"},
         3,
         10 + 30 + 40 + 10 + 30},
        {"offset time -5 style 1",
         DynamicTemplateText()
             .segment({"A", 1, 30, 30, 30})
             .segment({"B", 1, 40, 40, 40})
             .offset("A", R"({"time":-5,"style":1})"),
         3,
         {"A", "B", "A"},
         3,
         -5 + 30 + 40 - 5 + 30},
        {"A3 B1, 5 files: the tail goes to B one by one",
         DynamicTemplateText().segment({"A", 3, 50, 50, 50}).segment({"B", 1, 20, 20, 20}),
         5,
         {"A", "B", "B"},
         5,
         50 + 20 + 20},
        {"entrance of 2, 1 file: nothing bound, no index past the list",
         DynamicTemplateText().entrance({"E", 2, 20, 20, 20}).segment({"A", 1, 30, 30, 30}).exit({"X", 1, 40, 40, 40}),
         1,
         {"E"},
         1,
         60},
        {"no segment takes a file: the entrance alone",
         DynamicTemplateText().entrance({"E", 1, 20, 20, 20}).segment({"A", 0, 30, 30, 30}).exit({"X", 1, 40, 40, 40}),
         3,
         {"E"},
         1,
         20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string prefixless = c.text.json();
        load(prefixless, pictures(c.files));
        EXPECT_EQ(placed(), c.placed);
        EXPECT_EQ(mContext->dynamicConstructResultCount(), c.results);
        EXPECT_EQ(mContext->durationFrame(), c.frames);
        EXPECT_EQ(static_cast<uint64_t>(mContext->durationFrame()), analysed(pictures(c.files)));
        // There is one result for each file used, in the order of the files. With the adapt flag
        // off a file belongs to exactly one segment and one layer, so both lists hold a single
        // entry; a spread video has more.
        for (size_t i = 0; i < c.results; ++i) {
            DynamicConstructResult* r = mContext->dynamicConstructResult(i);
            ASSERT_NE(r, nullptr);
            ASSERT_EQ(r->segments.size(), 1u);
            ASSERT_EQ(r->layers.size(), 1u);
            EXPECT_EQ(r->file.filePath, "f" + std::to_string(i) + ".jpg");
            // A segment given too few files binds none of them: its results show no layer.
            if (r->layers[0] != nullptr) {
                EXPECT_EQ(mContext->segmentThatUsesFile(r->file.filePath), r->segments[0]);
            }
        }
        // An index one past the last result gives null, so callers can walk the results until
        // null.
        EXPECT_EQ(mContext->dynamicConstructResult(c.results), nullptr);
    }
}

TEST_F(DynamicAssemblyTest, OffsetsPlaceCopiesInTimeAndInTheStack) {
    load(DynamicTemplateText()
             .segment({"A", 1, 30, 30, 30})
             .segment({"B", 1, 40, 40, 40})
             .offset("A", R"({"time":-5,"style":1})")
             .offset("B", "7")
             .json(),
         pictures(3));
    const auto& segments = mContext->placedSegments();
    ASSERT_EQ(segments.size(), 3u);
    std::vector<RenderAVLayer*> roots;
    for (DynamicSegmentComp* s : segments) {
        // Every placed segment is a copy of its own, so exactly one root layer shows it. This
        // keeps roots parallel to the segments for the checks below.
        ASSERT_EQ(rootLayersOf(s).size(), 1u);
        roots.push_back(rootLayersOf(s).front());
    }
    EXPECT_EQ(segments[0]->entranceDuration(), -5);
    EXPECT_EQ(segments[0]->getDynamicStyle(), DynamicStyleBeneath);
    // Each start is the end of the segment before plus the segment's own offset. The first A
    // starts at -5 and ends at 25, B starts at 25 + 7 = 32 and ends at 72, and the second A starts
    // at 72 - 5 = 67.
    EXPECT_EQ(roots[0]->layerStartTime().frame(), -5);
    EXPECT_EQ(roots[1]->layerStartTime().frame(), 25 + 7);
    EXPECT_EQ(roots[2]->layerStartTime().frame(), 72 - 5);
    // The second A went beneath everything placed before it.
    const std::vector<RenderLayer*> stack = templateLayers();
    ASSERT_EQ(stack.size(), 3u);
    // The stack does not follow time: the A that starts last lies lowest, then the first A, while
    // B, which has no style of its own, was laid on top.
    EXPECT_EQ(stack[0], roots[2]);
    EXPECT_EQ(stack[1], roots[0]);
    EXPECT_EQ(stack[2], roots[1]);
}

TEST_F(DynamicAssemblyTest, BackgroundFillsTheTimelineBeneathAndQueriesByFile) {
    load(DynamicTemplateText().segment({"A", 1, 60, 60, 60}).segment({"B", 2, 60, 60, 60}).background(50).json(),
         kytest::userFiles({"a.jpg", "x.jpg", "x.jpg"}));
    // The two segments of 60 set the length. The third background copy starts at 100 and runs on
    // to 150, but does not lengthen the timeline.
    EXPECT_EQ(mContext->durationFrame(), 120);
    RenderComp* background = mContext->backgroundComp();
    ASSERT_NE(background, nullptr);
    const std::vector<RenderAVLayer*> copies = rootLayersOf(background);
    ASSERT_EQ(copies.size(), 3u);
    std::vector<int64_t> starts;
    for (RenderAVLayer* l : copies) starts.push_back(l->layerStartTime().frame());
    // The starts are listed from the bottom layer up. They fall because each later copy was put
    // beneath the one before it, which keeps all copies below the segments.
    EXPECT_EQ(starts, (std::vector<int64_t>{100, 50, 0}));
    const std::vector<RenderLayer*> stack = templateLayers();
    ASSERT_EQ(stack.size(), 5u);
    EXPECT_EQ(stack[0], copies[0]);
    EXPECT_EQ(stack[2], copies[2]);

    // Counts 1 and 2: file 1 is the second segment's; index 3 lies past the three files.
    const auto& segments = mContext->placedSegments();
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(mContext->segmentThatUsesFileAt(0), segments[0]);
    EXPECT_EQ(mContext->segmentThatUsesFileAt(1), segments[1]);
    EXPECT_EQ(mContext->segmentThatUsesFileAt(2), segments[1]);
    EXPECT_EQ(mContext->segmentThatUsesFileAt(3), nullptr);
    EXPECT_EQ(mContext->segmentThatUsesFileAt(-1), nullptr);
    std::vector<DynamicSegmentComp*> twice;
    mContext->segmentsThatUsesFile("x.jpg", twice);
    // The segment appears once for each file it uses and not once in all: both of its files are
    // x.jpg, so it is listed twice. Code that acts on each entry must expect repeats.
    EXPECT_EQ(twice, (std::vector<DynamicSegmentComp*>{segments[1], segments[1]}));
    EXPECT_EQ(mContext->sourceCompThatUsesFile("x.jpg"), segments[1]->getSources()[0]);
    EXPECT_EQ(mContext->segmentThatUsesFile(""), nullptr);
    twice.clear();
    mContext->segmentsThatUsesFile("", twice);
    EXPECT_TRUE(twice.empty());
    // The lookup returns the template itself, not one of the copies placed on the timeline, and
    // null when no template takes exactly that many files.
    EXPECT_EQ(mContext->getRandomSegmentSupportNumOfSource(2), mContext->segmentTemplates()[1]);
    EXPECT_EQ(mContext->getRandomSegmentSupportNumOfSource(3), nullptr);
    // Compositions are registered under their template name with the config's prefix in front, and
    // the bare name is not found.
    EXPECT_NE(mContext->dynamicSourceComp(mConfig->prefix() + "A_src0"), nullptr);
    EXPECT_EQ(mContext->dynamicSourceComp("A_src0"), nullptr);
}

TEST_F(DynamicAssemblyTest, FirstTemplateOfTheCountIsChosenEveryTime) {
    load(DynamicTemplateText()
             .segment({"A", 1, 10, 10, 10})
             .segment({"B", 2, 10, 10, 10})
             .segment({"C", 2, 10, 10, 10})
             .json(),
         pictures(1));
    // B and C both take two files. In spite of the method's name, repeated calls give the one
    // listed first, so the timeline built from the same files is repeatable.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(mContext->getRandomSegmentSupportNumOfSource(2), mContext->segmentTemplates()[1]);
}

// A background whose copies have no length is placed once: the tiling ends.
TEST_F(DynamicAssemblyTest, EmptyBackgroundIsPlacedOnce) {
    load(DynamicTemplateText().segment({"A", 1, 60, 60, 60}).background(0).json(), pictures(2));
    EXPECT_EQ(mContext->durationFrame(), 120);
    EXPECT_EQ(rootLayersOf(mContext->backgroundComp()).size(), 1u);
}

// ---- spreading a video ----

class DynamicSpreadTest : public DynamicAssemblyTest {
protected:
    // Gives the second of the video at which each piece begins, in timeline order. It looks at the
    // first source of each segment, which is enough for segments of one file, and needs every
    // piece to have its media bound. The loop values are appended to the caller's list, which is
    // not cleared.
    std::vector<double> clipStarts(const DynamicConstructResult& r, std::vector<int>* loops = nullptr) const {
        std::vector<double> starts;
        for (DynamicSegmentComp* s : r.segments) {
            AVSource* source = s->getSources().front()->getReplaceableLayer()->layerSource();
            starts.push_back(source->sourceExtraAttribute().clipStart);
            if (loops != nullptr) loops->push_back(source->sourceExtraAttribute().loop);
        }
        return starts;
    }
};

TEST_F(DynamicSpreadTest, VideoSpreadsOverOneFileSegments) {
    KY_REQUIRE_TOOLS("ffmpeg");
    const std::string text = DynamicTemplateText().segment({"A", 1, 150, 150, 150}).json();
    WyReplaceableAssetInfo video;
    video.filePath = Media::get().longVideo();
    video.loop = 1;
    load(text, {video}, true);
    ASSERT_EQ(mContext->dynamicConstructResultCount(), 1u);
    std::vector<int> loops;
    const DynamicConstructResult& whole = *mContext->dynamicConstructResult(0);
    // A segment of 150 frames shows 6 s, so the 20 s video begins anew at 0, 6, 12 and 18. The
    // last piece has just 2 s of video left but still takes a full segment, which makes 4 x 150 =
    // 600 frames.
    EXPECT_EQ(clipStarts(whole, &loops), (std::vector<double>{0, 6, 12, 18}));
    // The loop setting of the file is passed on to every piece but the last, which gets 0.
    EXPECT_EQ(loops, (std::vector<int>{1, 1, 1, 0}));
    EXPECT_EQ(whole.layers.size(), 4u);
    EXPECT_EQ(mContext->durationFrame(), 600);
    EXPECT_EQ(static_cast<uint64_t>(mContext->durationFrame()), analysed({video}, true));

    WyReplaceableAssetInfo clipped = video;
    // The pieces start at the clip's beginning and stop at its end: from 10 to 20 there is room
    // for pieces at 10 and 16, and the next would start at 22.
    clipped.clipStart = 10;
    clipped.clipEnd = 20;
    load(text, {clipped}, true);
    ASSERT_EQ(mContext->dynamicConstructResultCount(), 1u);
    EXPECT_EQ(clipStarts(*mContext->dynamicConstructResult(0)), (std::vector<double>{10, 16}));
    EXPECT_EQ(static_cast<uint64_t>(mContext->durationFrame()), analysed({clipped}, true));

    // Without the adapt flag the video is one file of one segment.
    load(text, {video}, false);
    EXPECT_EQ(mContext->durationFrame(), 150);
}

// The files after a spread video take the following turns: none is skipped, and the analyser
// agrees on the length.
TEST_F(DynamicSpreadTest, FilesAfterASpreadVideoAreKept) {
    KY_REQUIRE_TOOLS("ffmpeg");
    const std::string text =
        DynamicTemplateText().segment({"A", 2, 50, 50, 50}).segment({"B", 1, 150, 150, 150}).json();
    // Two videos in a row followed by two pictures. If the count of files used were mixed up with
    // the count of segments placed, the four pieces of the first video would swallow the files
    // behind it.
    std::vector<WyReplaceableAssetInfo> files =
        kytest::userFiles({Media::get().longVideo(), Media::get().longVideo(), "p.jpg", "q.jpg"});
    load(text, files, true);
    ASSERT_EQ(mContext->dynamicConstructResultCount(), 4u);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(mContext->dynamicConstructResult(i)->file.filePath, files[i].filePath);
    // In steps of 6 s, the length of B, each 20 s video needs four pieces. B is the one template
    // here that takes a single file.
    EXPECT_EQ(mContext->dynamicConstructResult(0)->segments.size(), 4u);
    EXPECT_EQ(mContext->dynamicConstructResult(1)->segments.size(), 4u);
    EXPECT_EQ(static_cast<uint64_t>(mContext->durationFrame()), analysed(files, true));
}

// Pieces that do not move through the video (no length, or an overlap as long as a piece) end
// the spread instead of running forever.
TEST_F(DynamicSpreadTest, SpreadThatDoesNotAdvanceEnds) {
    KY_REQUIRE_TOOLS("ffmpeg");
    WyReplaceableAssetInfo video;
    video.filePath = Media::get().longVideo();
    // The first template has pieces without length. The second has pieces of 150 frames that start
    // 150 early, so each step forward is 150 - 150 = 0. Either way the position in the video would
    // never reach its end, and the spread stops after one piece.
    for (const std::string& text :
         {DynamicTemplateText().segment({"A", 1, 150, 150, 0}).json(),
          DynamicTemplateText().segment({"A", 1, 150, 150, 150}).offset("A", "-150").json()}) {
        load(text, {video}, true);
        ASSERT_EQ(mContext->dynamicConstructResultCount(), 1u);
        EXPECT_EQ(mContext->dynamicConstructResult(0)->segments.size(), 1u);
        EXPECT_EQ(static_cast<uint64_t>(mContext->durationFrame()), analysed({video}, true));
    }
}

// ---- the sample ----

const std::string kDynamicSample = std::string(KY_SOURCE_DIR) + "/examples/templates/dynamic/";

TEST_F(DynamicAssemblyTest, SampleLengthEqualsTheAnalyserForEveryFileCount) {
    // The count starts at 0, so the template without any user file is covered too. The number of
    // results equals n each time, so this sample leaves no file out.
    for (int n = 0; n <= 8; ++n) {
        SCOPED_TRACE(n);
        loadFolder(kDynamicSample, pictures(n), false);
        EXPECT_EQ(static_cast<uint64_t>(mContext->durationFrame()), analysed(pictures(n)));
        // The config's own duration has to agree with the assembled timeline as well, so readers
        // of either get the same number.
        EXPECT_EQ(static_cast<uint64_t>(mContext->durationFrame()), mConfig->duration());
        EXPECT_EQ(mContext->dynamicConstructResultCount(), static_cast<size_t>(n));
    }
    loadFolder(kDynamicSample, pictures(5), false);
    // A fixed number beside the comparisons above: if both calculations changed in the same way
    // they would still agree with each other, but not with 345.
    EXPECT_EQ(mContext->durationFrame(), 345);
}

// Frames of each segment show the user file it took (a colour per file).
TEST_F(DynamicAssemblyTest, SampleFramesShowEachFileInItsSegment) {
    KY_REQUIRE_TOOLS("convert");
    const std::vector<std::string> colours = {"#FF0000", "#00FF00", "#0000FF", "#FFFF00", "#FF00FF"};
    std::vector<std::string> paths;
    for (const std::string& c : colours) paths.push_back(Media::get().picture(c));
    loadFolder(kDynamicSample, kytest::userFiles(paths), false);
    // Fatal on purpose, because the frame numbers probed below are chosen for a timeline of this
    // length.
    ASSERT_EQ(mContext->durationFrame(), 345);
    auto rgb = [](const std::string& hex) {
        // The digits after '#' are read as one number and split by byte: "#FFFF00" gives 255, 255
        // and 0.
        const unsigned v = std::stoul(hex.substr(1), nullptr, 16);
        return std::vector<int>{static_cast<int>(v >> 16), static_cast<int>((v >> 8) & 0xFF),
                                static_cast<int>(v & 0xFF)};
    };
    // Each probe names a frame, a column and the file expected there; the row is 480 for all.
    // Frame 170 is probed twice, left and right, because files 2 and 3 are shown side by side in
    // it.
    struct Probe {
        int frame;
        int x;
        int file;
    } probes[] = {{25, 270, 0}, {90, 270, 1}, {170, 135, 2}, {170, 405, 3}, {250, 270, 4}};
    for (const Probe& p : probes) {
        SCOPED_TRACE(p.frame);
        mContext->draw(GLTexture(), TimeUnit(int64_t{p.frame}, 25.0));
        mContext->beginReadContent();
        // A single pixel is enough, as each file is one flat colour. It has to be read between
        // beginReadContent() and endReadContent().
        const std::vector<uint8_t> px = kytest::readFramebufferRGBA(0, p.x, 480, 1, 1);
        mContext->endReadContent();
        const std::vector<int> want = rgb(colours[static_cast<size_t>(p.file)]);
        // The colours may be off by up to 8 steps per channel after passing through the
        // compositions. That is far less than the 255 by which the test colours differ, so one
        // file cannot be taken for another. Alpha is not compared.
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(px[static_cast<size_t>(k)], want[static_cast<size_t>(k)], 8) << k;
    }
}

}  // namespace
