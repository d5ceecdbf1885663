#include <gtest/gtest.h>

#include <cstdlib>

#include "EffectTemplateFolders.h"
#include "EffectTestUtil.h"
#include "edit/KyMediaTrackImpl.h"
#include "edit/WyEditRender.h"
#include "edit/effect/KyTransitionEffectImpl.h"
#include "support/LogCapture.h"
#include "support/PictureUtil.h"

using namespace KyEdit;

namespace {

class KyTransitionDrawTest : public effecttest::DrawnEffectTest {
protected:
    void SetUp() override {
        DrawnEffectTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        red = solidPicture("red");
        blue = solidPicture("blue");
    }

    std::string solidPicture(const std::string& colour) {
        const std::string path = dir.file(colour + ".png");
        edittest::run("convert -size " + std::to_string(kW) + "x" + std::to_string(kH) + " xc:" + colour + " '" + path +
                      "'");
        return path;
    }

    KyMediaTrackImpl* solid(const std::string& picture, double seconds, KyWYTrackGroup* group) {
        auto* t = static_cast<KyMediaTrackImpl*>(
            session->createMediaTrack(KyWYResource(KyWYResourceTypeMediaFile, picture), seconds, nullptr));
        if (t != nullptr) group->addTrack(t->trackId(), 0.0);
        return t;
    }

    // Red for 10 s, then blue, joined by a transition of 1 s ending at 10 s.
    KyMediaTrackImpl* redIntoBlue(const KyWYResource& transition, KyWY_ERROR_CODE* error = nullptr) {
        KyWYTrackGroup* group = session->addGroupAtIndex(-1);
        KyMediaTrackImpl* a = solid(red, 10.0, group);
        KyMediaTrackImpl* b = solid(blue, 10.0, group);
        if (a == nullptr || b == nullptr) return nullptr;
        if (!a->setTransition(transition, 1.0, error)) return nullptr;
        group->arrangeTracks(true);
        EXPECT_DOUBLE_EQ(b->trackDisplayTime(), 9.0);
        return a;
    }

    KyWYResource crossfade(const std::string& name = "crossfade") {
        return KyWYResource(KyWYResourceTypeTransition, effecttest::writeCrossfade(dir.file(name), kW, kH));
    }

    std::vector<uint8_t> centreAt(double seconds) {
        const std::vector<uint8_t> frame =
            edittest::drawnFrame(*session, static_cast<int64_t>(seconds * kFps + 0.5), kW, kH);
        const size_t at = (static_cast<size_t>(kH / 2) * kW + kW / 2) * 4;
        return {frame[at], frame[at + 1], frame[at + 2], frame[at + 3]};
    }

    static void expectNear(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want, int tolerance) {
        for (int c = 0; c < 3; ++c)
            EXPECT_LE(std::abs(got[c] - want[c]), tolerance)
                << "channel " << c << ": " << int(got[c]) << " want " << int(want[c]);
    }

    std::string red;
    std::string blue;
};

}  // namespace

TEST_F(KyTransitionDrawTest, CrossfadeIsTheMeanHalfWayAndTheOutgoingColourWhenItOpens) {
    ASSERT_NE(redIntoBlue(crossfade()), nullptr);
    expectNear(centreAt(9.5), magickColour("xc:red xc:blue -evaluate-sequence mean"), 3);
    expectNear(centreAt(9.0), magickColour("xc:red"), 3);
    expectNear(centreAt(8.0), magickColour("xc:red"), 3);
    expectNear(centreAt(10.0), magickColour("xc:blue"), 3);
}

TEST_F(KyTransitionDrawTest, ProgressRunsOverTheWindowAndStaysInside) {
    struct Row {
        double t, outPoint, length, expected;
    };
    for (const Row& r : {Row{9.0, 10.0, 1.0, 0.0}, Row{9.5, 10.0, 1.0, 0.5}, Row{10.0, 10.0, 1.0, 1.0},
                         Row{8.0, 10.0, 1.0, 0.0}, Row{4.0, 5.0, 4.0, 0.75}, Row{1.0, 5.0, 0.0, 1.0}}) {
        EXPECT_DOUBLE_EQ(KyTransitionEffectImpl::progress(r.t, r.outPoint, r.length), r.expected)
            << "t " << r.t << " out " << r.outPoint << " length " << r.length;
    }
}

// A template whose engine configuration is unusable is kept (the track has a transition) but
// draws no blend: the tracks are drawn as they are, the incoming one on top.
TEST_F(KyTransitionDrawTest, UnusableTemplateLogsAndTheFrameStillDraws) {
    const std::string folder = effecttest::writeCrossfade(dir.file("broken"), kW, kH);
    std::string text = kytest::readText(folder + "/config.json");
    text.erase(text.find(R"("type":1,)"), 9);  // the engine reads nothing of a template without a type
    kytest::writeText(folder + "/config.json", text);
    KyMediaTrackImpl* a = nullptr;
    const std::string log =
        kytest::captureLog([&]() { a = redIntoBlue(KyWYResource(KyWYResourceTypeTransition, folder)); });
    ASSERT_NE(a, nullptr);
    EXPECT_NE(log.find("transition template error"), std::string::npos) << log;
    EXPECT_TRUE(a->hasTransition());
    expectNear(centreAt(9.5), magickColour("xc:blue"), 3);
}

TEST_F(KyTransitionDrawTest, TemplateRegistrationsGoWithTheTransitionAndWithTheTrack) {
    KyMediaTrackImpl* a = redIntoBlue(crossfade());
    ASSERT_NE(a, nullptr);
    centreAt(9.5);  // the composite's own auxiliary layers are made now and stay
    a->removeTransition();
    centreAt(9.5);
    const auto baseline = registrations(a);
    ASSERT_TRUE(a->setTransition(crossfade("again"), 1.0, nullptr));
    expectNear(centreAt(9.5), magickColour("xc:red xc:blue -evaluate-sequence mean"), 3);
    EXPECT_GT(registrations(a), baseline);
    a->removeTransition();
    centreAt(9.5);
    EXPECT_EQ(registrations(a), baseline) << "removed, the transition is no longer drawn";
    expectNear(centreAt(9.5), magickColour("xc:blue"), 3);

    // A track that goes takes its transition's registrations with it.
    KyWYTrackGroup* group = session->addGroupAtIndex(-1);
    KyMediaTrackImpl* c = solid(red, 3.0, group);
    KyMediaTrackImpl* d = solid(blue, 3.0, group);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(d, nullptr);
    centreAt(2.5);
    const auto withPlainTracks = registrations(a);
    ASSERT_TRUE(c->setTransition(crossfade("third"), 1.0, nullptr));
    group->arrangeTracks(true);
    centreAt(2.5);
    EXPECT_GT(registrations(a), withPlainTracks);
    const std::string id = c->trackId();
    session->deleteTrack(id);
    centreAt(2.5);
    centreAt(2.5);
    const auto after = registrations(a);
    EXPECT_EQ(after.first, withPlainTracks.first);
    EXPECT_LE(after.second, withPlainTracks.second);
}

// The outgoing picture reaches the template upright: red above, blue below when the window opens.
TEST_F(KyTransitionDrawTest, PicturesReachTheTemplateUpright) {
    const std::string halves = dir.file("halves.png");
    edittest::run("convert -size " + std::to_string(kW) + "x" + std::to_string(kH / 2) + " xc:red -size " +
                  std::to_string(kW) + "x" + std::to_string(kH / 2) + " xc:blue -append '" + halves + "'");
    KyWYTrackGroup* group = session->addGroupAtIndex(-1);
    KyMediaTrackImpl* a = solid(halves, 10.0, group);
    KyMediaTrackImpl* b = solid(red, 10.0, group);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(a->setTransition(crossfade(), 1.0, nullptr));
    group->arrangeTracks(true);
    const std::vector<uint8_t> frame = edittest::drawnFrame(*session, 9 * kFps, kW, kH);
    const size_t top = (static_cast<size_t>(5) * kW + kW / 2) * 4;
    const size_t bottom = (static_cast<size_t>(kH - 5) * kW + kW / 2) * 4;
    expectNear({frame[top], frame[top + 1], frame[top + 2]}, magickColour("xc:red"), 3);
    expectNear({frame[bottom], frame[bottom + 1], frame[bottom + 2]}, magickColour("xc:blue"), 3);
}

// The incoming side is the group's next member: with that one switched off, a later track that
// happens to be visible is not blended into, and both tracks are drawn as they are.
TEST_F(KyTransitionDrawTest, OnlyTheGroupsNextTrackIsBlendedInto) {
    KyMediaTrackImpl* a = redIntoBlue(crossfade());
    ASSERT_NE(a, nullptr);
    KyWYTrackGroup* group = session->group(a->groupId());
    ASSERT_NE(group, nullptr);
    auto* b = dynamic_cast<KyMediaTrackImpl*>(group->findNextTrack(a->trackId()));
    ASSERT_NE(b, nullptr);
    KyMediaTrackImpl* c = solid(solidPicture("lime"), 10.0, group);
    ASSERT_NE(c, nullptr);
    c->moveToTime(9.0);
    b->setEnable(false);
    expectNear(centreAt(9.5), magickColour("xc:lime"), 3);
    b->setEnable(true);
    c->setEnable(false);
    expectNear(centreAt(9.5), magickColour("xc:red xc:blue -evaluate-sequence mean"), 3);
}

// The sample crossfade shipped with the SDK (1280x720 at 25 fps, 25 frames) on a smaller session
// at another rate: half-way through its window the picture is close to the mean.
TEST_F(KyTransitionDrawTest, ExampleCrossfadeTemplateLoadsAndBlends) {
    const KyWYResource example(KyWYResourceTypeTransition,
                               std::string(KY_SOURCE_DIR) + "/examples/edit/effects/transition-crossfade");
    KyWY_ERROR_CODE error = KyWY_ERROR_FAILED;
    ASSERT_NE(redIntoBlue(example, &error), nullptr);
    EXPECT_EQ(error, KyWY_ERROR_SUCCESS);
    // Frame 12 of 25 at the middle of the window: opacity 0.52 instead of 0.5.
    expectNear(centreAt(9.5), magickColour("xc:red xc:blue -evaluate-sequence mean"), 8);
    expectNear(centreAt(9.0), magickColour("xc:red"), 3);
}

// A blend with a group drawn over it: the blend stays the composition's picture and the pass of
// the upper group paints over it. Frame after frame through the window, the upper track shows where it covers and, everywhere
// else, the very blend the frame shows without the upper track (a picture handed on and taken
// back wrongly would show an earlier frame's blend or the upper track twice).
TEST_F(KyTransitionDrawTest, ABlendUnderAnotherGroupShowsAtEveryFrame) {
    ASSERT_NE(redIntoBlue(crossfade()), nullptr);
    const std::string lime = dir.file("lime.png");
    edittest::run("convert -size " + std::to_string(kW / 2) + "x" + std::to_string(kH / 2) + " xc:lime '" + lime + "'");
    KyWYTrackGroup* upper = session->addGroupAtIndex(-1);
    KyMediaTrackImpl* cover = solid(lime, 20.0, upper);
    ASSERT_NE(cover, nullptr);
    int lastRed = 256;
    for (int f = 0; f <= 6; ++f) {
        const int64_t frameNumber = 9 * kFps + f * kFps / 6;
        SCOPED_TRACE(testing::Message() << "frame " << frameNumber);
        cover->setEnable(false);
        const std::vector<uint8_t> alone = edittest::drawnFrame(*session, frameNumber, kW, kH);
        cover->setEnable(true);
        const std::vector<uint8_t> frame = edittest::drawnFrame(*session, frameNumber, kW, kH);
        const auto at = [&](const std::vector<uint8_t>& picture, int x, int y) {
            const size_t i = (static_cast<size_t>(y) * kW + x) * 4;
            return std::vector<uint8_t>{picture[i], picture[i + 1], picture[i + 2]};
        };
        expectNear(at(frame, kW / 2, kH / 2), magickColour("xc:lime"), 3);
        for (const auto& [x, y] : {std::pair{3, 3}, std::pair{kW - 4, kH - 4}, std::pair{kW / 2, 3}}) {
            EXPECT_EQ(at(frame, x, y), at(alone, x, y)) << x << "," << y;
        }
        const std::vector<uint8_t> mix = at(frame, 3, 3);
        // Red fading into blue keeps red and blue summing to full: the blend itself, whichever way
        // the frame was drawn (both frames above may go the same way).
        EXPECT_NEAR(int(mix[0]) + int(mix[2]), 255, 6);
        EXPECT_EQ(mix[1], 0);
        EXPECT_LE(mix[0], lastRed) << "red falls as the blend runs";
        lastRed = mix[0];
    }
    EXPECT_LT(lastRed, 20) << "blue at the end of the window";
}

// A blend under a group whose track has an animation: the track is drawn alone for its animation
// after the blend, so the blend leaves the composition first. The animation (a transparent
// background, the lime track at half size in the middle) shows the blend around it.
TEST_F(KyTransitionDrawTest, ABlendUnderAnAnimatedTrackOfAnotherGroupShows) {
    ASSERT_NE(redIntoBlue(crossfade()), nullptr);
    KyMediaTrackImpl* lime = solid(solidPicture("lime"), 20.0, session->addGroupAtIndex(-1));
    ASSERT_NE(lime, nullptr);
    const KyWYResource framed(KyWYResourceTypeAnimation,
                              effecttest::writeFramedAnimation(dir.file("framed"), kW, kH, "#00000000"));
    ASSERT_NE(lime->addAnimation(framed, 20.0, -1, nullptr), nullptr);
    const std::vector<uint8_t> frame = edittest::drawnFrame(*session, static_cast<int64_t>(9.5 * kFps), kW, kH);
    const auto at = [&](int x, int y) {
        const size_t i = (static_cast<size_t>(y) * kW + x) * 4;
        return std::vector<uint8_t>{frame[i], frame[i + 1], frame[i + 2]};
    };
    expectNear(at(kW / 2, kH / 2), magickColour("xc:lime"), 3);
    expectNear(at(3, 3), magickColour("xc:red xc:blue -evaluate-sequence mean"), 4);
}
