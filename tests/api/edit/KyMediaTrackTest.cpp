// Media track handles through the edit manager: freezing against the clip's length as ffprobe
// reads it, speed and speed curves, cropping, masks, replacing the media, the nested composite,
// the media's own sound, and what a handle whose track was deleted answers (no sound value of it
// outlives the track).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "EditApiTestUtil.h"
#include "EditLayerAccess.h"
#include "api/edit/KyComposite.h"
#include "api/edit/KyEditManager.h"
#include "api/edit/KyMediaTrack.h"
#include "api/edit/KyResource.h"
#include "api/edit/KyShape.h"
#include "api/edit/KyTrackGroup.h"
#include "api/edit/KyVideoEffect.h"
#include "support/PictureUtil.h"

using editapitest::onRenderTrack;

namespace {

// Drives a media track of a real editing session through its public handle and reads every result
// back. Before each test the fixture makes a 320x240 session at 30 fps and puts the generated ten
// second clip on it as the track the test changes. The generated media are shared through a static
// directory, while the session, the handles and a second directory belong to one test, so edits do
// not leak between tests. Most tests set a value, read it through the same handle and then delete
// or replace what lies behind it. The last test opens sessions of its own and compares drawn
// pixels instead of getters.
class KyMediaTrackTest : public ::testing::Test {
protected:
    // A fatal assertion in here keeps the test body from running, so the tests can use the manager
    // and the track without checking them again.
    void SetUp() override {
        KY_REQUIRE_TOOLS("ffmpeg", "ffprobe");
        // The media are made once for the suite; every test has a session of its own.
        if (!sMedia) {
            // The pointer doubles as the mark that the media were made: once it is set, the next
            // tests skip the ffmpeg runs.
            sMedia = std::make_unique<kytest::TempDir>();
            // Ten seconds of picture with a tone under it.
            ASSERT_EQ(kytest::runCommand("ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=30:duration=10 "
                                         "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=10 -c:v libx264 "
                                         "-pix_fmt yuv420p -c:a aac -shortest '" +
                                         sMedia->file("clip.mp4") + "'"),
                      0);
            editapitest::makeMedia(*sMedia, "still.png", "color=c=red:size=64x48", "-frames:v 1");
        }
        clip = sMedia->file("clip.mp4");
        picture = sMedia->file("still.png");
        manager = KyEditManager::create(editapitest::sessionOptions(320, 240, 30));
        ASSERT_TRUE(manager);
        video = media(clip);
        ASSERT_TRUE(video) << "the factory hands out the media class";
    }

    // The result is null both when the manager hands out no track and when the track is of another
    // class, so callers assert it before use.
    std::shared_ptr<KyMediaTrack> media(const std::string& path) {
        return std::dynamic_pointer_cast<KyMediaTrack>(
            manager->createMediaTrack(KyResource(KyResource::MediaFile, path)));
    }

    // Reads the size from the render track behind the handle. The pair is returned by value, so
    // nothing of the inner track is held after the call.
    static std::pair<int, int> trackSize(const KyTrack& track) {
        return onRenderTrack(
            track, [](KyEdit::KyWYRenderTrack& t) { return std::make_pair(t.trackWidth(), t.trackHeight()); });
    }

    // Runs once after the last test of the suite, so the shared directory is released there and
    // not at program exit.
    static void TearDownTestSuite() { sMedia.reset(); }

    static std::unique_ptr<kytest::TempDir> sMedia;
    // For files that a single test makes. Members are destroyed in reverse order, so the track
    // handle and the manager go before this directory does.
    kytest::TempDir dir;
    std::string clip;
    std::string picture;
    std::shared_ptr<KyEditManager> manager;
    std::shared_ptr<KyMediaTrack> video;
};

// Starts out null, which is what makes the first set-up generate the media.
std::unique_ptr<kytest::TempDir> KyMediaTrackTest::sMedia;

// Compares outlines sub-path by sub-path and element by element. The sizes are asserted first
// because the loops index both sides with the same counter. A failed assertion leaves only this
// helper; the calling test goes on.
void expectSameOutline(const std::vector<KyBezierPath>& actual, const std::vector<KyBezierPath>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) {
        const std::vector<KyBezierElement>& a = actual[i].elements();
        const std::vector<KyBezierElement>& e = expected[i].elements();
        ASSERT_EQ(a.size(), e.size()) << "sub-path " << i;
        for (size_t j = 0; j < a.size(); ++j) {
            EXPECT_EQ(a[j].type, e[j].type) << "sub-path " << i << " element " << j;
            // All three points are compared whatever the element's type is, so points that a move
            // or a line does not need have to match as well.
            for (int k = 0; k < 3; ++k) {
                EXPECT_FLOAT_EQ(a[j].points[k].x, e[j].points[k].x) << "sub-path " << i << " element " << j;
                EXPECT_FLOAT_EQ(a[j].points[k].y, e[j].points[k].y) << "sub-path " << i << " element " << j;
            }
        }
    }
}

// Looks at the last element only. The check for an empty path comes first, since taking the last
// element of an empty vector is undefined.
bool closed(const KyBezierPath& path) {
    return !path.isEmpty() && path.elements().back().type == KyBezierElement::Close;
}

}  // namespace

// The limit is taken from the file and not assumed to be 10, because the encoded length can differ
// a little from the one asked for. The assertion on 10 only makes sure that the cases below lie on
// the intended side of it.
TEST_F(KyMediaTrackTest, FreezeIsLimitedToTheClipsLengthAsFfprobeReadsIt) {
    const double length = std::atof(kytest::ffprobeValues(clip, "v:0", "format=duration")["duration"].c_str());
    ASSERT_NEAR(length, 10.0, 0.05);
    EXPECT_DOUBLE_EQ(video->speed(), 1.0);
    // -1 stands for no freeze, since 0 is a valid freeze at the very start, as the last case below
    // shows.
    EXPECT_DOUBLE_EQ(video->freezeTime(), -1.0) << "a live track without a freeze";
    EXPECT_FALSE(video->hasFreeze());

    struct Case {
        double set;
        double expected;
        bool frozen;
    };
    // The cases build on each other, so their order matters. 2.5 is taken as it is, 12 is cut to
    // the clip's length, -1 is ignored and so leaves the length from the case before, and 0
    // freezes at the start.
    for (const Case c : {Case{2.5, 2.5, true}, Case{12.0, length, true}, Case{-1.0, length, true} /* ignored */,
                         Case{0.0, 0.0, true}}) {
        video->setFreezeTime(c.set);
        EXPECT_NEAR(video->freezeTime(), c.expected, 1e-3) << "set " << c.set;
        EXPECT_EQ(video->hasFreeze(), c.frozen) << "set " << c.set;
    }
    video->cancelFreeze();
    EXPECT_DOUBLE_EQ(video->freezeTime(), -1.0);
    EXPECT_FALSE(video->hasFreeze());

    // At speed 2 the track shows the clip in half the time, so the last moment comes at length / 2.
    video->setSpeed(2.0);
    video->setFreezeTime(12.0);
    // 12 lies beyond the shortened track, so it is cut to about 10 / 2 = 5.
    EXPECT_NEAR(video->freezeTime(), length / 2, 1e-3);
    video->setFreezeTime(2.5);
    // 2.5 is below that limit and comes back undivided: a freeze time counts in the track's time,
    // not in the clip's.
    EXPECT_NEAR(video->freezeTime(), 2.5, 1e-3);
}

// Speed and freeze are first moved away from their defaults, so a handle that still answered with
// old values would give 2 and 1 and fail the checks.
TEST_F(KyMediaTrackTest, ADeletedTrackAnswersTheDefaultsAndIgnoresSetters) {
    video->setSpeed(2.0);
    video->setFreezeTime(1.0);
    manager->deleteTrack(video->trackId());

    EXPECT_TRUE(video->isStaticImage());
    EXPECT_DOUBLE_EQ(video->speed(), 1.0);
    EXPECT_DOUBLE_EQ(video->speedCurveRatio(), 1.0);
    EXPECT_FALSE(video->hasSpeedCurve());
    EXPECT_EQ(video->speedCurvePath(), std::nullopt);
    // Differs from the -1 of a live track without a freeze; hasFreeze is false in both cases and
    // is the one to ask.
    EXPECT_DOUBLE_EQ(video->freezeTime(), 0.0);
    EXPECT_FALSE(video->hasFreeze());
    const KyAffineTransform t = video->cropTransform();
    // The identity, compared as one list so that a failure prints all six values.
    EXPECT_EQ(std::vector<double>({t.a, t.b, t.c, t.d, t.tx, t.ty}), std::vector<double>({1, 0, 0, 1, 0, 0}));
    EXPECT_EQ(video->getResource(), nullptr);
    EXPECT_EQ(video->composite(), nullptr);
    EXPECT_EQ(video->blendMode(), 0u);
    EXPECT_EQ(video->getMaskShape(), nullptr);
    EXPECT_FALSE(video->isInverseMaskShape());
    EXPECT_FALSE(video->needParaphonia());
    // The picture is a file that a live track accepts, so the refusal comes from the track being
    // gone.
    EXPECT_FALSE(video->setResource(KyResource(KyResource::MediaFile, picture)));

    // Each value set here differs from the default checked below, so a setter that still stored
    // something would show.
    video->setSpeed(3.0);
    video->setBlendMode(4);
    video->setInverseMaskShape(true);
    video->cropMediaWithSize(KySize{10, 10}, KyAffineTransform{2, 0, 0, 2, 0, 0});
    EXPECT_DOUBLE_EQ(video->speed(), 1.0);
    EXPECT_EQ(video->blendMode(), 0u);
    EXPECT_FALSE(video->isInverseMaskShape());
    EXPECT_DOUBLE_EQ(video->cropTransform().a, 1.0);
}

TEST_F(KyMediaTrackTest, TheMediasSoundIsAValueThatNothingOfTheDeletedTrackOutlives) {
    ASSERT_TRUE(video->hasAudio());
    video->setVolume(0.25f);
    // Taken before the next change and before the deletion; the checks below compare this same
    // value at each stage.
    const std::optional<KyMediaTrack::Sound> before = video->getAudio();
    ASSERT_TRUE(before.has_value());
    EXPECT_FLOAT_EQ(before->volume, 0.25f);

    // A copy: later changes do not reach it.
    video->setVolume(0.75f);
    EXPECT_FLOAT_EQ(before->volume, 0.25f);
    EXPECT_FLOAT_EQ(video->getAudio()->volume, 0.75f);

    manager->deleteTrack(video->trackId());
    EXPECT_EQ(video->getAudio(), std::nullopt);
    EXPECT_FALSE(video->hasAudio());
    video->setVolume(0.5f);
    video->setAudioEnable(true);
    // A deleted track answers 0, not the 1 of a fresh one, so a host that reads it gets silence.
    EXPECT_FLOAT_EQ(video->volume(), 0.0f);
    EXPECT_FALSE(video->audioEnabled());
    // What the host kept is its own and still readable.
    EXPECT_FLOAT_EQ(before->volume, 0.25f);
}

TEST_F(KyMediaTrackTest, TheSoundOfAVideoRoundTripsAndAPictureHasNone) {
    const std::optional<KyMediaTrack::Sound> fresh = video->getAudio();
    ASSERT_TRUE(fresh.has_value());
    EXPECT_TRUE(fresh->enabled);
    EXPECT_FLOAT_EQ(fresh->volume, 1.0f);
    EXPECT_FLOAT_EQ(fresh->pitch, 1.0f);

    // Lambdas without captures convert to plain function pointers. Every getter returns a double,
    // so that floats, durations and flags fit the same column.
    struct Case {
        void (*set)(KyMediaTrack&);
        double (*get)(KyMediaTrack&);
        double expected;
        const char* name;
    };
    // The expected volume is written as 0.4f because the getter widens a float: 0.4f as a double
    // is not equal to 0.4, and the comparison is close to exact. Disabling comes before enabling
    // so that the sound ends up enabled, which the check after the loop relies on.
    const Case cases[] = {
        {[](KyMediaTrack& t) { t.setVolume(0.4f); }, [](KyMediaTrack& t) { return double(t.volume()); }, 0.4f,
         "volume"},
        {[](KyMediaTrack& t) { t.setPitch(1.5f); }, [](KyMediaTrack& t) { return double(t.pitch()); }, 1.5f, "pitch"},
        {[](KyMediaTrack& t) { t.setFadeInDuration(1.25); }, [](KyMediaTrack& t) { return t.fadeInDuration(); }, 1.25,
         "fade in"},
        {[](KyMediaTrack& t) { t.setFadeOutDuration(2.5); }, [](KyMediaTrack& t) { return t.fadeOutDuration(); }, 2.5,
         "fade out"},
        {[](KyMediaTrack& t) { t.setAudioEnable(false); }, [](KyMediaTrack& t) { return double(t.audioEnabled()); },
         0.0, "disabled"},
        {[](KyMediaTrack& t) { t.setAudioEnable(true); }, [](KyMediaTrack& t) { return double(t.audioEnabled()); }, 1.0,
         "enabled"},
    };
    std::shared_ptr<KyMediaTrack> still = media(picture);
    ASSERT_TRUE(still);
    for (const Case& c : cases) {
        c.set(*video);
        EXPECT_DOUBLE_EQ(c.get(*video), c.expected) << c.name;
        // The same setters on a picture must leave nothing behind: each getter answers 0, also
        // after enabling.
        c.set(*still);
        EXPECT_DOUBLE_EQ(c.get(*still), 0.0) << c.name << ": a picture has no sound";
    }
    // One value now has to carry all the settings of the loop together, which shows that no setter
    // reset another one.
    const std::optional<KyMediaTrack::Sound> sound = video->getAudio();
    ASSERT_TRUE(sound.has_value());
    EXPECT_FLOAT_EQ(sound->volume, 0.4f);
    EXPECT_FLOAT_EQ(sound->pitch, 1.5f);
    EXPECT_DOUBLE_EQ(sound->fadeInDuration, 1.25);
    EXPECT_DOUBLE_EQ(sound->fadeOutDuration, 2.5);
    EXPECT_TRUE(sound->enabled);

    EXPECT_FALSE(still->hasAudio());
    EXPECT_EQ(still->getAudio(), std::nullopt);
    EXPECT_FLOAT_EQ(still->volume(), 0.0f);
    EXPECT_FALSE(still->needParaphonia());
}

TEST_F(KyMediaTrackTest, SpeedAndSpeedCurves) {
    EXPECT_FALSE(video->isStaticImage());
    video->setSpeed(2.0);
    EXPECT_DOUBLE_EQ(video->speed(), 2.0);
    // Ten seconds at speed 2 last 5 s; the tolerance is one frame at 30 fps.
    EXPECT_NEAR(video->duration(), 5.0, 1.0 / 30);

    // Speeding up through the middle of the clip.
    KyBezierPath curve;
    // The height goes from 1 to 2 over the first half and stays at 2. The end point is passed
    // before the two control points, which lie level with the start and the end, so the curve
    // leaves and arrives flat.
    curve.moveToPoint(KyPoint{0, 1});
    curve.addCurveToPoint(KyPoint{0.5, 2}, KyPoint{0.25, 1}, KyPoint{0.25, 2});
    curve.addLineToPoint(KyPoint{1, 2});
    video->setSpeedByCurve(curve, 1.5);
    ASSERT_TRUE(video->hasSpeedCurve());
    EXPECT_DOUBLE_EQ(video->speedCurveRatio(), 1.5);
    EXPECT_GT(video->speed(), 1.0) << "the speed follows the curve";
    const std::optional<KyBezierPath> back = video->speedCurvePath();
    ASSERT_TRUE(back.has_value());
    // The helper compares lists of sub-paths, so each path is wrapped in a list of one.
    expectSameOutline({*back}, {curve});

    // An empty path drops the curve and plays at constant speed 1.
    video->setSpeedByCurve(KyBezierPath(), 3.0);
    EXPECT_FALSE(video->hasSpeedCurve());
    EXPECT_EQ(video->speedCurvePath(), std::nullopt);
    // The ratio of 3 passed along with the empty path does not become the speed.
    EXPECT_DOUBLE_EQ(video->speed(), 1.0);
    EXPECT_NEAR(video->duration(), 10.0, 0.05);

    // A constant speed replaces a curve too.
    video->setSpeedByCurve(curve, 1.0);
    // Makes sure there is a curve again, otherwise the check after setting a constant speed would
    // prove nothing.
    ASSERT_TRUE(video->hasSpeedCurve());
    video->setSpeed(0.5);
    EXPECT_FALSE(video->hasSpeedCurve());
    EXPECT_DOUBLE_EQ(video->speed(), 0.5);
}

// Each crop replaces the one before it: the expected sizes follow from the case alone, not from
// the track's size at that moment.
TEST_F(KyMediaTrackTest, CropSizesAreTruncatedToWholePixelsAndSizeTheTrack) {
    EXPECT_EQ(trackSize(*video), std::make_pair(160, 120)) << "the clip's own size before a crop";
    struct Case {
        KySize size;
        KyAffineTransform transform;
        std::pair<int, int> expected;
    };
    // 720.9 becomes 720 and 100.999 becomes 100, where rounding would give 721 and 101. The second
    // case scales by a half and the third turns by 90 degrees, yet the track keeps the size asked
    // for, so the transform has no part in sizing it.
    for (const Case& c :
         {Case{{720.9, 1280.2}, {}, {720, 1280}}, Case{{100.999, 50.5}, {0.5, 0, 0, 0.5, 10, -20}, {100, 50}},
          Case{{64.0, 48.0}, {0, 1, -1, 0, 64, 0}, {64, 48}}}) {
        video->cropMediaWithSize(c.size, c.transform);
        EXPECT_EQ(trackSize(*video), c.expected) << c.size.width << " x " << c.size.height;
        const KyAffineTransform t = video->cropTransform();
        EXPECT_EQ(std::vector<double>({t.a, t.b, t.c, t.d, t.tx, t.ty}),
                  std::vector<double>(
                      {c.transform.a, c.transform.b, c.transform.c, c.transform.d, c.transform.tx, c.transform.ty}));
    }
}

// Setting a mask changes the shape that is passed in, since its outline gets closed, and the track
// then keeps a copy. The test checks both sides: the host's shape after the call, and the
// independence of the copy afterwards.
TEST_F(KyMediaTrackTest, AMaskClosesTheHostsOutlineIsCopiedOutAndRemovedByNothing) {
    struct Case {
        const char* name;
        void (*draw)(KyShape&);
    };
    const Case cases[] = {
        {"one open triangle",
         [](KyShape& s) {
             s.moveTo(KyPoint{10, 10});
             s.lineTo(KyPoint{100, 10});
             s.lineTo(KyPoint{50, 80});
         }},
        {"a rectangle, then an open triangle",
         [](KyShape& s) {
             // Gives the shape two sub-paths, so the comparison covers more than the last one.
             s.rect(KyRect{0, 0, 20, 20});
             s.moveTo(KyPoint{30, 30});
             s.bezierTo(KyPoint{60, 30}, KyPoint{40, 20}, KyPoint{50, 20});
             s.lineTo(KyPoint{45, 60});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KyShape shape;
        c.draw(shape);
        // The outline has to be open at this point, or the check after setting the mask would pass
        // without anything being closed.
        ASSERT_FALSE(closed(shape.getPaths().back()));
        video->setMaskShape(&shape);
        EXPECT_TRUE(closed(shape.getPaths().back())) << "the host's own shape is closed";

        std::unique_ptr<KyShape> mask = video->getMaskShape();
        ASSERT_NE(mask, nullptr);
        // Neither the wrapper nor the shape inside it may be shared with the host; equal outlines
        // alone would not show that.
        EXPECT_NE(mask.get(), &shape);
        EXPECT_NE(mask->getShape(), shape.getShape());
        expectSameOutline(mask->getPaths(), shape.getPaths());

        // The track kept its own copy: the host's later drawing does not reach it.
        shape.moveTo(KyPoint{1, 1});
        shape.lineTo(KyPoint{2, 2});
        // The host's shape has been drawn on since, while a newly fetched mask still has as many
        // sub-paths as the one fetched before.
        EXPECT_EQ(video->getMaskShape()->getPaths().size(), mask->getPaths().size());
    }

    video->setInverseMaskShape(true);
    EXPECT_TRUE(video->isInverseMaskShape());
    KyShape empty;
    // The cast is needed because a list of a bare nullptr and a pointer has no common type to
    // deduce.
    for (KyShape* nothing : {static_cast<KyShape*>(nullptr), &empty}) {
        KyShape shape;
        shape.circle(KyPoint{50, 50}, 20);
        // A mask is set again in each round, so that both null and the empty shape have something
        // to remove.
        video->setMaskShape(&shape);
        ASSERT_NE(video->getMaskShape(), nullptr);
        video->setMaskShape(nothing);
        EXPECT_EQ(video->getMaskShape(), nullptr) << (nothing ? "an empty shape" : "null");
    }
    EXPECT_TRUE(video->isInverseMaskShape()) << "removing the mask keeps the inverse flag";
}

TEST_F(KyMediaTrackTest, ReplacingTheMediaRefusesWhatTheTrackCannotShow) {
    const std::shared_ptr<KyResource> original = video->getResource();
    ASSERT_TRUE(original);
    EXPECT_EQ(original->resourcePath(), clip);
    EXPECT_EQ(original->fileType(), static_cast<uint32_t>(KyResource::FileVideo));

    const std::string tone = editapitest::sineWav(dir, 2.0);
    struct Case {
        const char* name;
        KyResource resource;
    };
    // The cast gives the null pointer a type, which selects the constructor that takes a resource
    // pointer.
    Case refused[] = {{"a missing file", KyResource(KyResource::MediaFile, dir.file("missing.mp4"))},
                      {"an audio file", KyResource(KyResource::AudioFile, tone)},
                      {"a resource without a value", KyResource(static_cast<const KyEdit::KyWYResource*>(nullptr))}};
    for (const Case& c : refused) {
        EXPECT_FALSE(video->setResource(c.resource)) << c.name;
        // A refusal must leave the old media in place, so the path and the kind of the track are
        // read again after each one.
        EXPECT_EQ(video->getResource()->resourcePath(), clip) << c.name;
        EXPECT_FALSE(video->isStaticImage()) << c.name;
    }

    // 6 s differs from both the clip's 10 s and the picture's 3 s, so the 3 s read below can only
    // come from the replacement.
    video->setDuration(6.0);
    ASSERT_TRUE(video->setResource(KyResource(KyResource::MediaFile, picture)));
    EXPECT_EQ(video->getResource()->resourcePath(), picture);
    EXPECT_NEAR(video->duration(), 3.0, 1e-6) << "a picture lasts 3 s, shorter than the track was";
    EXPECT_TRUE(video->isStaticImage());
    EXPECT_FALSE(video->hasAudio()) << "the picture brings no sound";
    EXPECT_EQ(video->composite(), nullptr) << "a media file names no composite";
}

TEST_F(KyMediaTrackTest, ANestedCompositeIsHandedOutUntilItIsDeleted) {
    std::shared_ptr<KyComposite> inner = manager->createComposite(160, 120, 60);
    ASSERT_TRUE(inner);
    KyResource resource(*inner);
    ASSERT_TRUE(resource.isValid());
    auto nested = std::dynamic_pointer_cast<KyMediaTrack>(manager->createMediaTrack(resource));
    ASSERT_TRUE(nested);
    EXPECT_FALSE(nested->isStaticImage());
    // The counterpart: a track over an ordinary file names no composite.
    EXPECT_EQ(video->composite(), nullptr);

    std::shared_ptr<KyComposite> found = nested->composite();
    ASSERT_NE(found, nullptr);
    // The handles are compared by value, because the track may hand out another object than the
    // one the manager returned.
    EXPECT_TRUE(*found == *inner);
    EXPECT_EQ(found->width(), 160);
    EXPECT_EQ(found->frames(), 60);

    // The video track can show the composite as well.
    ASSERT_TRUE(video->setResource(resource));
    ASSERT_NE(video->composite(), nullptr);
    EXPECT_EQ(video->composite()->compositeId(), inner->compositeId());

    // The inner handle is still held here, which must not keep the composite reachable through the
    // track.
    manager->deleteComposite(inner->compositeId());
    EXPECT_EQ(nested->composite(), nullptr) << "the session no longer has it";
}

TEST_F(KyMediaTrackTest, BlendModesPassUnchanged) {
    EXPECT_EQ(video->blendMode(), 0u);
    // 0 comes last so that it is tested as a value that can be set, not merely as the starting
    // one.
    for (const uint32_t mode : {3u, 12u, 0u}) {
        video->setBlendMode(mode);
        EXPECT_EQ(video->blendMode(), mode);
    }
}

namespace {
// What a drawing of a red picture in the gold frame shows: width over height of the box of the
// red pixels of R, G, B, A rows (0 when there are none), and how many pixels are gold.
struct FramedRed {
    // Both stay 0 when nothing is found, and the test's checks fail on that.
    double aspect = 0;
    int gold = 0;
};

// Reads width * height * 4 bytes without checking the buffer, so callers verify the size first.
// The box is half open: red in columns 40 to 99 gives x0 = 40 and x1 = 100, a width of 60. The
// starting values lie outside the picture on the opposite sides, so any red pixel replaces them.
FramedRed framedRed(const std::vector<uint8_t>& rgba, int width, int height) {
    int x0 = width, y0 = height, x1 = -1, y1 = -1;
    FramedRed seen;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
            // The frame's gold is #F2C14E.
            if (std::abs(p[0] - 0xF2) < 16 && std::abs(p[1] - 0xC1) < 16 && std::abs(p[2] - 0x4E) < 16) ++seen.gold;
            // Gold is counted before this line skips the pixel. Gold cannot pass as red here,
            // since its green of 0xC1 is far above 60.
            if (p[0] < 200 || p[1] > 60 || p[2] > 60) continue;
            x0 = std::min(x0, x);
            y0 = std::min(y0, y);
            x1 = std::max(x1, x + 1);
            y1 = std::max(y1, y + 1);
        }
    }
    // Without any red the box stays inverted, and the division is skipped.
    if (x1 > x0 && y1 > y0) seen.aspect = static_cast<double>(x1 - x0) / (y1 - y0);
    return seen;
}
}  // namespace

// A size-adapting video effect fits the whole track picture, centred, into its frame: a cropped
// picture is fitted at the crop's aspect whether the crop came before the effect or after it, in
// the session, in a reload of its save and in kyhost's drawing of the save (the effect was built
// for the picture's size before the crop, which the loader reads after the effects).
TEST_F(KyMediaTrackTest, ACroppedPictureInASizeAdaptingVideoEffectKeepsTheCropsAspectInEveryHost) {
    KY_REQUIRE_TOOLS("convert");
    const std::string kyhost = std::string(KY_BINARY_DIR) + "/tools/kyhost";
    const KyResource frame(KyResource::VideoEffect, std::string(KY_SOURCE_DIR) + "/examples/edit/effects/video-frame");
    ASSERT_TRUE(frame.isValid());
    const std::string red = editapitest::makeMedia(dir, "red.png", "color=c=red:size=160x120", "-frames:v 1");
    constexpr int kWidth = 320, kHeight = 180;
    const KyEditOptions options = editapitest::sessionOptions(kWidth, kHeight, 25);
    const KyAffineTransform identity{1, 0, 0, 1, 0, 0};
    // Frame 10 of a session.
    auto drawn = [&](KyEditManager& session) {
        std::vector<uint8_t> rgba;
        int w = 0, h = 0;
        EXPECT_TRUE(session.seek(0.4f));
        EXPECT_TRUE(session.snapshot(rgba, w, h));
        return w == kWidth && h == kHeight ? framedRed(rgba, kWidth, kHeight) : FramedRed{};
    };
    for (const bool cropFirst : {true, false}) {
        SCOPED_TRACE(cropFirst ? "cropped, then the effect added" : "the effect added, then cropped");
        auto session = KyEditManager::create(options);
        auto track =
            std::dynamic_pointer_cast<KyMediaTrack>(session->createMediaTrack(KyResource(KyResource::MediaFile, red)));
        ASSERT_TRUE(track);
        // 153 / 65 is about 2.35, while the uncropped picture has 160 / 120 = 1.33, so the two
        // cannot be confused within the tolerance of 0.1.
        if (cropFirst) track->cropMediaWithSize(KySize{153, 65}, identity);
        ASSERT_TRUE(track->addVideoEffect(frame, 0));
        if (!cropFirst) track->cropMediaWithSize(KySize{153, 65}, identity);
        auto group = session->addNewGroup();
        ASSERT_TRUE(group && group->addTrack(track->trackId(), 0.0));
        // One second at 25 fps, so that frame 10 lies inside the project.
        session->setDuration(1.0);
        std::vector<std::pair<const char*, FramedRed>> drawings{{"the session", drawn(*session)}};
        const std::optional<std::string> saved = session->toJson();
        ASSERT_TRUE(saved);
        EXPECT_LT(saved->size(), 2000u) << *saved;
        session->stop();

        auto reloaded = KyEditManager::create(options, *saved);
        ASSERT_EQ(reloaded->loadError(), "");
        drawings.emplace_back("its save reloaded", drawn(*reloaded));
        reloaded->stop();

        const std::string project = dir.file("project.json");
        const std::string png = dir.file("kyhost.png");
        ASSERT_TRUE(kytest::writeText(project, *saved));
        ASSERT_EQ(kytest::runCommand("'" + kyhost + "' edit -y '" + project + "' 10 '" + png + "' 2>/dev/null"), 0);
        const std::vector<uint8_t> host = kytest::magickRGBA(png);
        // Has to come before the pixels are read, as framedRed trusts the dimensions it is given:
        // 320 * 180 * 4 = 230400 bytes.
        ASSERT_EQ(host.size(), size_t{kWidth} * kHeight * 4);
        drawings.emplace_back("kyhost edit of its save", framedRed(host, kWidth, kHeight));

        // The drawings are judged together at the end, so a failure names the host that differs.
        // The aspect shows that the crop was respected and the gold count that the frame was
        // really drawn around it.
        for (const auto& [who, seen] : drawings) {
            EXPECT_NEAR(seen.aspect, 153.0 / 65.0, 0.1) << who;
            EXPECT_GT(seen.gold, 500) << who << ": the picture is in the frame";
        }
    }
}
