// Track groups and extra composites through their public handles: adding at frame-snapped times,
// neighbours, splitting, arranging with and without transitions, and what a handle answers once
// its group or composite is gone.
#include <gtest/gtest.h>

#include "EditLayerAccess.h"
#include "api/edit/KyEditManager.h"
#include "edit/effect/EffectTestUtil.h"

using editapitest::onRenderTrack;
using editapitest::onTrack;

namespace {

// The rate of 30 makes one frame 1/30 s long, and the snapped times expected below follow from it.
KyEditOptions options30() {
    KyEditOptions options;
    options.width = 320;
    options.height = 240;
    options.fps = 30;
    return options;
}

// Each test gets a new session holding one empty group in the manager's own composite. If creating
// either fails, the fatal assertion in SetUp keeps the test body from running, so tests use both
// pointers without checking them again.
class KyTrackGroupTest : public ::testing::Test {
protected:
    void SetUp() override {
        manager = KyEditManager::create(options30());
        ASSERT_TRUE(manager);
        group = manager->addNewGroup();
        ASSERT_TRUE(group);
    }

    // A text track of that length added to the group at a display time.
    std::shared_ptr<KyTrack> textAt(double seconds, double displayTime) {
        // The && skips addTrack when creation returned null, so a failure is reported here and the
        // null pointer goes back to the caller. EXPECT is used because a fatal ASSERT cannot stand
        // in a function that returns a value.
        std::shared_ptr<KyTrack> track = manager->createTextTrack(seconds);
        EXPECT_TRUE(track && group->addTrack(*track, displayTime));
        return track;
    }

    // The times come in the order of group->tracks(), not sorted, so one comparison checks both
    // the list order and the placement.
    std::vector<double> starts() {
        std::vector<double> result;
        for (const auto& t : group->tracks()) result.push_back(t->trackDisplayTime());
        return result;
    }

    std::shared_ptr<KyEditManager> manager;
    std::shared_ptr<KyTrackGroup> group;
};

TEST_F(KyTrackGroupTest, AddingSnapsTheTimeDownToAWholeFrame) {
    struct Case {
        double asked;
        double placed;
    };
    // At 30 fps, 1.01 s is frame 30.3 and drops to 30, which is 1.0 s; 1.04 s is frame 31.2 and
    // drops to 31. 0.0 and 2.5 (frame 75) are whole frames and stay put. The tracks pile up in one
    // group and overlap in time, which addTrack accepts.
    for (const Case c : {Case{1.01, 1.0}, Case{1.04, 31.0 / 30.0}, Case{0.0, 0.0}, Case{2.5, 2.5}}) {
        std::shared_ptr<KyTrack> track = manager->createTextTrack(1.0);
        ASSERT_TRUE(track);
        EXPECT_TRUE(group->addTrack(*track, c.asked));
        EXPECT_DOUBLE_EQ(track->trackDisplayTime(), c.placed) << c.asked;
    }
    // The id form snaps the same way.
    std::shared_ptr<KyTrack> byId = manager->createTextTrack(1.0);
    EXPECT_TRUE(group->addTrack(byId->trackId(), 1.04));
    EXPECT_DOUBLE_EQ(byId->trackDisplayTime(), 31.0 / 30.0);
}

TEST_F(KyTrackGroupTest, ATrackOfAnotherCompositeIsRefusedAndAMemberOnlyMoves) {
    std::shared_ptr<KyComposite> other = manager->createComposite(320, 240, 90);
    ASSERT_TRUE(other);
    std::shared_ptr<KyTrack> foreign = other->createTextTrack(1.0);
    ASSERT_TRUE(foreign);
    // The group belongs to the manager's composite and the track to another one. A refusal has to
    // leave both sides as they were: no entry in the group and no group id on the track.
    EXPECT_FALSE(group->addTrack(*foreign, 0.0));
    EXPECT_TRUE(group->tracks().empty());
    EXPECT_EQ(foreign->groupId(), "");

    std::shared_ptr<KyTrack> a = textAt(1.0, 0.0);
    std::shared_ptr<KyTrack> b = textAt(1.0, 1.0);
    // Adding a track that is already a member only changes its time. It now starts at 3.0, after b
    // at 1.0, yet it keeps its first place in the list and gets no second entry.
    EXPECT_TRUE(group->addTrack(*a, 3.0));
    EXPECT_DOUBLE_EQ(a->trackDisplayTime(), 3.0);
    const auto order = group->tracks();
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(order[0]->trackId(), a->trackId());
    EXPECT_EQ(order[1]->trackId(), b->trackId());
    EXPECT_EQ(a->groupId(), group->groupId());

    // Neighbours follow the list order, not the display times: b comes after a here although it is
    // shown two seconds earlier. Both ends of the list and an unknown id give null.
    EXPECT_EQ(group->findNextTrack(a->trackId())->trackId(), b->trackId());
    EXPECT_EQ(group->findPreviousTrack(b->trackId())->trackId(), a->trackId());
    EXPECT_EQ(group->findNextTrack(b->trackId()), nullptr);
    EXPECT_EQ(group->findPreviousTrack(a->trackId()), nullptr);
    EXPECT_EQ(group->findNextTrack("track_none"), nullptr);
    EXPECT_EQ(group->track(b->trackId())->trackId(), b->trackId());
    // The lookup covers this group's own members, so the id of an existing track elsewhere still
    // gives null.
    EXPECT_EQ(group->track(foreign->trackId()), nullptr);

    // The first removal succeeds and the second finds no member to remove. Only the membership
    // ends: the handle still reports its type, and its group id turns empty.
    EXPECT_TRUE(group->removeTrack(a->trackId()));
    EXPECT_FALSE(group->removeTrack(a->trackId()));
    EXPECT_EQ(a->trackType(), KyTrack::Text);  // still in the composite
    EXPECT_EQ(a->groupId(), "");
    group->clearTracks();
    EXPECT_TRUE(group->tracks().empty());
    EXPECT_DOUBLE_EQ(group->duration(), 0.0);
}

TEST_F(KyTrackGroupTest, ArrangingLaysTracksEndToEndAndTransitionsOverlapThem) {
    // Display times give the order 2 s, 3 s, 1 s whatever order they joined in.
    std::shared_ptr<KyTrack> one = textAt(1.0, 9.0);
    std::shared_ptr<KyTrack> two = textAt(2.0, 1.0);
    std::shared_ptr<KyTrack> three = textAt(3.0, 4.0);
    // Arranging sorts by display time and then packs from zero: two at 0, three at 0 + 2 = 2, one
    // at 2 + 3 = 5, ending at 6. The list itself is reordered, since in joining order the starts
    // would read 5, 0, 2.
    group->arrangeTracks(false);
    EXPECT_EQ(starts(), (std::vector<double>{0.0, 2.0, 5.0}));
    EXPECT_DOUBLE_EQ(group->duration(), 6.0);
    EXPECT_DOUBLE_EQ(manager->contentMaxTime(true), 6.0);

    kytest::TempDir dir;
    const KyEdit::KyWYResource transition = effecttest::transitionResource(dir);
    // The one-second transition goes on the track that plays first, so it affects the join between
    // two and three.
    ASSERT_TRUE(
        onRenderTrack(*two, [&](KyEdit::KyWYRenderTrack& t) { return t.setTransition(transition, 1.0, nullptr); }));
    group->arrangeTracks(true);
    // Track three moves up by the transition's second, to 2 - 1 = 1. It has no transition of its
    // own, so one follows directly at 1 + 3 = 4.
    EXPECT_EQ(starts(), (std::vector<double>{0.0, 1.0, 4.0}));
    // Without overlaps they go back end to end.
    group->arrangeTracks(false);
    // The transition is still set on the track; the false argument alone makes arranging ignore
    // it.
    EXPECT_EQ(starts(), (std::vector<double>{0.0, 2.0, 5.0}));
}

TEST_F(KyTrackGroupTest, SplittingKeepsTheFirstPartAndPlacesTheCopyAfterIt) {
    std::shared_ptr<KyTrack> before = textAt(1.0, 0.0);
    std::shared_ptr<KyTrack> track = textAt(4.0, 2.0);
    std::shared_ptr<KyTrack> after = textAt(1.0, 6.0);
    // The offset is read before the split so that the later check can be relative to it, whatever
    // value a new text track starts with.
    const double offset = onTrack(*track, [](KyEdit::KyWYTrack& t) { return t.trackOffsetTime(); });

    // Times that leave nothing on one side change nothing.
    for (const double bad : {0.0, -1.0, 4.0, 5.0}) {
        // Split times count from the track's own start, not the composite's. The track runs from 2
        // to 6, so 5.0 would fall inside it as a composite time, but it lies past the track's 4 s
        // length and is refused.
        EXPECT_EQ(group->splitTrack(track->trackId(), bad), nullptr) << bad;
        EXPECT_DOUBLE_EQ(track->trackDuration(), 4.0) << bad;
    }
    EXPECT_EQ(group->tracks().size(), 3u);
    EXPECT_EQ(group->splitTrack("track_none", 1.0), nullptr);

    // The parts share the 4 s as 1.5 and 2.5. The copy starts at 2 + 1.5 = 3.5 and ends at 6,
    // exactly where the following track begins, so no neighbour has to move.
    std::shared_ptr<KyTrack> copy = group->splitTrack(track->trackId(), 1.5);
    ASSERT_TRUE(copy);
    EXPECT_DOUBLE_EQ(track->trackDuration(), 1.5);
    EXPECT_DOUBLE_EQ(copy->trackDuration(), 2.5);
    EXPECT_DOUBLE_EQ(copy->trackDisplayTime(), 3.5);
    // The copy's offset grows by the length of the first part, so its content carries on from the
    // cut instead of starting over.
    EXPECT_DOUBLE_EQ(onTrack(*copy, [](KyEdit::KyWYTrack& t) { return t.trackOffsetTime(); }), offset + 1.5);
    EXPECT_EQ(copy->trackType(), KyTrack::Text);
    std::vector<std::string> ids;
    for (const auto& t : group->tracks()) ids.push_back(t->trackId());
    // The copy is inserted right behind its source, not appended to the end of the list.
    EXPECT_EQ(ids, (std::vector<std::string>{before->trackId(), track->trackId(), copy->trackId(), after->trackId()}));
}

TEST_F(KyTrackGroupTest, AGoneGroupAnswersItsDefaults) {
    std::shared_ptr<KyTrack> track = textAt(2.0, 0.0);
    // On a live group a key that was never set reads as an empty string. Once the group is gone
    // even a key that was set reads as nullopt, so callers can tell the two apart.
    group->setField("label", "row");
    EXPECT_EQ(group->getField("label"), "row");
    EXPECT_EQ(group->getField("none"), "");
    std::shared_ptr<KyTrackGroup> again = manager->group(group->groupId());
    ASSERT_TRUE(again);
    EXPECT_TRUE(*again == *group);
    EXPECT_FALSE(*again == *manager->addNewGroup());

    manager->deleteGroup(group->groupId());
    EXPECT_TRUE(track->isValid());  // the track stays in the composite
    EXPECT_EQ(track->groupId(), "");
    EXPECT_FALSE(group->addTrack(*track, 1.0));
    EXPECT_FALSE(group->removeTrack(track->trackId()));
    EXPECT_TRUE(group->tracks().empty());
    // A cut at 1.0 would suit this 2 s track in a live group, so the null comes from the missing
    // group.
    EXPECT_EQ(group->splitTrack(track->trackId(), 1.0), nullptr);
    EXPECT_EQ(group->findNextTrack(track->trackId()), nullptr);
    EXPECT_DOUBLE_EQ(group->duration(), 0.0);
    EXPECT_EQ(group->getField("label"), std::nullopt);
    EXPECT_TRUE(group->fields().empty());
    // These two return nothing to check; they only have to come back without harm when the group
    // is missing.
    group->arrangeTracks(true);
    group->clearTracks();

    // An emptied id finds nothing either.
    again->setGroupId("");
    EXPECT_TRUE(again->tracks().empty());
    // Equality needs a non-empty id, so a handle with an emptied one is not even equal to itself.
    EXPECT_FALSE(*again == *again);
}

TEST(KyCompositeApiTest, ExtraCompositesAnswerLikeTheRootAndTheirDefaultsOnceDeleted) {
    std::shared_ptr<KyEditManager> manager = KyEditManager::create(options30());
    std::shared_ptr<KyComposite> composite = manager->createComposite(200, 100, 60);
    ASSERT_TRUE(composite);
    EXPECT_EQ(composite->width(), 200);
    EXPECT_EQ(composite->height(), 100);
    EXPECT_EQ(composite->frames(), 60);
    std::shared_ptr<KyTrack> text = composite->createTextTrack(1.5);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->trackType(), KyTrack::Text);
    EXPECT_EQ(text->compositeId(), composite->getCompositeId());
    std::shared_ptr<KyTrackGroup> group = composite->addNewGroup();
    ASSERT_TRUE(group);
    EXPECT_TRUE(group->addTrack(*text, 0.5));
    EXPECT_EQ(group->tracks().size(), 1u);
    // The text starts at 0.5 and lasts 1.5, so the content ends at 2.0.
    EXPECT_DOUBLE_EQ(composite->contentMaxTime(false), 2.0);
    EXPECT_EQ(manager->createTextTrack(1.0)->compositeId(), manager->compositeId());

    // Handles of one composite are equal; an emptied id equals nothing.
    KyComposite same(nullptr, composite->compositeId());
    // This handle has no session link at all, which shows that equality is decided from the ids
    // without looking the composite up.
    EXPECT_TRUE(same == *composite);
    EXPECT_FALSE(*manager->createComposite(30) == *composite);
    KyComposite none(nullptr, "");
    EXPECT_FALSE(none == none);

    composite->setField("k", "v");
    manager->deleteComposite(composite->compositeId());
    // The fallback rate is 1, while width and duration fall back to 0.
    EXPECT_EQ(composite->fps(), 1);
    EXPECT_EQ(composite->width(), 0);
    EXPECT_DOUBLE_EQ(composite->duration(), 0.0);
    EXPECT_TRUE(composite->groups().empty());
    EXPECT_TRUE(composite->fields().empty());
    EXPECT_EQ(composite->getField("k"), std::nullopt);
    EXPECT_EQ(composite->createTextTrack(1.0), nullptr);
    EXPECT_EQ(composite->addNewGroup(), nullptr);
    // Deleting a composite takes its tracks and groups with it, unlike deleting a group, which
    // leaves the tracks in place.
    EXPECT_FALSE(text->isValid());
    EXPECT_TRUE(group->tracks().empty());
}

}  // namespace
