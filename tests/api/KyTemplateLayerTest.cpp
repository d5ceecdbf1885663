#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api/KyCommon.h"
#include "api/KyError.h"
#include "api/internal/EngineAccess.h"
#include "api/template/KyDynamicSlot.h"
#include "api/template/KyTemplate.h"
#include "api/template/KyTemplateRender.h"
#include "foundation/TimeUnit.h"
#include "render/RenderContext.h"
#include "support/GLTestContext.h"
#include "support/LogCapture.h"
#include "support/TestUtil.h"
#include "template/Config.h"

namespace {

using Orrin::Core::RenderContext;
using Orrin::Core::TimeUnit;

const std::string kDynamic = std::string(KY_SOURCE_DIR) + "/examples/templates/dynamic/";
constexpr int kWidth = 540;
constexpr int kHeight = 960;

// The sample's dynamic template with the user's pictures, bound to a render context drawn on the
// test's thread (the template has no owner, so its layer methods run right here).
class KyTemplateLayerTest : public kytest::GLTest {
protected:
    void SetUp() override {
        kytest::GLTest::SetUp();
        KY_REQUIRE_TOOLS("convert");
    }
    void TearDown() override {
        unbind();
        // Cameras put into layers go with the template, on this thread.
        mTemplate.reset();
        kytest::GLTest::TearDown();
    }

    // A 540x960 picture of one colour ("#RRGGBB").
    std::string picture(const std::string& colour) {
        const std::string path = mDir.file("p" + colour.substr(1) + ".png");
        EXPECT_EQ(kytest::runCommand("convert -size 540x960 xc:'" + colour + "' '" + path + "'"), 0);
        return path;
    }

    void bind(const std::vector<std::string>& files, const std::string& folder = kDynamic) {
        unbind();
        mTemplate = KyTemplate::create(folder, KyTemplate::TypeExport);
        ASSERT_TRUE(mTemplate && mTemplate->isVaild());
        mTemplate->setReplaceableFilePaths(files);
        rebind();
    }
    void rebind() {
        if (mContext) EngineAccess::clearRenderContext(*mTemplate);
        mContext = std::make_unique<RenderContext>(EngineAccess::config(*mTemplate), false, 0u, -1);
        ASSERT_TRUE(mContext->isValid());
        EngineAccess::setRenderContext(*mTemplate, mContext.get());
    }
    void unbind() {
        if (mTemplate && mContext) EngineAccess::clearRenderContext(*mTemplate);
        mContext.reset();
    }

    // The whole frame, rows top first.
    std::vector<uint8_t> frame(int index) {
        mContext->draw(Orrin::Core::GLTexture(), TimeUnit(int64_t{index}, 25.0));
        mContext->beginReadContent();
        std::vector<uint8_t> px = kytest::readFramebufferRGBA(0, 0, 0, kWidth, kHeight);
        mContext->endReadContent();
        return px;
    }

    // Mean absolute difference of two frames over the template rows [top, bottom) (y down).
    static double bandDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int top, int bottom) {
        double sum = 0;
        size_t n = 0;
        for (int row = top; row < bottom; ++row) {
            const size_t base = size_t(row) * kWidth * 4;  // the context's rows are top first
            for (size_t i = base; i < base + size_t(kWidth) * 4; ++i, ++n) sum += std::abs(int(a[i]) - int(b[i]));
        }
        return n ? sum / double(n) : 0;
    }

    // The layer with a UI key in the placed segment that shows path.
    KyTemplateHandle layerInSegmentOf(const std::string& path, const std::string& uiKey) {
        return mTemplate->getLayerForUIKey(uiKey, mTemplate->segmentThatUsesFile(path));
    }

    kytest::TempDir mDir;
    std::shared_ptr<KyTemplate> mTemplate;
    std::unique_ptr<RenderContext> mContext;
};

}  // namespace

TEST_F(KyTemplateLayerTest, LayersAreFoundReadAndSwitchedThroughHandlesOfTheBoundContext) {
    const std::string red = picture("#FF0000");
    auto t = KyTemplate::create(kDynamic, KyTemplate::TypeExport);
    // Without a bound context every query answers empty.
    EXPECT_TRUE(t->getCompsForUIKey("card").empty());
    EXPECT_FALSE(t->segmentThatUsesFile(red));

    bind({red, picture("#00FF00")});
    const std::vector<KyTemplateHandle> cards = mTemplate->getCompsForUIKey("card");
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0].kind(), KyTemplateHandle::Kind::Comp);
    EXPECT_TRUE(mTemplate->getCompsForUIKey("").empty());
    EXPECT_TRUE(mTemplate->getCompsForUIKey("nobody").empty());

    const KyTemplateHandle logo = mTemplate->getLayerForUIKey("intro.1", cards[0]);
    ASSERT_TRUE(logo);
    EXPECT_EQ(logo.kind(), KyTemplateHandle::Kind::Layer);
    EXPECT_EQ(mTemplate->getLayerExtraData(logo), std::optional<std::string>(""));
    const KySize size = mTemplate->getLayerSize(logo);
    EXPECT_EQ(size.width, 200);
    EXPECT_EQ(size.height, 200);
    const std::optional<std::string> asset = mTemplate->getLayerAssetJson(logo);
    ASSERT_TRUE(asset);
    EXPECT_NE(asset->find("logo.png"), std::string::npos) << *asset;
    EXPECT_TRUE(mTemplate->isLayerEnable(logo));
    EXPECT_TRUE(mTemplate->setLayerIsEnabled(logo, false));
    EXPECT_FALSE(mTemplate->isLayerEnable(logo));

    // Null handles, and handles of the wrong kind, answer like null.
    const KyTemplateHandle none;
    EXPECT_FALSE(mTemplate->getLayerForUIKey("intro.1", none));
    EXPECT_FALSE(mTemplate->getLayerForUIKey("intro.1", logo));
    EXPECT_FALSE(mTemplate->getLayerExtraData(none));
    EXPECT_FALSE(mTemplate->isLayerEnable(none));
    EXPECT_FALSE(mTemplate->isLayerEnable(cards[0]));
    EXPECT_FALSE(mTemplate->setLayerIsEnabled(none, true));
    EXPECT_EQ(mTemplate->getLayerSize(none).width, 0);
    EXPECT_FALSE(mTemplate->getLayerAssetJson(none));
    EXPECT_FALSE(mTemplate->setLayerAVSource(none, red));

    // A rebuilt context: handles kept from the old one are refused, not followed into freed
    // objects (the old context is destroyed here), and the new ones work.
    rebind();
    EXPECT_FALSE(mTemplate->isLayerEnable(logo));
    EXPECT_FALSE(mTemplate->setLayerIsEnabled(logo, true));
    EXPECT_EQ(mTemplate->getLayerSize(logo).width, 0);
    EXPECT_FALSE(mTemplate->getLayerForUIKey("intro.1", cards[0]));
    const KyTemplateHandle fresh = mTemplate->getLayerForUIKey("intro.1", mTemplate->getCompsForUIKey("card").at(0));
    ASSERT_TRUE(fresh);
    EXPECT_NE(fresh, logo);
    EXPECT_TRUE(mTemplate->isLayerEnable(fresh));

    // Unbound: nothing.
    unbind();
    EXPECT_FALSE(mTemplate->isLayerEnable(fresh));
}

TEST_F(KyTemplateLayerTest, LayerSourcesAndSegmentFilesAreReplacedAndReportTheirResult) {
    const std::string red = picture("#FF0000"), green = picture("#00FF00"), blue = picture("#0000FF");
    bind({red, green});
    // The intro shows file 0, the single segment file 1 (frames 50-124).
    const KyTemplateHandle segment = mTemplate->segmentThatUsesFile(green);
    ASSERT_TRUE(segment);
    EXPECT_EQ(segment.kind(), KyTemplateHandle::Kind::Segment);
    EXPECT_FALSE(mTemplate->segmentThatUsesFile(blue));
    EXPECT_FALSE(mTemplate->segmentThatUsesFile(""));

    const std::vector<uint8_t> before = frame(90);
    EXPECT_FALSE(mTemplate->replaceOldFile(blue, red, segment)) << "the segment does not use that file";
    EXPECT_FALSE(mTemplate->replaceOldFile(green, blue, KyTemplateHandle()));
    EXPECT_FALSE(mTemplate->replaceOldFile(green, mDir.file("missing.png"), segment));
    EXPECT_TRUE(mTemplate->replaceOldFile(green, blue, segment));
    EXPECT_EQ(mTemplate->segmentThatUsesFile(blue), segment);
    const std::vector<uint8_t> after = frame(90);
    const size_t middle = (size_t(kHeight / 2) * kWidth + kWidth / 2) * 4;
    EXPECT_NEAR(after[middle + 2], 255, 8) << "the segment shows the new file";
    EXPECT_GT(bandDifference(before, after, 300, 700), 100);

    // A layer showing a source takes a file; a file that can not be read leaves it as it was.
    const KyTemplateHandle caption = layerInSegmentOf(blue, "dtext1.1");
    ASSERT_TRUE(caption);
    const std::optional<std::string> json = mTemplate->getLayerAssetJson(caption);
    ASSERT_TRUE(json);
    const std::string log =
        kytest::captureLog([&] { EXPECT_FALSE(mTemplate->setLayerAVSource(caption, mDir.file("missing.png"))); });
    EXPECT_NE(log.find("can't read"), std::string::npos) << log;
    EXPECT_EQ(mTemplate->getLayerAssetJson(caption), json);
    EXPECT_TRUE(mTemplate->setLayerAVSource(caption, red));
    EXPECT_EQ(mTemplate->getLayerAssetJson(caption), std::optional<std::string>(""));
}

TEST_F(KyTemplateLayerTest, DynamicSlotsAreFilledByFileUseAndByPrefix) {
    const std::string a = picture("#FF0000"), b = picture("#00FF00"), c = picture("#0000FF");
    // intro a, single b, split c + c (the same file twice), single a again.
    bind({a, b, c, c, a});
    const auto configured = [&](const KyTemplateHandle& layer) {
        const std::optional<std::string> json = mTemplate->getLayerAssetJson(layer);
        return json && json->find("Your caption") != std::string::npos;
    };
    const KyTemplateHandle single = layerInSegmentOf(b, "dtext1.1");
    const KyTemplateHandle left = layerInSegmentOf(c, "dtext1.1");
    const KyTemplateHandle right = layerInSegmentOf(c, "dtext2.1");
    ASSERT_TRUE(single && left && right);
    ASSERT_TRUE(configured(single) && configured(left) && configured(right));

    const std::vector<uint8_t> before = frame(90);
    // The first group fills b's caption; the second, with an empty list, ends the call, so the
    // third is never read.
    mTemplate->setDynamicSubTexts(
        {{b, 0, "dtext", {"Hello there"}, {}}, {c, 0, "dtext", {}, {}}, {c, 0, "dtext", {"Left"}, {}}});
    EXPECT_FALSE(configured(single)) << "a text picture is shown from a source of its own";
    EXPECT_EQ(mTemplate->getLayerAssetJson(single), std::optional<std::string>(""));
    EXPECT_TRUE(configured(left));
    const std::vector<uint8_t> after = frame(90);
    EXPECT_GT(bandDifference(before, after, 845, 915), 2.0) << "the caption shows the new text";
    EXPECT_LT(bandDifference(before, after, 300, 700), 0.5) << "nothing else changed";

    // Index 1 is the second use of c in the split segment: the layer "dimg2" and its slots.
    mTemplate->setDynamicSubTexts({{c, 1, "dtext", {"Right"}, {}}});
    EXPECT_TRUE(configured(left));
    EXPECT_FALSE(configured(right));
    mTemplate->setDynamicSubTexts({{c, 0, "dtext", {"Left"}, {}}});
    EXPECT_FALSE(configured(left));

    // Skipped without effect: an index past the uses, a file nobody shows, a key no layer carries,
    // a negative index, a group without a prefix. Then index 1 of a: the second segment that
    // shows a (the intro, the first, has no slots), frames 215-289.
    const std::vector<uint8_t> second = frame(250);
    mTemplate->setDynamicSubTexts({{a, 5, "dtext", {"x"}, {}},
                                   {mDir.file("nobody.png"), 0, "dtext", {"x"}, {}},
                                   {b, 0, "nokey", {"x"}, {}},
                                   {a, -1, "dtext", {"x"}, {}},
                                   {"", 0, "", {"x"}, {}}});
    EXPECT_LT(bandDifference(second, frame(250), 845, 915), 0.5);
    mTemplate->setDynamicSubTexts({{a, 1, "dtext", {"Again"}, {}}});
    EXPECT_GT(bandDifference(second, frame(250), 845, 915), 2.0);

    // Without a file: every layer whose UI key is the prefix, through nested compositions (the
    // outro's title, rows 120-200).
    const int outroFrame = int(mContext->durationFrame()) - 10;
    const std::vector<uint8_t> plain = frame(outroFrame);
    mTemplate->setDynamicSubFiles({{"", 0, "dtitle", {}, {std::string(kDynamic) + "assets/logo.png"}}});
    const std::vector<uint8_t> titled = frame(outroFrame);
    EXPECT_GT(bandDifference(plain, titled, 120, 200), 2.0);
    EXPECT_LT(bandDifference(plain, titled, 300, 700), 0.5);
}

TEST_F(KyTemplateLayerTest, ALayerShowsALiveCameraUntilTheContextGoes) {
    bind({}, std::string(KY_SOURCE_DIR) + "/examples/templates/basic/");
    EXPECT_FALSE(mTemplate->setLayerWithCamera("nobody"));
    EXPECT_FALSE(mTemplate->setLayerWithCamera(""));
    const std::vector<uint8_t> photo = frame(50);
    ASSERT_TRUE(mTemplate->setLayerWithCamera("photo"));
    // There is no camera device here: the test pattern's frames come from the camera's thread,
    // one per request, so a few draws show them in place of the photo.
    bool shown = false;
    for (int i = 0; i < 500 && !shown; ++i) {
        shown = bandDifference(photo, frame(50 + i % 2), 300, 700) > 10.0;
        if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(shown);
}

namespace {

class EndRecorder : public KyTemplateRenderDelegate {
public:
    void templateRenderStarted() override {}
    void templateRenderProgress(float) override {}
    void templateRenderFinished(const std::string& path) override { finished = path, ended = true; }
    void templateRenderFailed(const KyError& e) override { failure = e.message(), ended = true; }
    void templateRenderCancelled() override { ended = true; }
    bool ended = false;
    std::string finished;
    std::string failure;
};

}  // namespace

// Through a renderer, the calls run on its thread, where its context lives, and the export shows
// their result.
TEST_F(KyTemplateLayerTest, ARenderersContextIsEditedOnItsThreadAndExportedAsEdited) {
    KY_REQUIRE_TOOLS("ffmpeg");
    const std::string a = picture("#FF0000"), b = picture("#00FF00");
    const std::vector<KyDynamicSlot> caption = {{b, 0, "dtext", {"Exported"}, {}}};
    // The same frame drawn here, with and without the new caption.
    bind({a, b});
    const std::vector<uint8_t> plain = frame(90);
    mTemplate->setDynamicSubTexts(caption);
    const std::vector<uint8_t> edited = frame(90);
    unbind();
    kytest::GLTestContext::instance().releaseCurrent();

    auto t = KyTemplate::create(kDynamic, KyTemplate::TypeExport);
    t->setReplaceableFilePaths({a, b});
    auto recorder = std::make_shared<EndRecorder>();
    auto render = KyTemplateRender::create(t);
    ASSERT_TRUE(render);
    render->setDelegate(recorder);
    render->setOutputPath(mDir.file("edited.mp4"));
    // Before a commit the renderer has no context.
    EXPECT_FALSE(t->segmentThatUsesFile(b));
    ASSERT_TRUE(t->commit());
    const KyTemplateHandle segment = t->segmentThatUsesFile(b);
    ASSERT_TRUE(segment);
    EXPECT_TRUE(t->getLayerForUIKey("dtext1.1", segment));
    t->setDynamicSubTexts(caption);
    ASSERT_TRUE(render->start());
    ASSERT_TRUE(KyCommon::drainMainQueueUntil([&] { return recorder->ended; }, std::chrono::seconds(120)));
    ASSERT_EQ(recorder->failure, "");
    ASSERT_EQ(recorder->finished, mDir.file("edited.mp4"));
    // The renderer lets its context go on its own thread after the finished report: from then on
    // the kept handle counts as null.
    bool released = false;
    for (int i = 0; i < 1000 && !released; ++i) {
        released = !t->getLayerForUIKey("dtext1.1", segment);
        if (!released) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(released);

    std::string raw;
    kytest::runCommand("ffmpeg -v error -i '" + recorder->finished +
                           "' -vf 'select=eq(n\\,90)' -frames:v 1 -f rawvideo -pix_fmt rgba -",
                       &raw);
    ASSERT_EQ(raw.size(), size_t(kWidth) * kHeight * 4);
    const std::vector<uint8_t> exported(raw.begin(), raw.end());
    kytest::GLTestContext::instance().makeCurrent();
    EXPECT_LT(bandDifference(exported, edited, 845, 915), 6.0);
    EXPECT_GT(bandDifference(exported, plain, 845, 915), bandDifference(exported, edited, 845, 915) + 1.0);
}

TEST(KyDynamicSlotTest, JsonMembersAreReadWithTheirKindsChecked) {
    EXPECT_FALSE(KyDynamicSlot::fromJson("{}"));
    EXPECT_FALSE(KyDynamicSlot::fromJson("[{"));
    const auto slots = KyDynamicSlot::fromJson(R"([
        {"img_path": "/u/a.png", "index": 2, "d_key_prefix": "dtext", "d_texts": ["one", 7, "two"],
         "d_img_paths": ["/u/x.png"]},
        {"img_path": 5, "index": "1", "d_key_prefix": ["x"], "d_texts": "one"},
        {"index": 1.9},
        {"index": 1e300},
        "not an object"])");
    ASSERT_TRUE(slots);
    ASSERT_EQ(slots->size(), 5u);
    const KyDynamicSlot& first = (*slots)[0];
    EXPECT_EQ(first.imgPath, "/u/a.png");
    EXPECT_EQ(first.index, 2);
    EXPECT_EQ(first.keyPrefix, "dtext");
    EXPECT_EQ(first.texts, (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(first.imgPaths, (std::vector<std::string>{"/u/x.png"}));
    const KyDynamicSlot& wrong = (*slots)[1];
    EXPECT_EQ(wrong.imgPath, "");
    EXPECT_EQ(wrong.index, 0);
    EXPECT_EQ(wrong.keyPrefix, "");
    EXPECT_TRUE(wrong.texts.empty());
    EXPECT_EQ((*slots)[2].index, 1);
    EXPECT_EQ((*slots)[3].index, std::numeric_limits<int>::max());
    EXPECT_TRUE((*slots)[4].texts.empty());
}
