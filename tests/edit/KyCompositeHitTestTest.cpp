// Hit testing of a composite: the topmost enabled, shown visual track under a point, later groups
// and later tracks of a group first, with an optional type filter.
#include <gtest/gtest.h>

#include "EditTestUtil.h"
#include "edit/KyMediaTrackImpl.h"
#include "support/GLTestContext.h"
#include "support/TestUtil.h"

using namespace KyEdit;

namespace {

class KyCompositeHitTestTest : public kytest::GLTest {
protected:
    // Builds the scene that the tests share. A fatal failure here, such as a track that could not
    // be made, keeps the test body from running, so the tests use wide and small without checking
    // for null.
    void SetUp() override {
        kytest::GLTest::SetUp();
        KY_REQUIRE_TOOLS("convert");
        picture = dir.file("red.png");
        edittest::run("convert -size 100x50 xc:red '" + picture + "'");
        session = edittest::newSession(1000, 1000, 30);
        session->setDurationInFrame(30);
        // Bottom group: 400 × 200 about the centre; top group: 100 × 50 about the centre.
        wide = edittest::groupedMediaTrack(*session, picture, 1.0);
        // Added after wide, so its group lies above. On the 1000 × 1000 canvas it covers x 450 to
        // 550 and y 475 to 525, inside the area of wide once that is scaled to x 300 to 700 and y
        // 400 to 600.
        small = edittest::groupedMediaTrack(*session, picture, 1.0);
        ASSERT_TRUE(wide && small);
        wide->setTrackScale(4.0f, 4.0f);
        session->setCurrentFrame(0);
    }

    // Makes a 1 s track but puts it in no group; the caller must group it before it can be hit.
    // Null when creation fails.
    KyMediaTrackImpl* media(const std::string& path) {
        return dynamic_cast<KyMediaTrackImpl*>(
            session->createMediaTrack(KyWYResource(KyWYResourceTypeMediaFile, path), 1.0, nullptr));
    }

    kytest::TempDir dir;
    std::string picture;
    // Declared after dir, so it is destroyed before the folder that holds its picture.
    std::unique_ptr<KyWYEditManager> session;
    KyMediaTrackImpl* wide = nullptr;
    KyMediaTrackImpl* small = nullptr;
};

TEST_F(KyCompositeHitTestTest, TheLaterGroupIsOnTop) {
    struct Case {
        float x, y;
        KyWYTrack* expected;
    };
    for (const Case& c : {Case{500, 500, small}, Case{540, 510, small}, Case{350, 500, wide}, Case{690, 590, wide},
                          Case{710, 500, nullptr}, Case{10, 10, nullptr}}) {
        EXPECT_EQ(session->hitTest(c.x, c.y), c.expected) << c.x << ", " << c.y;
    }
    // The Ex form returns all hits, topmost first, and an empty list rather than null for a miss.
    EXPECT_EQ(session->hitTestEx(500, 500), (std::vector<KyWYTrack*>{small, wide}));
    EXPECT_EQ(session->hitTestEx(350, 500), (std::vector<KyWYTrack*>{wide}));
    EXPECT_TRUE(session->hitTestEx(10, 10).empty());
}

TEST_F(KyCompositeHitTestTest, TypesDisabledHiddenAndUngroupedTracks) {
    // The filter names one type: asking for another at a covered point finds nothing.
    EXPECT_EQ(session->hitTest(500, 500, KyWYTrackTypeMedia), small);
    EXPECT_EQ(session->hitTest(500, 500, KyWYTrackTypeSticker), nullptr);
    EXPECT_EQ(session->hitTest(500, 500, KyWYTrackTypeText), nullptr);
    EXPECT_EQ(session->hitTest(500, 500, KyWYTrackTypeAudio), nullptr);
    EXPECT_TRUE(session->hitTestEx(500, 500, KyWYTrackTypeAudio).empty());
    EXPECT_EQ(session->hitTestEx(500, 500, KyWYTrackTypeMedia).size(), 2u);

    // A track in no group is never hit, even on top.
    KyMediaTrackImpl* loose = media(picture);
    ASSERT_NE(loose, nullptr);
    // 100 × 10 and 50 × 20 fill the whole canvas, so (10, 10) lies inside this track and only its
    // missing group explains the miss.
    loose->setTrackScale(10.0f, 20.0f);
    EXPECT_EQ(session->hitTest(10, 10), nullptr);

    small->setEnable(false);
    EXPECT_EQ(session->hitTest(500, 500), wide) << "a disabled track is passed over";
    // Not shown at the current time.
    wide->moveToTime(0.5);
    // wide now starts at 0.5 s and small is still disabled, so frame 0 shows neither. Frame 20 is
    // 0.67 s, when wide is visible again.
    session->setCurrentFrame(0);
    session->draw();
    EXPECT_EQ(session->hitTest(500, 500), nullptr);
    session->setCurrentFrame(20);
    session->draw();
    EXPECT_EQ(session->hitTest(500, 500), wide);
}

// Group order outranks age: the newest track joins the bottom group, so it comes above wide but
// stays below small.
TEST_F(KyCompositeHitTestTest, WithinAGroupTheLaterTrackIsOnTop) {
    KyMediaTrackImpl* later = media(picture);
    ASSERT_NE(later, nullptr);
    KyWYTrackGroup* bottom = session->groupAtIndex(0);
    ASSERT_TRUE(bottom->addTrack(later->trackId(), 0.0));
    const std::vector<KyWYTrack*> order = session->hitTestEx(500, 500);
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[0], small);
    EXPECT_EQ(order[1], later);
    EXPECT_EQ(order[2], wide);
}

}  // namespace
