// Keyframes of a render track, through a picture media track on the real GL context: the values
// that frames draw with (read back), the source-time keys, the refusals, removal and clearing,
// and the keyframes' place in the project document, rescaled with a new edit size.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "EditTestUtil.h"
#include "edit/KyMediaTrackImpl.h"
#include "support/LogCapture.h"
#include "support/PictureUtil.h"

using namespace KyEdit;

namespace {

// Checks that keyframes put on a track steer what it draws and survive removal, copying and a trip
// through the project text. SetUp builds a red 100x100 picture and a 400x400 session at 30 fps,
// and tests set keyframes in milliseconds on the shared track. Drawing a frame brings the track to
// that time, so a test draws first and then reads trackOpacity() and its kin, or the pixels. Frame
// n stands at n * 1000 / 30 ms: 15 is 500, 24 is 800, 30 is 1000. Tests that load a project fetch
// the track pointer again from the loaded session.
class KyTrackKeyframesTest : public kytest::GLTest {
protected:
    void SetUp() override {
        kytest::GLTest::SetUp();
        // Has to come before the shell command below, which runs ImageMagick's convert.
        KY_REQUIRE_TOOLS("convert");
        picture = dir.file("red.png");
        edittest::run("convert -size 100x100 xc:red '" + picture + "'");
        session = newTrack(400, 400, &track);
        // A fatal failure in SetUp keeps gtest from running the test body, so the tests can use
        // track without checking it.
        ASSERT_NE(track, nullptr);
    }

    // Reads the picture member at the time of the call, so a test that wants another image
    // reassigns picture first. The track comes back as a plain pointer beside its session; the
    // caller holds on to the session for as long as it uses *made.
    std::unique_ptr<KyWYEditManager> newTrack(int width, int height, KyMediaTrackImpl** made) {
        auto s = edittest::newSession(width, height, 30);
        // 60 frames at 30 fps are two seconds; the highest frame the tests draw is 59, the last
        // one inside.
        s->setDurationInFrame(60);
        *made = edittest::groupedMediaTrack(*s, picture, 2.0);
        return s;
    }

    // Some tests ignore the returned RGBA bytes and call this only to move the track's current
    // values to the frame. The fixed 400 by 400 suits the fixture's session, not one made with
    // another size.
    std::vector<uint8_t> frameAt(int64_t frame) { return edittest::drawnFrame(*session, frame, 400, 400); }

    // Position and scale keyframes take a pair, opacity and rotation a single float; the wrong one
    // of the two is refused.
    static KyWYVariant vec(float x, float y) { return KyWYVariant(KyWYVec2{x, y}); }

    kytest::TempDir dir;
    std::string picture;
    std::unique_ptr<KyWYEditManager> session;
    // Goes with session: a test that loads a project into session sets this again before using it.
    KyMediaTrackImpl* track = nullptr;
};

// The box x0, y0, x1, y1 (exclusive) of the reddest pixels.
std::vector<int> redBox(const std::vector<uint8_t>& rgba, int size) {
    // Starts inside out, so the first matching pixel sets all four sides and a picture without red
    // returns size, size, -1, -1, which no expected box resembles.
    std::vector<int> box{size, size, -1, -1};
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const uint8_t* p = &rgba[(static_cast<size_t>(y) * size + x) * 4];
            // The margins let slightly blended pixels count as red, while the faint edge of a
            // picture lying between two pixels drops out.
            if (p[0] > 200 && p[1] < 60 && p[2] < 60) {
                // The far sides are one past the pixel: a lone match at (30, 110) gives 30, 110,
                // 31, 111, so width is simply box[2] - box[0].
                box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x + 1), std::max(box[3], y + 1)};
            }
        }
    }
    return box;
}

}  // namespace

TEST_F(KyTrackKeyframesTest, OpacityKeyframesFadeThePicture) {
    // Fitted to the composite, the picture covers the centre pixel (200, 200) that the loop below
    // reads.
    track->fitToComposite(true, 0);
    ASSERT_TRUE(track->addKeyframeData(KyWYKeyframeTypeOpacity, 0, KyWYVariant(0.0f), KyWYProgressInterpolatorLinear));
    ASSERT_TRUE(
        track->addKeyframeData(KyWYKeyframeTypeOpacity, 1000, KyWYVariant(1.0f), KyWYProgressInterpolatorLinear));
    KyWYVariant from;
    KyWYVariant to;
    // The ratio is the place between the two neighbouring keyframes, 250 of 1000 ms, and from and
    // to receive the values of those neighbours. Mixing them is left to the caller.
    EXPECT_FLOAT_EQ(track->keyframeInterpolateRatio(KyWYKeyframeTypeOpacity, 250, from, to), 0.25f);
    EXPECT_FLOAT_EQ(from.getFloat(), 0.0f);
    EXPECT_FLOAT_EQ(to.getFloat(), 1.0f);
    // Red over the black background at the keyframed opacity.
    const struct {
        int64_t frame;
        float opacity;
    } cases[] = {{0, 0.0f}, {15, 0.5f}, {24, 0.8f}, {30, 1.0f}, {45, 1.0f}};
    // Frame 24 is 800 ms, so opacity 0.8 and a red level of 204. Frame 45 is 1500 ms, past the
    // last keyframe, where its value holds.
    for (const auto& c : cases) {
        const auto picture = frameAt(c.frame);
        // Read after frameAt, because drawing the frame is what brings the track's opacity to that
        // time.
        EXPECT_NEAR(track->trackOpacity(), c.opacity, 1e-5) << c.frame;
        // The tolerance of 1.5 levels covers rounding to a byte: at opacity 0.5 the exact level is
        // 127.5.
        EXPECT_NEAR(picture[(200 * 400 + 200) * 4], 255.0 * c.opacity, 1.5) << c.frame;
        EXPECT_EQ(picture[(200 * 400 + 200) * 4 + 1], 0) << c.frame;
    }
}

TEST_F(KyTrackKeyframesTest, PositionKeyframesMoveTheTrack) {
    ASSERT_TRUE(track->addKeyframeData(KyWYKeyframeTypePosition, 0, vec(0.0f, 0.0f), KyWYProgressInterpolatorLinear));
    ASSERT_TRUE(
        track->addKeyframeData(KyWYKeyframeTypePosition, 1000, vec(100.0f, 200.0f), KyWYProgressInterpolatorLinear));
    // At 0.8 of the way from (0, 0) to (100, 200) the track stands at (80, 160).
    const auto picture = frameAt(24);  // 800 ms
    EXPECT_NEAR(track->trackPosition().x, 80.0f, 1e-3);
    EXPECT_NEAR(track->trackPosition().y, 160.0f, 1e-3);
    const std::vector<int> box = redBox(picture, 400);
    // The position is the picture's centre: 100 pixels wide around (80, 160) reach from 30 to 130
    // across and from 110 to 210 down. One pixel of slack allows for edge sampling.
    EXPECT_NEAR(box[0], 30, 1);
    EXPECT_NEAR(box[1], 110, 1);
    EXPECT_NEAR(box[2], 130, 1);
    EXPECT_NEAR(box[3], 210, 1);
    // An easing shapes the segment: quadratic in at 500 ms gives a quarter of the way.
    ASSERT_TRUE(track->setKeyframeInterpolator(KyWYKeyframeTypePosition, 0, KyWYProgressInterpolatorQuadraticEaseIn));
    // Drawn again only to have the new easing take effect. It was set on the keyframe at 0 because
    // a segment takes its interpolator from the keyframe it starts at; 0.5 squared is 0.25, hence
    // (25, 50).
    frameAt(15);
    EXPECT_NEAR(track->trackPosition().x, 25.0f, 1e-3);
    EXPECT_NEAR(track->trackPosition().y, 50.0f, 1e-3);
}

// A frame is a function of its time: keyframes changing by less than a thousandth per frame,
// drawn frame after frame, reach the value the last frame has when it is drawn alone (no change
// threshold keeps a value an earlier frame left). Over a gradient, a thousandth of opacity moves
// some pixels by a level.
TEST_F(KyTrackKeyframesTest, AFrameDrawnAfterItsPredecessorsIsTheFrameDrawnAlone) {
    // newTrack reads this member, so it must change before the sessions below are made; the
    // fixture's own track keeps the red picture.
    picture = dir.file("gradient.png");
    edittest::run("convert -size 100x100 gradient:white-black '" + picture + "'");
    const struct {
        KyWYKeyframeType type;
        KyWYVariant from;
        KyWYVariant to;
    } cases[] = {
        {KyWYKeyframeTypeOpacity, KyWYVariant(0.0f), KyWYVariant(0.9f)},
        {KyWYKeyframeTypeScale, vec(1.0f, 1.0f), vec(1.9f, 1.9f)},
        {KyWYKeyframeTypePosition, vec(200.0f, 200.0f), vec(200.9f, 200.9f)},
        {KyWYKeyframeTypeRotation, KyWYVariant(0.0f), KyWYVariant(0.9f)},
    };
    // Frame 59 is about 1967 ms of the 60000, so opacity has only reached about 0.0295 by then.
    constexpr int64_t kLast = 59;
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        std::vector<uint8_t> pictures[2];
        std::vector<float> held[2];
        // The first pass draws every frame from 0 to 59, the second only 59. Each pass gets its
        // own session, so nothing drawn in one can reach the other.
        for (int alone = 0; alone < 2; ++alone) {
            KyMediaTrackImpl* t = nullptr;
            auto s = newTrack(400, 400, &t);
            ASSERT_NE(t, nullptr);
            // A minute from one value to the other: about 0.0005 a frame at 30 fps.
            ASSERT_TRUE(t->addKeyframeData(c.type, 0, c.from, KyWYProgressInterpolatorLinear));
            ASSERT_TRUE(t->addKeyframeData(c.type, 60000, c.to, KyWYProgressInterpolatorLinear));
            for (int64_t f = alone == 1 ? kLast : 0; f <= kLast; ++f) {
                // Overwritten on every turn, so only the picture of frame 59 is left for the
                // comparison.
                pictures[alone] = edittest::drawnFrame(*s, f, 400, 400);
            }
            // All four properties are held for every case, which also shows that those without
            // keyframes do not drift.
            held[alone] = {t->trackOpacity(), t->trackScale().x, t->trackPosition().x, t->trackRotation()};
        }
        // Compared exactly and not within a tolerance: a value left over from an earlier frame
        // would differ by as little as 0.0005.
        EXPECT_EQ(held[0], held[1]);
        EXPECT_EQ(pictures[0], pictures[1]);
    }
}

// Keys are milliseconds of source time: the track time times the speed, plus 0.001, truncated.
TEST_F(KyTrackKeyframesTest, KeysAreSourceTimeMilliseconds) {
    const struct {
        double speed;
        int64_t milliseconds;
        // 333 ms at speed 1.5 is 499.5, which with the 0.001 truncates to 499; 3 ms at 0.5 is 1.5
        // and gives 1. The small addition keeps a product that lands a hair below a whole number
        // from losing a millisecond.
        int64_t key;
    } cases[] = {{1.0, 1000, 1000}, {2.0, 400, 800}, {1.5, 333, 499}, {0.5, 3, 1}};
    for (const auto& c : cases) {
        // Each case must begin without keyframes, or the count of one below would include those of
        // the case before.
        track->clearKeyFrames(KyWYKeyframeTypeRotation);
        track->setSpeed(c.speed);
        ASSERT_TRUE(track->addKeyframeData(KyWYKeyframeTypeRotation, c.milliseconds, KyWYVariant(10.0f),
                                           KyWYProgressInterpolatorLinear));
        const auto listed = track->keyframes(KyWYKeyframeTypeRotation);
        ASSERT_EQ(listed.size(), 1u) << c.speed;
        EXPECT_EQ(listed.begin()->first, c.key) << c.speed;
        // Takes the track milliseconds, not the key, and finds the keyframe through the same
        // conversion: 333 at speed 1.5 reaches key 499.
        EXPECT_TRUE(track->setKeyframeData(KyWYKeyframeTypeRotation, c.milliseconds, KyWYVariant(20.0f)));
        EXPECT_FLOAT_EQ(track->keyframes(KyWYKeyframeTypeRotation).begin()->second.value.getFloat(), 20.0f);
    }
}

TEST_F(KyTrackKeyframesTest, WrongKindsAndTypesAreRefused) {
    // One past the last of the four properties, 0 to 3, so no keyframe list belongs to it.
    const auto none = static_cast<KyWYKeyframeType>(4);
    EXPECT_FALSE(
        track->addKeyframeData(KyWYKeyframeTypePosition, 0, KyWYVariant(1.0f), KyWYProgressInterpolatorLinear));
    EXPECT_FALSE(track->addKeyframeData(KyWYKeyframeTypeOpacity, 0, vec(1.0f, 1.0f), KyWYProgressInterpolatorLinear));
    // The path interpolator needs a curve, and this call has no way to pass one, so it is refused
    // even though the value has the right type.
    EXPECT_FALSE(track->addKeyframeData(KyWYKeyframeTypeRotation, 0, KyWYVariant(1.0f), KyWYProgressInterpolatorPath));
    EXPECT_FALSE(track->addKeyframeData(none, 0, KyWYVariant(1.0f), KyWYProgressInterpolatorLinear));
    // Runs up to and including 4: the refused calls must have left nothing behind, and asking for
    // the unknown property gives an empty answer.
    for (int type = 0; type <= 4; ++type) {
        EXPECT_EQ(track->keyframeSize(static_cast<KyWYKeyframeType>(type)), 0u) << type;
        EXPECT_TRUE(track->keyframes(static_cast<KyWYKeyframeType>(type)).empty()) << type;
    }
    // Setting changes an existing keyframe and does not create one, so it fails while the list is
    // empty.
    EXPECT_FALSE(track->setKeyframeData(KyWYKeyframeTypeOpacity, 0, KyWYVariant(1.0f)));
    KyWYVariant from(7.0f);
    KyWYVariant to(8.0f);
    // An unknown property gives ratio 0 and leaves from as it was, so a caller has to fill its
    // variables beforehand.
    EXPECT_FLOAT_EQ(track->keyframeInterpolateRatio(none, 0, from, to), 0.0f);
    EXPECT_FLOAT_EQ(from.getFloat(), 7.0f);
    // Neither call has a result to check; passing means that an unknown property does no harm in
    // removal and clearing.
    track->removeKeyframeData(none, 0);
    track->clearKeyFrames(none);

    ASSERT_TRUE(track->addKeyframeData(KyWYKeyframeTypeScale, 0, vec(1.0f, 1.0f), KyWYProgressInterpolatorLinear));
    EXPECT_FALSE(track->setKeyframeData(KyWYKeyframeTypeScale, 0, KyWYVariant(2.0f)));
    // There is a keyframe at 0 but none at 5 ms, and setting does not fall back on the nearest
    // one.
    EXPECT_FALSE(track->setKeyframeData(KyWYKeyframeTypeScale, 5, vec(2.0f, 2.0f)));
    EXPECT_FALSE(track->setKeyframeInterpolator(KyWYKeyframeTypeScale, 0, KyWYProgressInterpolatorPath));
    KyWYSegmentPath curve;
    curve.moveTo(0.0f, 0.0f);
    curve.lineTo(1.0f, 1.0f);
    // Handing over a curve is the way to the path interpolator: this overload stores the type
    // along with the curve, which the next check reads back.
    EXPECT_TRUE(track->setKeyframeInterpolator(KyWYKeyframeTypeScale, 0, curve));
    EXPECT_EQ(track->keyframes(KyWYKeyframeTypeScale).at(0).interpolatorType, KyWYProgressInterpolatorPath);
}

TEST_F(KyTrackKeyframesTest, RemovingTheLastKeyframeOrClearingKeepsAValue) {
    ASSERT_TRUE(
        track->addKeyframeData(KyWYKeyframeTypeRotation, 500, KyWYVariant(45.0f), KyWYProgressInterpolatorLinear));
    track->removeKeyframeData(KyWYKeyframeTypeRotation, 500);
    EXPECT_EQ(track->keyframeSize(KyWYKeyframeTypeRotation), 0u);
    // No frame has been drawn, so the 45 comes from the keyframe itself and not from an earlier
    // drawing.
    EXPECT_FLOAT_EQ(track->trackRotation(), 45.0f);

    ASSERT_TRUE(track->addKeyframeData(KyWYKeyframeTypePosition, 0, vec(10.0f, 20.0f), KyWYProgressInterpolatorHold));
    ASSERT_TRUE(
        track->addKeyframeData(KyWYKeyframeTypePosition, 1000, vec(30.0f, 40.0f), KyWYProgressInterpolatorLinear));
    // Removing one of two keyframes leaves the other in place; the second is then added again for
    // the clearing below.
    track->removeKeyframeData(KyWYKeyframeTypePosition, 1000);
    EXPECT_EQ(track->keyframeSize(KyWYKeyframeTypePosition), 1u);
    ASSERT_TRUE(
        track->addKeyframeData(KyWYKeyframeTypePosition, 1000, vec(30.0f, 40.0f), KyWYProgressInterpolatorLinear));
    // 1500 ms lies past the last keyframe, so the track now holds (30, 40), a value different from
    // the first keyframe's.
    frameAt(45);
    EXPECT_FLOAT_EQ(track->trackPosition().x, 30.0f);
    track->clearKeyFrames(KyWYKeyframeTypePosition);
    EXPECT_EQ(track->keyframeSize(KyWYKeyframeTypePosition), 0u);
    // Clearing goes back to the value of the first keyframe, (10, 20), and not to the (30, 40)
    // just drawn.
    EXPECT_FLOAT_EQ(track->trackPosition().x, 10.0f);
    EXPECT_FLOAT_EQ(track->trackPosition().y, 20.0f);
    // Without keyframes the static value stays at every frame.
    frameAt(45);
    EXPECT_FLOAT_EQ(track->trackPosition().x, 10.0f);
}

TEST_F(KyTrackKeyframesTest, DocumentKeepsTheKeyframesInPropertyOrder) {
    ASSERT_TRUE(track->addKeyframeData(KyWYKeyframeTypeScale, 0, vec(1.0f, 1.0f), KyWYProgressInterpolatorLinear));
    ASSERT_TRUE(track->addKeyframeData(KyWYKeyframeTypeScale, 1000, vec(2.0f, 3.0f), KyWYProgressInterpolatorCubicIn));
    const std::string text = session->toJson();
    // The array has one slot for each property, placed by the number of its type, with null for a
    // property without keyframes. Scale is the third slot, so two nulls come before it and one
    // after; moving a slot would make saved projects load into the wrong property.
    EXPECT_NE(text.find(R"("keyframe":[null,null,{"map":[{"time":0,"type":1,"value":)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"(},null]})"), std::string::npos) << text;

    auto loaded = edittest::newSession(400, 400, 30);
    ASSERT_TRUE(loaded->loadFromJson(text));
    KyMediaTrackImpl* copy = edittest::onlyMediaTrack(*loaded);
    ASSERT_NE(copy, nullptr);
    const auto keys = copy->keyframes(KyWYKeyframeTypeScale);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys.at(1000).interpolatorType, KyWYProgressInterpolatorCubicIn);
    EXPECT_FLOAT_EQ(keys.at(1000).value.getVec2().y, 3.0f);
    EXPECT_EQ(copy->keyframeSize(KyWYKeyframeTypeOpacity), 0u);
    // Saving the loaded project must give the same text to the character, so that loading and
    // saving repeatedly does not change a document.
    EXPECT_EQ(loaded->toJson(), text);
}

TEST_F(KyTrackKeyframesTest, KeyframesFollowANewEditSize) {
    KyMediaTrackImpl* saved = nullptr;
    auto small = newTrack(1280, 720, &saved);
    ASSERT_NE(saved, nullptr);
    ASSERT_TRUE(
        saved->addKeyframeData(KyWYKeyframeTypePosition, 0, vec(640.0f, 360.0f), KyWYProgressInterpolatorLinear));
    ASSERT_TRUE(saved->addKeyframeData(KyWYKeyframeTypeScale, 0, vec(1.0f, 2.0f), KyWYProgressInterpolatorLinear));
    ASSERT_TRUE(
        saved->addKeyframeData(KyWYKeyframeTypeRotation, 0, KyWYVariant(30.0f), KyWYProgressInterpolatorLinear));
    // Both sides grow by 1.5: position (640, 360) becomes (960, 540) and scale (1, 2) becomes
    // (1.5, 3). Rotation is an angle and stays at 30.
    auto loaded = edittest::newSession(1920, 1080, 30);
    ASSERT_TRUE(loaded->loadFromJson(small->toJson()));
    KyMediaTrackImpl* copy = edittest::onlyMediaTrack(*loaded);
    ASSERT_NE(copy, nullptr);
    const KyWYVec2 p = copy->keyframes(KyWYKeyframeTypePosition).at(0).value.getVec2();
    EXPECT_FLOAT_EQ(p.x, 960.0f);
    EXPECT_FLOAT_EQ(p.y, 540.0f);
    const KyWYVec2 s = copy->keyframes(KyWYKeyframeTypeScale).at(0).value.getVec2();
    EXPECT_FLOAT_EQ(s.x, 1.5f);
    EXPECT_FLOAT_EQ(s.y, 3.0f);
    EXPECT_FLOAT_EQ(copy->keyframes(KyWYKeyframeTypeRotation).at(0).value.getFloat(), 30.0f);
}

namespace {

// The project text with the opacity keyframe list of its only track replaced by entries, each a
// time and the variant text of its value.
std::string withOpacityKeyframes(const std::string& project,
                                 const std::vector<std::pair<int64_t, std::string>>& entries) {
    rapidjson::Document doc;
    doc.Parse(project.c_str());
    // Needs a project with at least one track: rapidjson asserts on a missing member. Being a
    // reference into doc, list changes the document in place.
    rapidjson::Value& list = doc["base"]["tracks"][0]["base"]["keyframe"][KyWYKeyframeTypeOpacity];
    auto& a = doc.GetAllocator();
    rapidjson::Value map(rapidjson::kArrayType);
    // Entries go in as given, without sorting or merging, which lets tests write two at one time,
    // something the API turns into a replacement.
    for (const auto& [time, value] : entries) {
        rapidjson::Value entry(rapidjson::kObjectType);
        entry.AddMember("time", rapidjson::Value(static_cast<int64_t>(time)), a);
        entry.AddMember("type", rapidjson::Value(static_cast<int>(KyWYProgressInterpolatorLinear)), a);
        // The value is stored as a JSON string holding the variant's own text, so even a text like
        // NaN leaves the project around it valid JSON.
        entry.AddMember("value", rapidjson::Value(value.c_str(), a), a);
        map.PushBack(entry, a);
    }
    // Drops whatever the slot held, null or a list, before the new map goes in.
    list.SetObject();
    list.AddMember("map", map, a);
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    doc.Accept(writer);
    return buffer.GetString();
}

std::string number(float v) { return KyWYVariant(v).toJsonString(); }

}  // namespace

// Two keyframes at one time used to keep the second only: the step became a ramp. The curve before
// reaches the first, the second holds from that time on, and the document keeps both.
// At speed 0.55 the track milliseconds 1000 and 1001 both fall into the source millisecond 550:
// the second keyframe used to replace the first without a word.
TEST_F(KyTrackKeyframesTest, AKeyframeFallingIntoAnothersSourceMillisecondIsRefused) {
    track->setSpeed(0.55);
    // 1000 * 0.55 is 550 and 1001 * 0.55 is 550.55; with 0.001 added both truncate to 550.
    ASSERT_EQ(track->keyframeKey(1000), track->keyframeKey(1001));
    ASSERT_TRUE(
        track->addKeyframeData(KyWYKeyframeTypeOpacity, 1000, KyWYVariant(0.25f), KyWYProgressInterpolatorLinear));
    // Starts as true so that the later check for false also proves that the call inside captureLog
    // ran.
    bool added = true;
    const std::string log = kytest::captureLog([&] {
        added =
            track->addKeyframeData(KyWYKeyframeTypeOpacity, 1001, KyWYVariant(0.75f), KyWYProgressInterpolatorLinear);
    });
    EXPECT_FALSE(added);
    EXPECT_NE(log.find("a keyframe at 1001 ms falls into the source millisecond"), std::string::npos) << log;
    const auto listed = track->keyframes(KyWYKeyframeTypeOpacity);
    ASSERT_EQ(listed.size(), 1u);
    // The refused call must leave the first keyframe untouched, value included.
    EXPECT_FLOAT_EQ(listed.begin()->second.value.getFloat(), 0.25f);
    // A keyframe at its own time again replaces it, as before.
    EXPECT_TRUE(
        track->addKeyframeData(KyWYKeyframeTypeOpacity, 1000, KyWYVariant(0.5f), KyWYProgressInterpolatorLinear));
    EXPECT_FLOAT_EQ(track->keyframes(KyWYKeyframeTypeOpacity).begin()->second.value.getFloat(), 0.5f);
}

// A keyframe read from a project, or copied with its track, takes part in that rule as one added
// through the API: a keyframe 1 ms later into its source millisecond used to replace it silently.
TEST_F(KyTrackKeyframesTest, LoadedAndCopiedKeyframesAreNotReplacedFromAnotherMillisecond) {
    track->setSpeed(0.55);
    ASSERT_TRUE(
        track->addKeyframeData(KyWYKeyframeTypeOpacity, 1000, KyWYVariant(0.25f), KyWYProgressInterpolatorLinear));
    // Saved before the clone is made, so the loaded session holds one media track, as
    // onlyMediaTrack expects.
    const std::string saved = session->toJson();
    auto loaded = edittest::newSession(400, 400, 30);
    ASSERT_TRUE(loaded->loadFromJson(saved)) << loaded->loadError();
    // The cast gives null if the clone is of another class; the check inside the loop catches that
    // for both rows.
    auto* copied = dynamic_cast<KyMediaTrackImpl*>(session->cloneTrack(track->trackId()));
    const struct {
        const char* name;
        KyMediaTrackImpl* track;
    } cases[] = {{"loaded", edittest::onlyMediaTrack(*loaded)}, {"copied", copied}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.track, nullptr);
        // Guards the premise: if the speed were lost in loading or copying, the two times would
        // have different keys and the refusal would prove nothing.
        ASSERT_EQ(c.track->keyframeKey(1001), c.track->keyframeKey(1000));
        bool added = true;
        const std::string log = kytest::captureLog([&] {
            added = c.track->addKeyframeData(KyWYKeyframeTypeOpacity, 1001, KyWYVariant(0.75f),
                                             KyWYProgressInterpolatorLinear);
        });
        EXPECT_FALSE(added);
        // The message names the older keyframe's own track time, 1000 ms, so a loaded or copied
        // keyframe has to know that time and not just its key.
        EXPECT_NE(log.find("a keyframe at 1001 ms falls into the source millisecond 550 of the keyframe at 1000 ms"),
                  std::string::npos)
            << log;
        ASSERT_EQ(c.track->keyframes(KyWYKeyframeTypeOpacity).size(), 1u);
        EXPECT_FLOAT_EQ(c.track->keyframes(KyWYKeyframeTypeOpacity).begin()->second.value.getFloat(), 0.25f);
        // At its own time it is replaced, as an added one is.
        EXPECT_TRUE(
            c.track->addKeyframeData(KyWYKeyframeTypeOpacity, 1000, KyWYVariant(0.5f), KyWYProgressInterpolatorLinear));
        EXPECT_FLOAT_EQ(c.track->keyframes(KyWYKeyframeTypeOpacity).begin()->second.value.getFloat(), 0.5f);
    }
}

TEST_F(KyTrackKeyframesTest, TwoKeyframesAtOneTimeAreAStep) {
    track->fitToComposite(true, 0);
    ASSERT_TRUE(track->addKeyframeData(KyWYKeyframeTypeOpacity, 0, KyWYVariant(0.0f), KyWYProgressInterpolatorLinear));
    // The first entry at 1000 ms ends the ramp at 1.0 and the second starts the flat part at 0.2;
    // their order in the list decides which is which.
    std::string text = withOpacityKeyframes(
        session->toJson(), {{0, number(0.0f)}, {1000, number(1.0f)}, {1000, number(0.2f)}, {2000, number(0.2f)}});
    // The second round loads what the first one saved, so the step has to survive writing as well
    // as reading.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_TRUE(session->loadFromJson(text)) << session->loadError();
        track = edittest::onlyMediaTrack(*session);
        ASSERT_NE(track, nullptr);
        const struct {
            int64_t frame;
            // Frame 27, at 900 ms, is still on the ramp with 0.9. Frame 30 lies exactly on 1000 ms
            // and already shows the second keyframe's 0.2.
            float opacity;
        } cases[] = {{0, 0.0f}, {15, 0.5f}, {27, 0.9f}, {30, 0.2f}, {45, 0.2f}};
        for (const auto& c : cases) {
            frameAt(c.frame);
            EXPECT_NEAR(track->trackOpacity(), c.opacity, 1e-5) << c.frame;
        }
        const std::string saved = session->toJson();
        // The first and last finds differ only if the time appears at least twice; with no match
        // both are npos and the check fails too.
        EXPECT_NE(saved.find(R"({"time":1000,)"), saved.rfind(R"({"time":1000,)")) << saved;
        text = saved;
    }
}

// A keyframe value that is no JSON (NaN, Infinity) is left out with a line naming the track.
TEST_F(KyTrackKeyframesTest, KeyframeValuesThatAreNoNumbersAreDroppedNamingTheTrack) {
    track->fitToComposite(true, 0);
    ASSERT_TRUE(track->addKeyframeData(KyWYKeyframeTypeOpacity, 0, KyWYVariant(0.0f), KyWYProgressInterpolatorLinear));
    // Taken before loading, as the pointer is replaced after it; the track's id is the same in the
    // reloaded project.
    const std::string id = track->trackId();
    for (const char* bad : {R"({"type":2,"value":NaN})", R"({"type":2,"value":Infinity})"}) {
        const std::string text =
            withOpacityKeyframes(session->toJson(), {{0, number(0.0f)}, {500, bad}, {1000, number(1.0f)}});
        bool loaded = false;
        const std::string log = kytest::captureLog([&] { loaded = session->loadFromJson(text); });
        ASSERT_TRUE(loaded) << session->loadError();
        EXPECT_NE(log.find("track " + id + ": keyframe at 500 ms"), std::string::npos) << bad << ": " << log;
        track = edittest::onlyMediaTrack(*session);
        ASSERT_NE(track, nullptr);
        // Only the bad entry goes; its neighbours stay and the load as a whole succeeds.
        EXPECT_EQ(track->keyframeSize(KyWYKeyframeTypeOpacity), 2u) << bad;
        frameAt(15);
        // Frame 15 stands at 500 ms, right where the dropped keyframe was, and the line from 0 at
        // 0 ms to 1 at 1000 ms passes 0.5 there.
        EXPECT_NEAR(track->trackOpacity(), 0.5f, 1e-5) << bad;
    }
}
