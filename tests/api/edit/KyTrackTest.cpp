// Track handles and their factory over a session of the edit layer: the class of each kind,
// equality by id, the timing calls, and the defaults of a handle whose track, composite or
// session is gone (it keeps ids only, so nothing freed is ever touched).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "api/edit/KyAudioTrack.h"
#include "api/edit/KyComposite.h"
#include "api/edit/KyMediaTrack.h"
#include "api/edit/KyResource.h"
#include "api/edit/KyStickerTrack.h"
#include "api/edit/KyTextTrack.h"
#include "api/edit/internal/EditSessionLink.h"
#include "edit/EditTestUtil.h"
#include "edit/effect/TemplateEffectTestUtil.h"
#include "edit/public/KyWYComposite.h"
#include "edit/public/KyWYTrackGroup.h"

namespace {

// A track that reports any type, to reach the factory's unknown kinds.
class TypedTrack : public KyEdit::KyWYTrack {
public:
    // The type is a plain integer, so values outside the known kinds, such as 4 and -1, can be
    // passed through trackType().
    explicit TypedTrack(int32_t type) : mType(type) {}
    bool isValid() const override { return true; }
    bool enabled() const override { return true; }
    void setEnable(bool) override {}
    bool loop() const override { return false; }
    void setLoop(bool) override {}
    void moveToTime(double) override {}
    void setStartTime(double) override {}
    void setOffsetTime(double) override {}
    void setDuration(double) override {}
    double trackStartTime() const override { return 0; }
    double trackDisplayTime() const override { return 0; }
    double trackOffsetTime() const override { return 0; }
    double trackDuration() const override { return 0; }
    double trackSourceDuration() const override { return 0; }
    bool visibleAtTime(double) const override { return false; }
    KyEdit::KyWYTrackType trackType() const override { return static_cast<KyEdit::KyWYTrackType>(mType); }
    std::string trackId() const override { return "track_typed"; }
    std::string groupId() const override { return ""; }
    // With no composite to report, this also shows that the factory can make a handle from a track
    // whose composite() is null.
    KyEdit::KyWYComposite* composite() const override { return nullptr; }

private:
    int32_t mType;
};

class KyTrackTest : public kytest::GLTest {
protected:
    void SetUp() override {
        // The base fixture is set up before any session exists and, in TearDown, torn down after
        // the session is gone.
        kytest::GLTest::SetUp();
        KY_REQUIRE_TOOLS("ffmpeg", "convert");
        picture = dir.file("still.png");
        edittest::run("convert -size 64x48 xc:red '" + picture + "'");
        sound = edittest::sineWav(dir, "tone.wav", 440, 44100, 2, 2.0);
        session = edittest::newSession(320, 240, 30);
        link = std::make_shared<EditSessionLink>();
        // The link gets a raw pointer while the fixture keeps ownership, so whoever destroys the
        // session has to clear or replace the pointer first.
        link->setSession(session.get());
    }
    void TearDown() override {
        // The link is emptied before the session is destroyed; in the other order it would briefly
        // hold a dangling pointer that any handle could follow.
        link->setSession(nullptr);
        session.reset();
        kytest::GLTest::TearDown();
    }

    // Each call adds a new track to the session and puts it in a group, which the group id and
    // equality tests rely on.
    KyEdit::KyWYTrack* mediaTrack(double duration) { return edittest::groupedMediaTrack(*session, picture, duration); }

    kytest::TempDir dir;
    std::string picture;
    std::string sound;
    std::unique_ptr<KyEdit::KyWYEditManager> session;
    // Handles made in a test share this one link, so a single setSession call changes what all of
    // them find.
    std::shared_ptr<EditSessionLink> link;
};

}  // namespace

TEST_F(KyTrackTest, FactoryWrapsEachKindInItsClass) {
    // The factory picks the handle class from the track's type. The casts check the hierarchy too:
    // a media handle is also a render track, while an audio handle is not.
    auto media = KyTrack::trackWith(link, mediaTrack(2.0));
    auto text = KyTrack::trackWith(link, session->createTextTrack(2.0, nullptr));
    auto audio = KyTrack::trackWith(link, edittest::audioTrack(*session, sound));
    ASSERT_TRUE(media && text && audio);
    EXPECT_NE(std::dynamic_pointer_cast<KyMediaTrack>(media), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<KyRenderTrack>(media), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<KyTextTrack>(text), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<KyAudioTrack>(audio), nullptr);
    EXPECT_EQ(std::dynamic_pointer_cast<KyRenderTrack>(audio), nullptr);
    EXPECT_EQ(media->type(), 0u);
    EXPECT_EQ(text->type(), 2u);
    EXPECT_EQ(audio->type(), 3u);
    // Tracks of the root composite are found through the session itself.
    EXPECT_EQ(media->compositeId(), session->uuid());
    EXPECT_TRUE(media->isValid());
    EXPECT_TRUE(text->isValid()) << "a text track is always valid";

    struct Case {
        int32_t type;
        bool made;
    };
    // Type 1 is the sticker kind, made here without a real sticker. 4 and -1 lie just outside the
    // known range 0 to 3 and must give null instead of a generic handle.
    for (const Case c : {Case{1, true}, Case{4, false}, Case{-1, false}}) {
        TypedTrack typed(c.type);
        auto handle = KyTrack::trackWith(link, &typed);
        EXPECT_EQ(handle != nullptr, c.made) << c.type;
        if (c.type == 1) {
            EXPECT_NE(std::dynamic_pointer_cast<KyStickerTrack>(handle), nullptr);
        }
    }
    EXPECT_EQ(KyTrack::trackWith(link, nullptr), nullptr);
}

TEST_F(KyTrackTest, CompositesMakeStickerTracksOfTheirClass) {
    // The root composite has no id of its own here: the session's uuid names it, just as it does
    // in the compositeId of root tracks.
    KyComposite root(link, session->uuid());
    const std::string folder = templatetest::writeTemplate(dir, "sticker", 66, 100, 100, 50,
                                                           templatetest::solidAsset("c", "#FFFF0000", 100, 100),
                                                           templatetest::solidLayer("c", 100, 100, 50));
    auto sticker = root.createStickerTrack(KyResource(KyResource::Sticker, folder), 0.0);
    ASSERT_NE(std::dynamic_pointer_cast<KyStickerTrack>(sticker), nullptr);
    EXPECT_EQ(sticker->type(), 1u);
    EXPECT_DOUBLE_EQ(sticker->duration(), 3.0) << "no duration given: three seconds";
    EXPECT_DOUBLE_EQ(root.createStickerTrack(KyResource(KyResource::Sticker, folder), 2.5)->duration(), 2.5);
    // Both refusals give null: a sticker path that does not exist, and an existing picture passed
    // as another resource type.
    EXPECT_EQ(root.createStickerTrack(KyResource(KyResource::Sticker, dir.file("none")), 1.0), nullptr);
    EXPECT_EQ(root.createStickerTrack(KyResource(KyResource::MediaFile, picture), 1.0), nullptr) << "not a sticker";
}

TEST_F(KyTrackTest, HandlesOfOneTrackAreEqualByTrackId) {
    KyEdit::KyWYTrack* track = mediaTrack(2.0);
    auto first = KyTrack::trackWith(link, track);
    auto second = KyTrack::trackWith(link, track);
    auto other = KyTrack::trackWith(link, mediaTrack(2.0));
    // The factory makes a new object on every call, so comparing the pointers says nothing about
    // the track; isEqual and == compare what the handles refer to.
    EXPECT_NE(first, second);
    EXPECT_TRUE(first->isEqual(second.get()));
    EXPECT_TRUE(*first == *second);
    EXPECT_FALSE(first->isEqual(other.get()));
    EXPECT_FALSE(first->isEqual(nullptr));
    EXPECT_EQ(first->getTrackId(), track->trackId());
}

TEST_F(KyTrackTest, TimingEnableLoopAndGroup) {
    auto track = KyTrack::trackWith(link, mediaTrack(4.0));
    ASSERT_TRUE(track);
    // The display time is the sum of start and offset: 2 + 1 = 3.
    track->setStartTime(2.0);
    track->setOffsetTime(1.0);
    EXPECT_DOUBLE_EQ(track->startTime(), 2.0);
    EXPECT_DOUBLE_EQ(track->offsetTime(), 1.0);
    EXPECT_DOUBLE_EQ(track->displayTime(), 3.0);
    // Setting the display time leaves the start alone and changes the offset to make up the sum: 5
    // - 2 = 3. The content does not shift; the track only shows a later part of it.
    track->setDisplayTime(5.0);
    EXPECT_DOUBLE_EQ(track->startTime(), 2.0) << "the content stays where it is";
    EXPECT_DOUBLE_EQ(track->offsetTime(), 3.0);
    EXPECT_DOUBLE_EQ(track->displayTime(), 5.0);
    track->setDuration(1.5);
    EXPECT_DOUBLE_EQ(track->duration(), 1.5);
    // The track is now shown from 5.0 to 6.5, so 5.5 is inside. 4.0 is after the start time of 2.0
    // but before the display time, and the display time is what counts.
    EXPECT_TRUE(track->visibleAtTime(5.5));
    EXPECT_FALSE(track->visibleAtTime(4.0));

    track->setEnabled(false);
    EXPECT_FALSE(track->enabled());
    track->setEnabled(true);
    EXPECT_TRUE(track->enabled());
    track->setLoop(true);
    EXPECT_TRUE(track->loop());

    // The optional group id has three states: nullopt when the track cannot be found, an empty
    // string when it is in no group, and otherwise the group's id.
    EXPECT_NE(track->groupId(), std::nullopt);
    EXPECT_FALSE(track->groupId()->empty()) << "the test's media tracks are grouped";
    auto loose = KyTrack::trackWith(link, session->createTextTrack(1.0, nullptr));
    EXPECT_EQ(loose->groupId(), std::string()) << "a track outside any group";
    EXPECT_EQ(loose->getField("never set"), std::string());
    loose->setField("k", "v");
    // The map holds just the one pair, so reading the unset key above did not create an entry for
    // it.
    EXPECT_EQ(loose->fields(), (std::map<std::string, std::string>{{"k", "v"}}));
}

TEST_F(KyTrackTest, ADeletedTrackAnswersTheDefaultsAndIgnoresSetters) {
    KyEdit::KyWYTrack* made = mediaTrack(2.0);
    auto track = KyTrack::trackWith(link, made);
    auto audio =
        std::dynamic_pointer_cast<KyAudioTrack>(KyTrack::trackWith(link, edittest::audioTrack(*session, sound)));
    ASSERT_TRUE(track && audio);
    // The field is set while the track exists, so the nullopt read after the deletion comes from
    // the missing track and not from a missing key.
    track->setField("k", "v");
    const std::string id = track->trackId();
    // The tracks are deleted through the session, behind the handles' backs. The handles are not
    // told; they find out when their next call looks up the id.
    session->deleteTrack(id);
    session->deleteTrack(audio->trackId());
    EXPECT_EQ(session->track(id), nullptr);

    EXPECT_FALSE(track->isValid());
    EXPECT_DOUBLE_EQ(track->duration(), 0.0);
    // The number 0 is also what a live media track reports, so type() alone cannot show that a
    // track is gone. trackType() and isValid() can.
    EXPECT_EQ(track->type(), 0u);
    EXPECT_EQ(track->trackType(), KyTrack::None);
    EXPECT_EQ(track->groupId(), std::nullopt);
    EXPECT_EQ(track->getField("k"), std::nullopt);
    EXPECT_TRUE(track->fields().empty());
    EXPECT_FALSE(track->visibleAtTime(0.5));
    // Setters on a missing track do nothing and keep nothing in the handle, so the getters below
    // still return the defaults instead of the values passed here.
    track->setDuration(9.0);
    track->setDisplayTime(1.0);
    track->setEnabled(true);
    track->setField("k", "w");
    EXPECT_DOUBLE_EQ(track->displayTime(), 0.0);
    EXPECT_FALSE(track->enabled());
    EXPECT_EQ(track->trackId(), id) << "the ids stay";

    EXPECT_FLOAT_EQ(audio->volume(), 0.0f);
    EXPECT_FLOAT_EQ(audio->speed(), 0.0f);
    EXPECT_FLOAT_EQ(audio->pitch(), 0.0f);
    EXPECT_EQ(audio->filePath(), std::nullopt);
    // 0.5 would show up in the next read if the handle kept a value of its own.
    audio->setVolume(0.5f);
    EXPECT_FLOAT_EQ(audio->volume(), 0.0f);
}

TEST_F(KyTrackTest, AHandleOfAnotherKindOrAGoneCompositeAnswersTheDefaults) {
    auto media = KyTrack::trackWith(link, mediaTrack(2.0));
    // An audio handle on a media track's id: the narrowing fails, as for a missing track.
    KyAudioTrack wrongKind(link, media->trackId(), media->compositeId());
    EXPECT_FLOAT_EQ(wrongKind.volume(), 0.0f);
    EXPECT_EQ(wrongKind.filePath(), std::nullopt);
    EXPECT_TRUE(wrongKind.isValid()) << "the base calls still reach the track";

    KyEdit::KyWYComposite* inner = session->createComposite(30, nullptr);
    ASSERT_NE(inner, nullptr);
    auto text = KyTrack::trackWith(link, inner->createTextTrack(1.0, nullptr));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->compositeId(), inner->uuid());
    EXPECT_EQ(text->type(), 2u);
    // The handle stores the composite's id as well as the track's. With the composite gone the
    // lookup fails at that first step, and the type drops from 2 to 0.
    session->deleteComposite(inner->uuid());
    EXPECT_EQ(text->type(), 0u);
    EXPECT_FALSE(text->isValid());
}

// The session behind a link is replaced (a project opened anew) or dropped: handles of the old
// session find nothing, and none touches the deleted session.
TEST_F(KyTrackTest, HandlesOfARebuiltOrStoppedSessionAnswerTheDefaults) {
    auto media = KyTrack::trackWith(link, mediaTrack(2.0));
    auto audio =
        std::dynamic_pointer_cast<KyAudioTrack>(KyTrack::trackWith(link, edittest::audioTrack(*session, sound)));
    ASSERT_TRUE(media && audio);
    // Reading the volume back first proves that the handle works, so the 0 read after the switch
    // must come from the replaced session.
    audio->setVolume(0.25f);
    EXPECT_FLOAT_EQ(audio->volume(), 0.25f);

    // The new session is built while the old one still exists, and the link is moved over before
    // the old one is destroyed, so it points to a live session throughout.
    auto rebuilt = edittest::newSession(320, 240, 30);
    link->setSession(rebuilt.get());
    session.reset();
    EXPECT_FALSE(media->isValid());
    EXPECT_FLOAT_EQ(audio->volume(), 0.0f);
    // The link now leads to a live session, but the old ids match nothing in it. The call has to
    // be dropped without creating or changing a track there.
    audio->setSpeed(2.0f);
    EXPECT_TRUE(rebuilt->tracks().empty());

    // The same order as in TearDown: empty the link, then destroy the session it pointed to.
    // TearDown can repeat both steps, as they have no effect the second time.
    link->setSession(nullptr);
    rebuilt.reset();
    EXPECT_DOUBLE_EQ(media->duration(), 0.0);
    EXPECT_EQ(media->groupId(), std::nullopt);
    EXPECT_TRUE(audio->fields().empty());
}
