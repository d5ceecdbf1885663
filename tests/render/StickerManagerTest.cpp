// Stickers over a render context on real GL: loading, placement read back from the frame, the
// two looping timelines, pausing, the removal queue, hit testing, and adding and removing from
// another thread while frames draw.
#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "comp/RenderAVLayer.h"
#include "foundation/SemaphoreGuard.h"
#include "foundation/math/Mat4.h"
#include "foundation/math/Quaternion.h"
#include "render/RenderContext.h"
#include "render/StickerMainComp.h"
#include "render/StickerManager.h"
#include "source/AVSource.h"
#include "support/GLTestContext.h"
#include "support/TestUtil.h"
#include "template/Config.h"
#include "template/StickerData.h"

using namespace Orrin::Core;

namespace {

// The size of the host frame in pixels. hostJson spells the same numbers out as text, so the two
// must be changed together.
constexpr int kW = 720;
constexpr int kH = 1280;

// The host has no layers and an opaque black background (colours put alpha first), so a red pixel
// in the frame can only come from a sticker. It runs 60 frames, the length at which drawUntil
// wraps.
std::string hostJson() {
    return R"({"version": "2.4.0", "type": 1, "fps": 25, "main": "main", "assets": [],
      "comps": [{"name": "main", "size": [720, 1280], "fps": 25, "duration": 60, "bg": "#FF000000",
                 "layers": []}]})";
}

// A sticker template: one solid of colour filling a w x h main composition of the given length.
std::string stickerJson(const std::string& colour, int w, int h, int duration, const std::string& sticker,
                        int type = 0x81) {
    // Anchor and position of the solid are both the middle of the composition, 50, 50 for 100 x
    // 100, so the solid covers it exactly. For an odd size both are rounded down alike and still
    // cancel.
    const std::string size = "[" + std::to_string(w) + ", " + std::to_string(h) + "]";
    // The type is written in decimal because JSON has no hex: the default 0x81 becomes 129, that
    // is the sticker bit 0x80 plus 1.
    return R"({"version": "2.4.0", "type": )" + std::to_string(type) + R"(, "fps": 25, "main": "s", "sticker": )" +
           sticker + R"(,
      "assets": [{"key": "fill", "type": 4, "name": ")" +
           colour + R"(", "size": )" + size + R"(}],
      "comps": [{"name": "s", "size": )" +
           size + R"(, "fps": 25, "duration": )" + std::to_string(duration) +
           R"(, "layers": [{"type": 1, "source": "fill", "range": [0, 0, )" + std::to_string(duration) +
           R"(], "transform": {"a": [)" + std::to_string(w / 2) + ", " + std::to_string(h / 2) + R"(], "p": [)" +
           std::to_string(w / 2) + ", " + std::to_string(h / 2) + R"(]}}]}]})";
}

// Runs an empty black host template on real GL and lets tests lay stickers over it. A test writes
// a sticker template with stickerJson, loads it through stickerConfig, adds it to mStickers and
// enables it, then draws a frame and reads single pixels back, or sets the sticker's time directly
// without drawing. Drawing stays on the test's own thread, which has the GL context, while other
// threads may call the manager.
class StickerManagerTest : public kytest::GLTest {
protected:
    void SetUp() override {
        kytest::GLTest::SetUp();
        ASSERT_TRUE(kytest::writeText(mHost.file("config.json"), hostJson()));
        mHostConfig = std::make_unique<Config>(mHost.path() + "/");
        mContext = std::make_unique<RenderContext>(mHostConfig.get(), false, 0u, -1);
        ASSERT_TRUE(mContext->isValid());
        mStickers = mContext->stickerManager();
    }
    void TearDown() override {
        // The manager works on the very Config objects the tests pass in, as loopIndex read back
        // from one of them shows, so the context goes first and the configs after it.
        mContext.reset();
        mConfigs.clear();
        kytest::GLTest::TearDown();
    }
    // A sticker template folder of its own; the Config stays alive with the test.
    Config* stickerConfig(const std::string& json) {
        // Each template needs a folder of its own because the file name config.json is fixed.
        auto dir = std::make_unique<kytest::TempDir>();
        EXPECT_TRUE(kytest::writeText(dir->file("config.json"), json));
        mConfigs.push_back(std::make_unique<Config>(dir->path() + "/"));
        mDirs.push_back(std::move(dir));
        // The pointer stays good when the vector grows, since the Config itself lives on the heap
        // and only its unique_ptr moves.
        return mConfigs.back().get();
    }
    // RGBA of the finished frame at (x, y); the root's target holds its rows from the top.
    std::vector<uint8_t> pixelAt(int64_t frame, int x, int y) {
        // Each call draws a whole new frame at frame / 25 seconds, so a call also carries out
        // removals that are waiting for the next draw.
        mContext->setCurrentCompTime(TimeUnit(frame, 25.0));
        mContext->draw(GLTexture());
        // The read has to stand between begin and end, which make the finished frame the one read
        // from.
        mContext->beginReadContent();
        std::vector<uint8_t> px = kytest::readFramebufferRGBA(0, x, y, 1, 1);
        mContext->endReadContent();
        return px;
    }
    // The size is tested first so that an empty read counts as not red instead of being indexed.
    // The limits of 200 and 50 leave room for blending and rounding.
    bool isRed(const std::vector<uint8_t>& px) { return px.size() == 4 && px[0] > 200 && px[1] < 50 && px[2] < 50; }
    // Draws frames on this (the GL) thread until done is set by a host thread.
    void drawUntil(const std::atomic<bool>& done) {
        int64_t frame = 0;
        while (!done) {
            // The hit test reads the time on the host thread under the draw lock: set it there.
            mContext->drawLock()->wait();
            // The frame wraps at 60, so the host keeps playing within its length however long the
            // other thread takes.
            mContext->setCurrentCompTime(TimeUnit(frame++ % 60, 25.0));
            mContext->drawLock()->signal();
            mContext->draw(GLTexture());
        }
    }
    size_t stickerLayers() {
        const std::vector<int> range = mContext->groupRange(LayerGroupTypeSticker);
        // The range is half open, so the difference of its ends is the number of layers, 0 for an
        // empty group.
        return static_cast<size_t>(range[1] - range[0]);
    }

    kytest::TempDir mHost;
    std::vector<std::unique_ptr<kytest::TempDir>> mDirs;
    std::unique_ptr<Config> mHostConfig;
    std::vector<std::unique_ptr<Config>> mConfigs;
    std::unique_ptr<RenderContext> mContext;
    StickerManager* mStickers = nullptr;
};

TEST_F(StickerManagerTest, RefusedTemplatesLoadNothing) {
    // Counted before any attempt, so whatever a refused template left registered would spoil the
    // totals checked further down.
    const size_t comps = mContext->allComps().size();
    const size_t sources = mContext->allSources().size();
    EXPECT_EQ(mStickers->add(nullptr, 0, false), "");
    EXPECT_EQ(mStickers->add(stickerConfig(stickerJson("#FFFF0000", 100, 100, 30, "{}", 1)), 0, false), "")
        << "no sticker bit";
    std::string noMain = stickerJson("#FFFF0000", 100, 100, 30, "{}");
    // The 11 characters replaced are exactly the text "main": "s" with its quotes. The template
    // then names a main composition x that its list does not hold.
    noMain.replace(noMain.find(R"("main": "s")"), 11, R"("main": "x")");
    EXPECT_EQ(mStickers->add(stickerConfig(noMain), 0, false), "");
    const std::string known = mStickers->add(stickerConfig(stickerJson("#FFFF0000", 100, 100, 30, "{}")), 0, false);
    ASSERT_FALSE(known.empty());
    // The template itself is good here; only the unknown reference id makes the call fail, and it
    // must load nothing.
    EXPECT_EQ(mStickers->insertAbove(stickerConfig(stickerJson("#FFFF0000", 10, 10, 30, "{}")), 0, "nobody"), "");
    EXPECT_EQ(mContext->allComps().size(), comps + 1) << "only the accepted sticker's composition";
    EXPECT_EQ(mContext->allSources().size(), sources + 2) << "its solid and its composition source";
    // An unknown id changes nothing and reads as nothing.
    mStickers->remove("nobody");
    mStickers->setTranslate("nobody", 1, 1);
    EXPECT_EQ(mStickers->layer("nobody"), nullptr);
    EXPECT_FALSE(mStickers->paused("nobody"));
    EXPECT_EQ(mStickers->position("nobody").x, 0.0f);
}

TEST_F(StickerManagerTest, PercentPlacementPutsTheAnchorPointThereAndResetKeepsIt) {
    // Anchor 9: the bottom-right corner of a 100 x 100 red square lands on (360, 640).
    Config* config = stickerConfig(stickerJson(
        "#FFFF0000", 100, 100, 60, R"({"absolute": false, "anchor": 9, "position": [50.0, 50.0], "loop": true})"));
    // 50 % of 720 x 1280 is (360, 640). With its bottom-right corner there the square covers 260
    // to 360 across and 540 to 640 down, and the four probes lie a few pixels inside or outside
    // those edges.
    const std::string id = mStickers->add(config, 0, false);
    ASSERT_FALSE(id.empty());
    EXPECT_FALSE(isRed(pixelAt(0, 355, 635))) << "disabled until enabled";
    mStickers->setEnable(id, true);
    // The second round repeats every check after the translation and scale at the end of the first
    // were reset, so the reset must return to the placement and not to the origin. The round also
    // serves as the frame number.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "placed" : "after reset");
        EXPECT_TRUE(isRed(pixelAt(round, 355, 635)));
        EXPECT_TRUE(isRed(pixelAt(round, 262, 542)));
        EXPECT_FALSE(isRed(pixelAt(round, 365, 645)));
        EXPECT_FALSE(isRed(pixelAt(round, 255, 535)));
        const Vec3 p = mStickers->position(id);
        // The position is the middle of the square, not the corner given in the template: 360 - 50
        // = 310 and 640 - 50 = 590.
        EXPECT_FLOAT_EQ(p.x, 310.0f);
        EXPECT_FLOAT_EQ(p.y, 590.0f);
        mStickers->setTranslate(id, 10, 10);
        mStickers->setScale(id, 2, 2);
        EXPECT_FLOAT_EQ(mStickers->scale(id).z, 1.0f) << "a zero depth scale would make the matrix singular";
        mStickers->resetTransform(id);
    }
    EXPECT_FLOAT_EQ(mStickers->scale(id).x, 1.0f);
}

TEST_F(StickerManagerTest, CornerAnchorsPinTheCorners) {
    // Without "absolute": false the position is read in pixels, so (720, 1280) below means the
    // bottom-right corner of the frame.
    const std::string topLeft = mStickers->add(
        stickerConfig(stickerJson("#FFFF0000", 100, 100, 60, R"({"anchor": 1, "position": [0.0, 0.0], "loop": true})")),
        0, false);
    const std::string bottomRight =
        mStickers->add(stickerConfig(stickerJson("#FFFF0000", 80, 60, 60,
                                                 R"({"anchor": 9, "position": [720.0, 1280.0], "loop": true})")),
                       0, false);
    mStickers->setEnable(topLeft, true);
    mStickers->setEnable(bottomRight, true);
    EXPECT_TRUE(isRed(pixelAt(0, 1, 1)));
    EXPECT_TRUE(isRed(pixelAt(1, 98, 98)));
    EXPECT_FALSE(isRed(pixelAt(2, 102, 102)));
    // The 80 x 60 square covers 640 to 720 across and 1220 to 1280 down. (718, 1278) and (641,
    // 1221) are inside it, (638, 1218) is outside.
    EXPECT_TRUE(isRed(pixelAt(3, kW - 2, kH - 2)));
    EXPECT_TRUE(isRed(pixelAt(4, kW - 79, kH - 59)));
    EXPECT_FALSE(isRed(pixelAt(5, kW - 82, kH - 62)));
}

TEST_F(StickerManagerTest, HitTestFindsTheTopmostSticker) {
    const std::string below =
        mStickers->add(stickerConfig(stickerJson("#FFFF0000", 200, 200, 60,
                                                 R"({"anchor": 1, "position": [100.0, 100.0], "loop": true})")),
                       0, false);
    const std::string above =
        mStickers->add(stickerConfig(stickerJson("#FF00FF00", 200, 200, 60,
                                                 R"({"anchor": 1, "position": [200.0, 200.0], "loop": true})")),
                       0, false);
    ASSERT_FALSE(below.empty());
    ASSERT_FALSE(above.empty());
    // The squares cover 100 to 300 and 200 to 400 on both axes, so 250 is in both, 150 in the
    // first only and 50 in neither. They were never enabled: the hit test goes by outline and
    // order.
    EXPECT_EQ(mStickers->getStickerAtPoint(250, 250), above) << "overlap: the later one in the group";
    EXPECT_EQ(mStickers->getStickerAtPoint(150, 150), below);
    EXPECT_EQ(mStickers->getStickerAtPoint(50, 50), "");
    // Swapping changes the order in the group only; the squares stay where they are and the
    // overlap now belongs to the other one.
    mStickers->swap(below, above);
    EXPECT_EQ(mStickers->getStickerAtPoint(250, 250), below);
    // A rotated sticker is hit inside its turned outline only.
    mStickers->setRotation(below, 45.0f);
    EXPECT_EQ(mStickers->getStickerAtPoint(105, 105), "") << "a corner of the unturned square";
    EXPECT_EQ(mStickers->getStickerAtPoint(200, 200), below);
}

TEST_F(StickerManagerTest, AddingAKnownIdAgainMovesItsOneLayer) {
    Config* config = stickerConfig(stickerJson("#FFFF0000", 50, 50, 60, "{}"));
    const std::string other = mStickers->add(stickerConfig(stickerJson("#FF00FF00", 50, 50, 60, "{}")), 0, false);
    const std::string id = mStickers->add(config, 0, false);
    // Counted after both stickers are loaded, so loading the known template a second time would
    // raise it.
    const size_t comps = mContext->allComps().size();
    EXPECT_EQ(mStickers->insertAt(config, 5, 0), id);
    // The same call again on purpose: the layer already stands at that place and must be neither
    // doubled nor lost.
    EXPECT_EQ(mStickers->insertAt(config, 5, 0), id);
    EXPECT_EQ(mStickers->insertBelow(config, 5, other), id);
    EXPECT_EQ(mStickers->insertAbove(config, 5, id), id) << "above itself: stays";
    EXPECT_EQ(stickerLayers(), 2u) << "one layer per sticker, never twice in the list";
    EXPECT_EQ(mContext->allComps().size(), comps) << "nothing loaded again";
    // The later inserts also move the start, from frame 0 of the first add to 5.
    EXPECT_EQ(mStickers->layer(id)->layerStartTime().frame(), 5);
}

TEST_F(StickerManagerTest, SegmentLoopingTable) {
    // S = 10, E = 40, I = 5, N = 2, template duration 60: P = 35, limit = 75.
    Config* config = stickerConfig(stickerJson(
        "#FFFF0000", 10, 10, 60,
        R"({"loop_type": 0, "start_time": 10, "end_time": 40, "interval": 5, "loop_num": 2, "loop": false})"));
    ASSERT_FALSE(mStickers->add(config, 0, false).empty());
    auto* main = dynamic_cast<StickerMainComp*>(mContext->comp(config->mainCompName()));
    ASSERT_NE(main, nullptr);
    // One period is P = E + I - S = 35 frames and the limit is S + N * P - I = 75. Below it the
    // frame is S + (r - S) % P, held at E during the interval: 44 gives 44, cut to 40, and 74
    // gives 10 + 29 = 39. From 75 on the rest plays from E, so 80 shows 45, and stops at the
    // duration, 60.
    struct Case {
        int64_t r;
        int64_t shown;
    } cases[] = {{0, 0},   {39, 39}, {40, 40}, {44, 40}, {45, 10}, {74, 39},
                 {75, 40}, {80, 45}, {95, 60}, {96, 60}, {500, 60}};
    for (const Case& c : cases) {
        // Sets the sticker's clock directly without drawing, so the times can be chosen freely.
        ASSERT_TRUE(mStickers->setStickerCurrentTime(main, TimeUnit(c.r, 25.0)));
        EXPECT_EQ(main->currentLocalTime().frame(), c.shown) << "r = " << c.r;
    }
    config->stickerData()->loop = true;
    // The table above ended at 500, so the remembered frame is cleared before an earlier time is
    // asked for.
    config->stickerData()->lastFrame = -1;
    ASSERT_TRUE(mStickers->setStickerCurrentTime(main, TimeUnit(int64_t{75}, 25.0)));
    // Endless looping knows no limit: 10 + (75 - 10) % 35 = 40, the start of the interval in the
    // second loop.
    EXPECT_EQ(main->currentLocalTime().frame(), 40);
    ASSERT_TRUE(mStickers->setStickerCurrentTime(main, TimeUnit(int64_t{150}, 25.0)));
    EXPECT_EQ(main->currentLocalTime().frame(), 10 + (150 - 10) % 35);
    EXPECT_FALSE(mStickers->setStickerCurrentTime(mContext.get(), TimeUnit())) << "not a sticker";
}

TEST_F(StickerManagerTest, WholeCompositionLoopingThenRemovalAtTheNextDraw) {
    // One loop is 30 frames plus an interval of 10, so two loops fill the frames 0 to 79. In the
    // interval the local time simply runs on from 30 to 39.
    Config* config = stickerConfig(stickerJson("#FFFF0000", 10, 10, 30, R"({"interval": 10, "loop_num": 2})"));
    const std::string id = mStickers->add(config, 0, false);
    ASSERT_FALSE(id.empty());
    mStickers->setEnable(id, true);
    auto* main = dynamic_cast<StickerMainComp*>(mContext->comp(config->mainCompName()));
    ASSERT_NE(main, nullptr);
    // Counted with the sticker loaded, so the removal must lower them by its one composition and
    // its two sources, the solid and the composition source.
    const size_t comps = mContext->allComps().size();
    const size_t sources = mContext->allSources().size();
    for (int64_t t = 0; t < 80; ++t) {
        ASSERT_TRUE(mStickers->setStickerCurrentTime(main, TimeUnit(t, 25.0)));
        EXPECT_EQ(main->currentLocalTime().frame(), t % 40) << t;
    }
    // The index counts from 0, so it is 1 during the second and last loop.
    EXPECT_EQ(config->stickerData()->loopIndex, 1);
    EXPECT_TRUE(mStickers->layer(id)->enabled());
    // Frame 80 = 2 * 40 is the first past the last loop. It disables the layer and queues the
    // removal; the deleting waits for the draw.
    ASSERT_TRUE(mStickers->setStickerCurrentTime(main, TimeUnit(int64_t{80}, 25.0)));
    EXPECT_FALSE(mStickers->layer(id)->enabled()) << "disabled at once";
    ASSERT_NE(mStickers->layer(id), nullptr) << "registered until the next draw";
    mContext->draw(GLTexture());
    EXPECT_EQ(mStickers->layer(id), nullptr);
    EXPECT_EQ(stickerLayers(), 0u);
    EXPECT_EQ(mContext->allComps().size(), comps - 1);
    EXPECT_EQ(mContext->allSources().size(), sources - 2);
}

TEST_F(StickerManagerTest, PausedStickerHoldsItsFrame) {
    Config* config = stickerConfig(stickerJson("#FFFF0000", 10, 10, 100, R"({"loop": true})"));
    const std::string id = mStickers->add(config, 0, false);
    auto* main = dynamic_cast<StickerMainComp*>(mContext->comp(config->mainCompName()));
    ASSERT_NE(main, nullptr);
    for (int64_t t = 0; t <= 60; ++t) {
        // Paused before frame 21 is set, so 20 is the last one shown and is held.
        if (t == 21) mStickers->pause(id);
        if (t == 50) mStickers->resume(id);
        mStickers->setStickerCurrentTime(main, TimeUnit(t, 25.0));
        // After resuming, frame 50 shows 50 and not 21: the timeline runs on beneath the pause and
        // the sticker jumps to it.
        EXPECT_EQ(main->currentLocalTime().frame(), t > 20 && t < 50 ? 20 : t) << t;
    }
    mStickers->pause(id);
    EXPECT_TRUE(mStickers->paused(id));
    mStickers->restart(id);
    EXPECT_FALSE(mStickers->paused(id));
}

TEST_F(StickerManagerTest, RemoveTwiceBeforeADrawSkipsTheSecondEntry) {
    const std::string a = mStickers->add(stickerConfig(stickerJson("#FFFF0000", 10, 10, 30, "{}")), 0, false);
    const std::string b = mStickers->add(stickerConfig(stickerJson("#FF00FF00", 10, 10, 30, "{}")), 0, true);
    mStickers->remove(a);
    // The layer still exists until the draw, so this call queues the same id again. The draw then
    // meets an id that is already gone.
    mStickers->remove(a);
    EXPECT_FALSE(mStickers->layer(a)->enabled());
    mContext->draw(GLTexture());
    EXPECT_EQ(mStickers->layer(a), nullptr);
    ASSERT_NE(mStickers->layer(b), nullptr);
    // Takes effect at the next draw as well, like a single removal.
    mStickers->removeAll();
    mContext->draw(GLTexture());
    EXPECT_EQ(mStickers->layer(b), nullptr);
    EXPECT_EQ(stickerLayers(), 0u);
}

TEST_F(StickerManagerTest, AddAndRemoveFromAnotherThreadWhileFramesDraw) {
    std::vector<Config*> configs;
    // Loaded before the thread starts, because stickerConfig changes vectors of the fixture that
    // no lock guards.
    for (int i = 0; i < 6; ++i) configs.push_back(stickerConfig(stickerJson("#FFFF0000", 20, 20, 30, "{}")));
    std::atomic<bool> done{false};
    std::thread host([&] {
        // The same six configs come back each round, so depending on how the draws fall an add
        // meets a sticker that is still queued for removal or one already gone.
        for (int round = 0; round < 3; ++round) {
            std::vector<std::string> ids;
            for (Config* config : configs) {
                ids.push_back(mStickers->add(config, 0, round % 2 == 0));
                mStickers->setEnable(ids.back(), true);
                mStickers->getStickerAtPoint(10, 10);
            }
            for (const std::string& id : ids) mStickers->remove(id);
        }
        mStickers->removeAll();
        // Set last, so frames keep drawing through every add and remove.
        done = true;
    });
    drawUntil(done);
    host.join();
    // Carries out what was still queued when the drawing loop saw done.
    mContext->draw(GLTexture());
    EXPECT_EQ(stickerLayers(), 0u);
}

// ---- media of replaceable assets ----

// A 100 x 100 sticker at 20 fps, 30 frames long with an interval of 10 (a period of 40 frames):
// replaceable assets a0 (red) and a1 (cyan) shown by one layer each, a2 shown by none.
std::string replaceableStickerJson() {
    // a1 is a 20 x 20 square in the sticker's top-left corner, clear of the probes of a0.
    std::string assets;
    // Each asset gets an empty "ui" object, which is enough to have it counted as replaceable.
    for (const char* key : {"a0", "a1", "a2"}) {
        if (!assets.empty()) assets += ", ";
        // The std::string makes this compare the text and not two pointers. a0 gets 100, a1 and a2
        // get 20.
        const std::string side = key == std::string("a0") ? "100" : "20";
        const std::string colour = side == "100" ? "#FFFF0000" : "#FF00FFFF";
        assets += std::string(R"({"key": ")") + key + R"(", "type": 4, "name": ")" + colour + R"(", "size": [)" + side +
                  ", " + side + R"(], "ui": {}})";
    }
    // The order matters: a0 is layer 0 and a1 layer 1, so for these two assetLayer takes the same
    // index as the replacement calls.
    const std::string layers =
        R"({"type": 1, "source": "a0", "range": [0, 0, 30], "transform": {"a": [50, 50], "p": [50, 50]}},
           {"type": 1, "source": "a1", "range": [0, 0, 30], "transform": {"a": [10, 10], "p": [10, 10]}})";
    // Anchor 1 at (100, 200) puts the sticker over 100 to 200 across and 200 to 300 down, so a
    // frame pixel minus (100, 200) is the place in the sticker. Type 129 is 0x81.
    return R"({"version": "2.4.0", "type": 129, "fps": 20, "main": "s",
      "sticker": {"anchor": 1, "position": [100.0, 200.0], "interval": 10, "loop": true},
      "assets": [)" +
           assets + R"(], "comps": [{"name": "s", "size": [100, 100], "fps": 20, "duration": 30,
      "layers": [)" +
           layers + "]}]}";
}

// Adds and enables one sticker with replaceable assets, then lets tests swap its media by sticker
// id and asset index. mMain is the sticker's own composition, whose layers show what each
// replacement did. mMain and the layers below it are borrowed and go away when a draw removes the
// sticker.
class StickerReplaceTest : public StickerManagerTest {
protected:
    void SetUp() override {
        StickerManagerTest::SetUp();
        // Taken before the sticker is added, so that after its removal the registry can be
        // compared with a context that never had it.
        mComps = mContext->allComps().size();
        mSources = mContext->allSources().size();
        mConfig = stickerConfig(replaceableStickerJson());
        mId = mStickers->add(mConfig, 0, false);
        ASSERT_FALSE(mId.empty());
        mStickers->setEnable(mId, true);
        mMain = dynamic_cast<StickerMainComp*>(mContext->comp(mConfig->mainCompName()));
        ASSERT_NE(mMain, nullptr);
    }
    std::string picture(const std::string& name, const std::string& colour, int w, int h) {
        const std::string path = mMedia.file(name);
        EXPECT_EQ(kytest::runCommand("convert -size " + std::to_string(w) + "x" + std::to_string(h) + " xc:'" + colour +
                                     "' PNG24:" + path),
                  0);
        return path;
    }
    std::string video() {
        // Two seconds at 20 fps are 40 frames, just the length of one sticker loop.
        const std::string path = mMedia.file("clip.mp4");
        EXPECT_EQ(kytest::runCommand("ffmpeg -v error -y -f lavfi -i testsrc2=size=160x90:rate=20:duration=2 "
                                     "-pix_fmt yuv420p " +
                                     path),
                  0);
        return path;
    }
    // Only 0 and 1 are good: a2 has no layer, and at() throws for it.
    RenderAVLayer* assetLayer(size_t n) { return dynamic_cast<RenderAVLayer*>(mMain->layers().at(n)); }

    kytest::TempDir mMedia;
    size_t mComps = 0;
    size_t mSources = 0;
    Config* mConfig = nullptr;
    std::string mId;
    StickerMainComp* mMain = nullptr;
};

TEST_F(StickerReplaceTest, FailedReplacementsLeaveTheStickerAndTheRegistryAsTheyWere) {
    const std::string bad = mMedia.file("bad.png");
    ASSERT_TRUE(kytest::writeText(bad, "not a picture"));
    AVSource* before = assetLayer(0)->layerSource();
    const size_t comps = mContext->allComps().size();
    const size_t sources = mContext->allSources().size();
    // Covers the ways to fail one by one: an undecodable file, an absent file, an asset without a
    // layer, an index past the assets and an unknown sticker. Each goes through both calls, and
    // whatever was built on the way must be gone again.
    struct Case {
        std::string id;
        std::string path;
        int index;
    } cases[] = {{mId, bad, 0},
                 {mId, mMedia.file("missing.png"), 0},
                 {mId, bad, 2} /* no layer shows a2 */,
                 {mId, bad, 7},
                 {"nobody", bad, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " at " + std::to_string(c.index));
        EXPECT_FALSE(mStickers->replaceSource(c.id, c.path, c.index, true));
        EXPECT_FALSE(mStickers->replaceSourceWithNoCrop(c.id, c.path, c.index));
        EXPECT_EQ(mContext->allComps().size(), comps);
        EXPECT_EQ(mContext->allSources().size(), sources);
        EXPECT_EQ(assetLayer(0)->layerSource(), before);
        EXPECT_EQ(mStickers->getCropLayer(c.id, c.index), nullptr);
    }
    EXPECT_TRUE(mStickers->getReplacedSourcePaths(mId).empty());
    EXPECT_EQ(mStickers->getReplaceableAssetCount(mId), 3) << "a2 counts though no layer shows it";
    EXPECT_EQ(mStickers->getReplaceableAssetCount("nobody"), 0);
    // (150, 250) is the middle of the sticker, where a0 must still draw its own red.
    EXPECT_TRUE(isRed(pixelAt(0, 150, 250)));
}

TEST_F(StickerReplaceTest, ReplacingTwiceShowsTheSecondAndKeepsBothUntilTheStickerGoes) {
    KY_REQUIRE_TOOLS("convert");
    // 400 x 200 into 100 x 100: scaled by the larger ratio, 0.5, it covers the whole slot.
    const std::string green = picture("green.png", "#00FF00", 400, 200);
    // 50 x 100 into the slot has the ratios 2 and 1; the larger makes it 100 x 200, with the
    // surplus height cut off.
    const std::string blue = picture("blue.png", "#0000FF", 50, 100);
    const size_t comps = mContext->allComps().size();
    const size_t sources = mContext->allSources().size();
    AVSource* original = assetLayer(0)->layerSource();

    ASSERT_TRUE(mStickers->replaceSource(mId, green, 0, false));
    RenderAVLayer* first = mStickers->getCropLayer(mId, 0);
    ASSERT_NE(first, nullptr);
    AVSource* firstShown = assetLayer(0)->layerSource();
    EXPECT_NE(firstShown, original);
    EXPECT_FLOAT_EQ(first->getScale(0).x, 0.5f);
    // The first point is (25, 25) inside the sticker, just clear of the 20 x 20 square of a1 that
    // lies over a0.
    for (auto [x, y] : {std::pair{125, 225}, std::pair{150, 250}, std::pair{198, 298}}) {
        const std::vector<uint8_t> px = pixelAt(1, x, y);
        EXPECT_TRUE(px[1] > 200 && px[0] < 50) << x << "," << y;
    }
    EXPECT_EQ(mContext->source(original->key()), original) << "unloaded, still registered";

    ASSERT_TRUE(mStickers->replaceSource(mId, blue, 0, false));
    EXPECT_NE(mStickers->getCropLayer(mId, 0), first);
    // Only the latest path is kept for an index, though the sources of both replacements are still
    // registered.
    EXPECT_EQ(mStickers->getReplacedSourcePaths(mId), (std::map<int, std::string>{{0, blue}}));
    EXPECT_EQ(mContext->allComps().size(), comps + 2) << "both crop compositions stay";
    // Each cropped replacement registers two sources, the media and the composition source that
    // shows it cropped, hence 4 for two.
    EXPECT_EQ(mContext->allSources().size(), sources + 4);
    EXPECT_EQ(mContext->source(firstShown->key()), firstShown);
    // 50 x 100 scaled by 2: the slot is blue edge to edge.
    for (auto [x, y] : {std::pair{125, 250}, std::pair{150, 250}, std::pair{198, 250}}) {
        const std::vector<uint8_t> px = pixelAt(2, x, y);
        EXPECT_TRUE(px[2] > 200 && px[1] < 50 && px[0] < 50) << x << "," << y;
    }

    // Without crop the layer shows the file itself; the earlier crop layer is still reported.
    ASSERT_TRUE(mStickers->replaceSourceWithNoCrop(mId, green, 0));
    // The full width of 400 shows that no crop composition stands between layer and file.
    EXPECT_EQ(assetLayer(0)->layerSource()->width(false), 400);
    EXPECT_NE(mStickers->getCropLayer(mId, 0), nullptr);
    Mat4 crop;
    Mat4 full;
    EXPECT_TRUE(mStickers->getCropLayerTransform(mId, 0, crop, full));
    ASSERT_TRUE(mStickers->replaceSourceWithNoCrop(mId, blue, 1));
    EXPECT_FALSE(mStickers->getCropLayerTransform(mId, 1, crop, full)) << "replaced without crop only";

    mStickers->remove(mId);
    mContext->draw(GLTexture());
    // Compared with the counts from before the sticker was added, so the crop compositions and the
    // media of all four replacements must go too.
    EXPECT_EQ(mContext->allComps().size(), mComps) << "every composition made goes with the sticker";
    EXPECT_EQ(mContext->allSources().size(), mSources);
}

TEST_F(StickerReplaceTest, AdaptedVideoPlaysOnAcrossLoopsAndAStillPictureDoesNot) {
    KY_REQUIRE_TOOLS("convert", "ffmpeg");
    const std::string clip = video();
    const std::string still = picture("still.png", "#00FF00", 100, 100);
    ASSERT_TRUE(mStickers->replaceSource(mId, clip, 0, true));
    AVSource* playing = assetLayer(0)->layerSource();
    ASSERT_NE(playing, nullptr);
    // Period P = 30 + 10 = 40 frames at 20 fps: loop k starts k * 2 s further into the video.
    struct Case {
        int64_t frame;
        double offset;
    } cases[] = {{0, 0.0}, {39, 0.0}, {40, 2.0}, {85, 4.0}, {119, 4.0}};
    for (const Case& c : cases) {
        // The offset is the whole number of loops done times 2 seconds: 85 / 40 is 2 loops, so 4
        // seconds, and 119 is still in that loop.
        ASSERT_TRUE(mStickers->setStickerCurrentTime(mMain, TimeUnit(c.frame, 20.0)));
        EXPECT_DOUBLE_EQ(playing->offsetTime(), c.offset) << "frame " << c.frame;
    }
    // A still picture adapted in its place leaves the loops: its source keeps no offset.
    ASSERT_TRUE(mStickers->replaceSource(mId, still, 0, true));
    AVSource* picture = assetLayer(0)->layerSource();
    ASSERT_NE(picture, playing);
    // Frame 125 lies in loop 3, where a video that follows would stand at 6. The replaced one
    // keeps the 4 it had at frame 119, and the picture stays at 0.
    ASSERT_TRUE(mStickers->setStickerCurrentTime(mMain, TimeUnit(int64_t{125}, 20.0)));
    EXPECT_DOUBLE_EQ(picture->offsetTime(), 0.0);
    EXPECT_DOUBLE_EQ(playing->offsetTime(), 4.0) << "no longer follows the loops";
    // A video put back follows from the next loop on.
    ASSERT_TRUE(mStickers->replaceSource(mId, clip, 0, true));
    AVSource* again = assetLayer(0)->layerSource();
    ASSERT_TRUE(mStickers->setStickerCurrentTime(mMain, TimeUnit(int64_t{126}, 20.0)));
    // 126 / 40 is 3 loops of 2 seconds. The video is a fresh source, yet it takes the full offset
    // at once.
    EXPECT_DOUBLE_EQ(again->offsetTime(), 6.0);
}

TEST_F(StickerReplaceTest, CropTransformRoundTrip) {
    KY_REQUIRE_TOOLS("convert");
    ASSERT_TRUE(mStickers->replaceSource(mId, picture("wide.png", "#00FF00", 400, 200), 0, false));
    RenderAVLayer* crop = mStickers->getCropLayer(mId, 0);
    ASSERT_NE(crop, nullptr);
    const Vec3 anchor = crop->getAnchor(0);
    // Quaternion takes radians while the layer reports degrees: 57.29578 is 180 / pi, so the 30
    // degrees come back below.
    const float turn = 30.0f / 57.29578f;
    Mat4 wanted;
    // Built around the layer's own anchor, because the matrix is taken apart into position, turn
    // and scale about that point; another anchor would give another position.
    wanted.compose(anchor, Vec3(40.0f, 60.0f, 0.0f), Quaternion(Vec3(0.0f, 0.0f, 1.0f), turn), Vec3(0.7f, 0.4f, 1.0f));
    ASSERT_TRUE(mStickers->setCropLayerTransform(mId, 0, wanted));
    EXPECT_NEAR(crop->getPosition(0).x, 40.0f, 1e-3f);
    EXPECT_NEAR(crop->getPosition(0).y, 60.0f, 1e-3f);
    EXPECT_NEAR(crop->getRotation(0).z, 30.0f, 1e-2f);
    EXPECT_NEAR(crop->getScale(0).y, 0.4f, 1e-4f);

    Mat4 cropMatrix;
    Mat4 full;
    ASSERT_TRUE(mStickers->getCropLayerTransform(mId, 0, cropMatrix, full));
    // The crop layer's anchor lands at its position inside the slot, and the slot's layer stands
    // unmoved at the sticker's top-left corner, (100, 200) in the template.
    const Vec3 inSlot = cropMatrix * anchor;
    // The slot's layer adds only the sticker's corner: 40 + 100 = 140 and 60 + 200 = 260.
    const Vec3 inTemplate = full * anchor;
    EXPECT_NEAR(inSlot.x, 40.0f, 1e-3f);
    EXPECT_NEAR(inTemplate.x, 140.0f, 1e-3f);
    EXPECT_NEAR(inTemplate.y, 260.0f, 1e-3f);

    const Vec3 p = crop->getPosition(0);
    const Vec3 s = crop->getScale(0);
    const Vec3 r = crop->getRotation(0);
    // Writing back the matrix just read must change nothing, so a host can read, alter and write
    // over and over without drift.
    ASSERT_TRUE(mStickers->setCropLayerTransform(mId, 0, cropMatrix));
    EXPECT_NEAR(crop->getPosition(0).x, p.x, 1e-3f);
    EXPECT_NEAR(crop->getPosition(0).y, p.y, 1e-3f);
    EXPECT_NEAR(crop->getScale(0).x, s.x, 1e-4f);
    EXPECT_NEAR(crop->getScale(0).y, s.y, 1e-4f);
    EXPECT_NEAR(crop->getRotation(0).z, r.z, 1e-3f);

    Mat4 untouched;
    // A translation that is easy to recognise: if the failed call wrote to its outputs, the origin
    // would no longer map to x = 1.
    untouched.setTranslate(1.0f, 2.0f, 3.0f);
    Mat4 untouchedFull = untouched;
    // Asset 1 was never replaced, so it has no crop layer to report.
    EXPECT_FALSE(mStickers->getCropLayerTransform(mId, 1, untouched, untouchedFull));
    EXPECT_FLOAT_EQ((untouched * Vec3(0.0f, 0.0f, 0.0f)).x, 1.0f);
    EXPECT_FALSE(mStickers->setCropLayerTransform("nobody", 0, wanted));
}

TEST_F(StickerReplaceTest, CropLayerMovedFromAnotherThreadWhileFramesDraw) {
    KY_REQUIRE_TOOLS("convert");
    ASSERT_TRUE(mStickers->replaceSource(mId, picture("wide.png", "#00FF00", 400, 200), 0, false));
    std::atomic<bool> done{false};
    std::thread host([&] {
        for (int i = 0; i < 40; ++i) {
            Mat4 crop;
            Mat4 full;
            if (mStickers->getCropLayerTransform(mId, 0, crop, full)) {
                Mat4 moved;
                moved.setTranslate(static_cast<float>(i % 3), 0.0f, 0.0f);
                // The shift stands on the left, so it is applied after the crop matrix and moves
                // in the slot's pixels whatever the layer's scale. Each round builds on the last,
                // with steps of 0, 1 and 2 pixels.
                mStickers->setCropLayerTransform(mId, 0, moved * crop);
            }
            EXPECT_EQ(mStickers->getReplaceableAssetCount(mId), 3);
            EXPECT_EQ(mStickers->getReplacedSourcePaths(mId).size(), 1u);
            EXPECT_NE(mStickers->getCropLayer(mId, 0), nullptr);
        }
        done = true;
    });
    // The frames draw here on the GL thread while the host thread reads and writes the same crop
    // layer.
    drawUntil(done);
    host.join();
}

// Disabled: the sticker's content comes out upside down inside its placed outline (a1, the
// sticker's top-left square, is read at its bottom-left), while a template layer at the top of
// the frame reads at the top. Enable once nested sticker compositions draw upright.
TEST_F(StickerReplaceTest, StickerContentIsUpright) {
    const std::vector<uint8_t> topLeft = pixelAt(0, 110, 210);
    const std::vector<uint8_t> bottomLeft = pixelAt(0, 110, 290);
    EXPECT_TRUE(topLeft[1] > 200 && topLeft[2] > 200 && topLeft[0] < 50) << "a1 at the sticker's top-left";
    EXPECT_TRUE(isRed(bottomLeft));
}

}  // namespace
