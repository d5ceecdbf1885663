// Sticker tracks: the template drawn on the track's layer, its default duration, the swap of a new
// sticker at the next frame, a template that cannot be built, copies, the release of everything
// the track registered, and the project document.
#include <gtest/gtest.h>

#include "EditTestUtil.h"
#include "edit/KyEditManagerInternal.h"
#include "edit/KyStickerTrackImpl.h"
#include "edit/WyEditRender.h"
#include "effect/TemplateEffectTestUtil.h"
#include "source/AVSource.h"
#include "support/LogCapture.h"

using namespace KyEdit;

namespace {

// The canvas is twice the sticker's 100-pixel edge, so a sticker in the middle covers about 50 to
// 149 on both axes. Pixel (100, 100) then lies on the sticker and (10, 10) on the background.
constexpr int kSize = 200;

class KyStickerTrackImplTest : public kytest::GLTest {
protected:
    void SetUp() override {
        // The GL fixture has to be set up before the session, which draws with it.
        kytest::GLTest::SetUp();
        session = edittest::newSession(kSize, kSize, 25, false);
        // The session is longer than the tests need: the highest frame drawn is 11.
        session->setDurationInFrame(250);
        session->setBackgroundColor(KyWYColor{0.0f, 0.0f, 0.0f, 1.0f});
    }

    // A 100 x 100 sticker of one colour (#AARRGGBB), 2 s long.
    KyWYResource sticker(const std::string& name, const std::string& colour) {
        // The name is also the folder below dir, so the tests recognise a sticker by comparing
        // resourcePath() with dir.file(name).
        return KyWYResource(
            KyWYResourceTypeSticker,
            templatetest::writeTemplate(dir, name, 66, 100, 100, 50, templatetest::solidAsset("c", colour, 100, 100),
                                        templatetest::solidLayer("c", 100, 100, 50)));
    }

    // Returns null when the session refuses the resource. Otherwise the track starts at 0.0 in a
    // group of its own. The pointer is borrowed from the session, and tests that need the error
    // code of a creation call createStickerTrack themselves.
    KyStickerTrackImpl* stickerTrack(const KyWYResource& resource, double duration = 5.0) {
        auto* track = dynamic_cast<KyStickerTrackImpl*>(session->createStickerTrack(resource, duration, nullptr));
        if (track != nullptr) session->addGroupAtIndex(-1)->addTrack(track->trackId(), 0.0);
        return track;
    }

    // The centre pixel (the sticker) and a corner (the background) of a frame.
    std::vector<int> centre(int64_t frame) {
        // Drawing is a side effect that tests rely on: a waiting sticker is swapped in here, so
        // some call centre() only to move the track on by one frame.
        const std::vector<uint8_t> rgba = edittest::drawnFrame(*session, frame, kSize, kSize);
        // Four bytes per pixel, row by row: (100 * 200 + 100) * 4 = byte 80400. Alpha is left out
        // of the result.
        const uint8_t* p = &rgba[(100 * kSize + 100) * 4];
        return {p[0], p[1], p[2]};
    }

    WyEditRender* render() { return session->internal()->render(); }

    // Members are destroyed in reverse order, so the session with its tracks goes before the
    // folder that holds their templates.
    kytest::TempDir dir;
    std::unique_ptr<KyWYEditManager> session;
};

}  // namespace

TEST_F(KyStickerTrackImplTest, StickerIsDrawnAndLoopsByDefault) {
    KyWY_ERROR_CODE error = KyWY_ERROR_FAILED;
    // A dynamic_cast of null is null, so the one assertion below covers both a refused resource
    // and a track of another class.
    auto* track = dynamic_cast<KyStickerTrackImpl*>(session->createStickerTrack(sticker("red", "#FFFF0000"), &error));
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(error, KyWY_ERROR_SUCCESS);
    session->addGroupAtIndex(-1)->addTrack(track->trackId(), 0.0);
    EXPECT_EQ(track->trackType(), KyWYTrackTypeSticker);
    EXPECT_TRUE(track->isValid());
    EXPECT_TRUE(track->loop());
    EXPECT_DOUBLE_EQ(track->trackSourceDuration(), 2.0);
    ASSERT_NE(track->resource(), nullptr);
    EXPECT_TRUE(track->getReplaceableAssets().empty());
    EXPECT_EQ(centre(10), (std::vector<int>{255, 0, 0}));
    const std::vector<uint8_t> rgba = edittest::drawnFrame(*session, 11, kSize, kSize);
    // Byte (10 * 200 + 10) * 4 = 8040 is the red channel. It would be 255 if the sticker reached
    // this far.
    EXPECT_EQ(rgba[(10 * kSize + 10) * 4], 0) << "outside the 100 x 100 sticker";

    // An empty resource and a package of the wrong kind are both refused, but with different
    // codes.
    EXPECT_EQ(session->createStickerTrack(KyWYResource(), &error), nullptr);
    EXPECT_EQ(error, KyWY_ERROR_INVALID_RESOURCE);
    EXPECT_EQ(session->createStickerTrack(templatetest::invertFilter(dir), &error), nullptr);
    EXPECT_EQ(error, KyWY_ERROR_RESOURCE_TYPE);
}

TEST_F(KyStickerTrackImplTest, DurationOfZeroOrLessIsThreeSeconds) {
    const KyWYResource resource = sticker("red", "#FFFF0000");
    // 1e-7 is above zero and still becomes 3.0, so the default applies to tiny values as well, not
    // just to the range that the test name gives.
    for (const auto& [given, expected] :
         std::vector<std::pair<double, double>>{{0.0, 3.0}, {-1.0, 3.0}, {1e-7, 3.0}, {2.5, 2.5}}) {
        KyStickerTrackImpl* track = stickerTrack(resource, given);
        ASSERT_NE(track, nullptr);
        EXPECT_DOUBLE_EQ(track->trackDuration(), expected) << given;
    }
}

TEST_F(KyStickerTrackImplTest, SecondResourceBeforeAFrameLeavesOnlyTheSecond) {
    KyStickerTrackImpl* track = stickerTrack(sticker("red", "#FFFF0000"));
    ASSERT_NE(track, nullptr);
    // Copies of the names are needed, because the next setResource replaces the track's own lists.
    const std::vector<std::string> firstKeys = track->renderSourceKeys();
    const std::vector<std::string> firstComps = track->renderCompNames();
    ASSERT_FALSE(firstKeys.empty());
    ASSERT_FALSE(firstComps.empty());

    KyWY_ERROR_CODE error = KyWY_ERROR_FAILED;
    ASSERT_TRUE(track->setResource(sticker("green", "#FF00FF00"), 5.0, &error));
    EXPECT_EQ(error, KyWY_ERROR_SUCCESS);
    // The red sticker was never drawn, so nothing on screen depends on it and its entries must be
    // gone before any frame runs.
    for (const std::string& k : firstKeys) EXPECT_EQ(render()->source(k), nullptr) << k;
    for (const std::string& n : firstComps) EXPECT_EQ(render()->comp(n), nullptr) << n;
    EXPECT_EQ(centre(5), (std::vector<int>{0, 255, 0}));
    const std::vector<std::string> keys = track->renderSourceKeys();
    ASSERT_NE(track->layerOriginSource(), nullptr);
    // The last key belongs to the source that the layer shows. The check on the blue sticker below
    // relies on this order.
    EXPECT_EQ(track->layerOriginSource()->key(), keys.back());
    EXPECT_EQ(track->resource()->resourcePath(), dir.file("green"));

    // After a frame a new sticker waits for the next one; the shown one stays until then.
    ASSERT_TRUE(track->setResource(sticker("blue", "#FF0000FF"), 5.0, nullptr));
    EXPECT_NE(render()->source(keys.back()), nullptr);
    EXPECT_EQ(centre(6), (std::vector<int>{0, 0, 255}));
    // keys is still the list from before the blue sticker, so this looks up the green source. The
    // frame that swapped it out also released it.
    EXPECT_EQ(render()->source(keys.back()), nullptr);

    // x.png is never written, so the test asks for some error and does not fix which one.
    EXPECT_FALSE(track->setResource(KyWYResource(KyWYResourceTypeMediaFile, dir.file("x.png")), 5.0, &error));
    EXPECT_NE(error, KyWY_ERROR_SUCCESS);
}

// The track keeps drawing its sticker when a new one cannot be built, instead of taking a package
// without anything to show.
TEST_F(KyStickerTrackImplTest, FailedTemplateLeavesThePreviousSticker) {
    KyStickerTrackImpl* track = stickerTrack(sticker("red", "#FFFF0000"));
    ASSERT_NE(track, nullptr);
    // A frame is drawn first so that red is the shown sticker rather than a waiting one when the
    // bad template arrives.
    EXPECT_EQ(centre(1), (std::vector<int>{255, 0, 0}));
    const std::string folder = dir.file("broken");
    kytest::runCommand("mkdir -p '" + folder + "'");
    // Readable for the package, without the main composition it names.
    kytest::writeText(folder + "/config.json",
                      R"({"version":"2.4.0","type":1,"mod_type":66,"uuid":"broken","size":[100,100],"fps":25,)"
                      R"("duration":50,"main":"main","assets":[],"comps":[]})");
    const KyWYResource broken(KyWYResourceTypeSticker, folder);
    // The package itself must pass as valid. Otherwise the failure below could come from the
    // resource check and not from building the template.
    ASSERT_TRUE(broken.isValid());
    // Both results start at the opposite of what is expected, so a call that left them untouched
    // would fail the test.
    KyWY_ERROR_CODE error = KyWY_ERROR_SUCCESS;
    bool ok = true;
    const std::string log = kytest::captureLog([&]() { ok = track->setResource(broken, 5.0, &error); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, KyWY_ERROR_INVALID_RESOURCE);
    EXPECT_NE(log.find("sticker template error"), std::string::npos) << log;
    EXPECT_EQ(track->resource()->resourcePath(), dir.file("red"));
    EXPECT_EQ(centre(2), (std::vector<int>{255, 0, 0}));

    // With no earlier sticker to keep, the same failure yields no track at all.
    EXPECT_EQ(session->createStickerTrack(broken, 1.0, &error), nullptr);
    EXPECT_EQ(error, KyWY_ERROR_INVALID_RESOURCE);
}

TEST_F(KyStickerTrackImplTest, RegistrationsReturnToTheirBaseline) {
    // Drawing before counting puts whatever the session registers on its first frame into the
    // baseline.
    centre(0);
    const size_t comps = render()->allComps().size();
    const size_t sources = render()->allSources().size();
    KyStickerTrackImpl* track = stickerTrack(sticker("red", "#FFFF0000"));
    ASSERT_NE(track, nullptr);
    // Red is replaced before it is drawn and green after a frame, so both ways of releasing a
    // sticker are covered.
    ASSERT_TRUE(track->setResource(sticker("green", "#FF00FF00"), 5.0, nullptr));
    centre(1);
    ASSERT_TRUE(track->setResource(sticker("blue", "#FF0000FF"), 5.0, nullptr));
    centre(2);
    // Shows that the track did register something; without this the equal counts at the end could
    // hold trivially.
    EXPECT_GT(render()->allSources().size(), sources);
    session->deleteTrack(track->trackId());
    // Two frames give any release that is put off to a later step the time to run.
    centre(3);
    centre(4);
    EXPECT_EQ(render()->allComps().size(), comps);
    EXPECT_EQ(render()->allSources().size(), sources);
}

TEST_F(KyStickerTrackImplTest, CopiesLoopAndTheProjectDocumentKeepsTheSticker) {
    KyStickerTrackImpl* track = stickerTrack(sticker("red", "#FFFF0000"), 2.5);
    ASSERT_NE(track, nullptr);
    // Looping is turned off on the original, so the true found on the copy cannot simply have been
    // carried over.
    track->setLoop(false);
    auto* copy = dynamic_cast<KyStickerTrackImpl*>(session->cloneTrack(track->trackId()));
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->loop());
    EXPECT_DOUBLE_EQ(copy->trackDuration(), 2.5);
    EXPECT_EQ(copy->resource()->resourcePath(), dir.file("red"));

    const std::string json = session->toJson();
    EXPECT_NE(json.find("\"sticker\":{\"pack\""), std::string::npos) << json;
    auto loaded = edittest::newSession(kSize, kSize, 25, false);
    ASSERT_TRUE(loaded->loadFromJson(json));
    int stickers = 0;
    // The original was saved with looping off and the copy with it on. Two flags let the loop meet
    // them in either order.
    bool anyLooping = false, anyNot = false;
    for (auto& [id, t] : loaded->tracks()) {
        auto* s = dynamic_cast<KyStickerTrackImpl*>(t);
        if (s == nullptr) continue;
        ++stickers;
        ASSERT_NE(s->resource(), nullptr);
        EXPECT_EQ(s->resource()->resourcePath(), dir.file("red"));
        EXPECT_DOUBLE_EQ(s->trackDuration(), 2.5);
        (s->loop() ? anyLooping : anyNot) = true;
    }
    EXPECT_EQ(stickers, 2);
    EXPECT_TRUE(anyLooping);
    EXPECT_TRUE(anyNot) << "a document's loop flag stands";

    // A document without a pack loads a track without a sticker.
    auto bare = edittest::newSession(kSize, kSize, 25, false);
    rapidjson::Document doc;
    doc.Parse(R"({"type":1,"base":{"t_dur":2.0},"sticker":{}})");
    const rapidjson::Value& value = doc;
    // The track is built directly from the JSON value. It is declared after the session it belongs
    // to, so it is destroyed first. Its 2.0 s track duration must not leak into the source
    // duration, which stays 0.
    KyStickerTrackImpl made(bare->internal(), value);
    EXPECT_FALSE(made.isValid());
    EXPECT_EQ(made.trackSourceDuration(), 0.0);
    EXPECT_EQ(made.layerOriginSource(), nullptr);
}
