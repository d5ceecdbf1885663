// The public sticker manager on a template bound to a render session: only sticker templates are
// added, the hit test and the box find the sticker, the defaults for no id and unknown ids, and a
// removed sticker's Config stays alive for as long as the engine still reads it.
#include "api/template/KyStickerManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "BoundTemplate.h"
#include "api/internal/EngineAccess.h"
#include "api/template/KyTemplate.h"
#include "foundation/TimeUnit.h"
#include "render/RenderContext.h"
#include "render/StickerManager.h"
#include "support/LogCapture.h"
#include "support/TestUtil.h"

namespace {

const char* kHost = R"({"version": "2.4.0", "type": 1, "fps": 25, "main": "main", "assets": [],
  "comps": [{"name": "main", "size": [720, 1280], "fps": 25, "duration": 60, "bg": "#FF000000", "layers": []}]})";

// A 100 × 100 red square whose bottom-right corner sits at the host's centre (360, 640).
const char* kSticker = R"({"version": "2.4.0", "type": 129, "fps": 25, "main": "s",
  "sticker": {"absolute": false, "anchor": 9, "position": [50.0, 50.0], "loop": true},
  "assets": [{"key": "fill", "type": 4, "name": "#FFFF0000", "size": [100, 100]}],
  "comps": [{"name": "s", "size": [100, 100], "fps": 25, "duration": 30, "layers": [
    {"type": 1, "source": "fill", "range": [0, 0, 30], "transform": {"a": [50, 50], "p": [50, 50]}}]}]})";

class KyStickerManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        mTemplate = KyTemplate::create(kytest::writeTemplate(mDir.file("host"), kHost), KyTemplate::TypePreview);
        ASSERT_TRUE(mTemplate && mTemplate->isVaild());
        mSession = kytest::bindTemplate(mTemplate);
        ASSERT_TRUE(mSession && mSession->renderContext());
        mStickers = mTemplate->stickerManager();
        ASSERT_TRUE(mStickers);
        mStickerFolder = kytest::writeTemplate(mDir.file("sticker"), kSticker);
    }
    void TearDown() override {
        mStickers.reset();
        mSession.reset();
    }
    void drawFrame() {
        mSession->seek(Orrin::Core::TimeUnit(int64_t{0}, 25.0));
        mSession->drawFrame();
    }

    kytest::TempDir mDir;
    std::shared_ptr<KyTemplate> mTemplate;
    std::unique_ptr<Orrin::Core::TemplateRenderSession> mSession;
    std::shared_ptr<KyStickerManager> mStickers;
    std::string mStickerFolder;
};

}  // namespace

TEST_F(KyStickerManagerTest, OnlyStickerTemplatesAreAdded) {
    std::optional<std::string> id;
    const std::string log = kytest::captureLog([&] { id = mStickers->addSticker(mDir.file("host")); });
    EXPECT_FALSE(id.has_value());
    EXPECT_NE(log.find("sticker path error"), std::string::npos);
    EXPECT_FALSE(mStickers->addSticker("").has_value());
    id = mStickers->addSticker(mStickerFolder);
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(mStickers->getStickerOriginalSize(*id).width, 100.0);
    EXPECT_EQ(mStickers->getStickerOriginalSize(*id).height, 100.0);
    // The id is the engine's name of the sticker's main composition.
    EXPECT_EQ(EngineAccess::firstStickerConfig(*mStickers)->mainCompName(), *id);
}

TEST_F(KyStickerManagerTest, HitTestBoxAndTheDefaultsOfNoIdAndUnknownIds) {
    const std::string id = mStickers->addSticker(mStickerFolder).value_or("");
    ASSERT_FALSE(id.empty());
    drawFrame();
    EXPECT_EQ(mStickers->getStickerAtPoint({300, 600}).value_or("nil"), id);
    EXPECT_EQ(mStickers->getStickerAtPoint({100, 100}).value_or("nil"), "");
    const KyRect box = mStickers->getBoundingBox(id);
    EXPECT_NEAR(box.x, 260, 0.5);
    EXPECT_NEAR(box.y, 540, 0.5);
    EXPECT_NEAR(box.width, 100, 0.5);
    EXPECT_NEAR(box.height, 100, 0.5);

    EXPECT_EQ(mStickers->getStickerScale("").x, 1.0);
    EXPECT_EQ(mStickers->getStickerScale("").y, 1.0);
    EXPECT_EQ(mStickers->getStickerScale("nobody").x, 0.0);
    EXPECT_EQ(mStickers->getStickerScale("nobody").y, 0.0);
    EXPECT_EQ(mStickers->getBoundingBox("nobody").width, 0.0);
    EXPECT_FALSE(mStickers->getStickerPaused("nobody"));
    EXPECT_EQ(mStickers->getStickerRotation("nobody"), 0.0f);
    // An asset that was never replaced with cropping has no crop layer.
    mStickers->setSourceScale(id, 0, 2, 2);
    EXPECT_EQ(mStickers->getSourceScale(id, 0).x, 1.0);

    mStickers->setStickerScale(id, 2, 3);
    mStickers->setStickerRotate(id, 30);
    mStickers->setStickerPosition(id, {10, 20});
    EXPECT_EQ(mStickers->getStickerScale(id).y, 3.0);
    EXPECT_NEAR(mStickers->getStickerRotation(id), 30.0f, 1e-3);
    EXPECT_EQ(mStickers->getStickerPositon(id).x, 10.0);
    mStickers->pauseSticker(id);
    EXPECT_TRUE(mStickers->getStickerPaused(id));
    mStickers->resumeSticker(id);
    EXPECT_FALSE(mStickers->getStickerPaused(id));
}

TEST_F(KyStickerManagerTest, ARemovedStickersConfigOutlivesTheEnginesLastUse) {
    const std::string id = mStickers->addSticker(mStickerFolder).value_or("");
    ASSERT_FALSE(id.empty());
    mStickers->pauseSticker(id);
    mStickers->removeSticker(id);
    EXPECT_EQ(mStickers->getStickerOriginalSize(id).width, 0.0);
    // Until the next draw the engine still holds the sticker and reads its Config.
    Orrin::Core::StickerManager* engine = mSession->renderContext()->stickerManager();
    ASSERT_NE(engine->layer(id), nullptr);
    EXPECT_TRUE(engine->paused(id)) << "read from the removed sticker's Config";
    EXPECT_EQ(EngineAccess::retiredStickerConfigs(*mStickers), 1u);
    drawFrame();
    EXPECT_EQ(engine->layer(id), nullptr) << "freed at the draw";
    mStickers->removeSticker(id);
    EXPECT_EQ(EngineAccess::retiredStickerConfigs(*mStickers), 0u) << "let go once the engine freed it";

    // Stickers still there when the context goes: their Configs are handed to the owner, which
    // keeps them until the context is deleted; the manager itself is detached.
    const std::string again = mStickers->addSticker(mStickerFolder).value_or("");
    ASSERT_FALSE(again.empty());
    std::shared_ptr<KyStickerManager> kept = mStickers;
    mSession.reset();
    EXPECT_EQ(mTemplate->stickerManager(), nullptr);
    EXPECT_FALSE(kept->getStickerAtPoint({300, 600}).has_value()) << "detached";
    EXPECT_EQ(kept->getStickerScale(again).x, 1.0);
}
