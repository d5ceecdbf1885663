/*
 * Checks how a composite builds, copies and rebuilds its tracks, and how resources and template
 * packages are read from JSON. Tests of document behaviour open a session of their own, while
 * those of packages and sequences need only files written to a temporary folder. Audio edits
 * collect on the document side and reach the mixer on publish, so the audio window test publishes
 * before it reads the mixer's values. Malformed or stale input is expected to give null or an
 * invalid object together with a usable session.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "EditTestUtil.h"
#include "edit/KyAudioManagerImpl.h"
#include "edit/KyAudioTrackImpl.h"
#include "edit/KyEditManagerInternal.h"
#include "edit/KyPackage.h"
#include "edit/KyTextAnimationPackage.h"
#include "edit/KyTextStylePackage.h"
#include "edit/KyTrackAnimationPackage.h"
#include "edit/WyEditRender.h"
#include "support/LogCapture.h"

using namespace KyEdit;

namespace {

// The framework makes a new fixture for each test, so files of the same name, such as tone.wav, do
// not carry over from one test to the next.
class KyCompositeImplTest : public kytest::GLTest {
protected:
    kytest::TempDir dir;
};

}  // namespace

// The rows are an unknown type, a missing type, an audio track whose pack matches no loaded
// resource, and an array in place of an object.
TEST_F(KyCompositeImplTest, TracksFromJsonAreCheckedAndInvalidOnesDiscarded) {
    auto session = edittest::newSession();
    KyEditManagerInternal* internal = session->internal();
    struct Case {
        const char* json;
        KyWY_ERROR_CODE error;
    } table[] = {{R"({"type":7})", KyWY_ERROR_FAILED},
                 {R"({"kind":3})", KyWY_ERROR_FAILED},
                 {R"({"type":3,"pack":"nothing","id":"t1"})", KyWY_ERROR_FAILED},
                 {R"([])", KyWY_ERROR_FAILED}};
    for (const Case& c : table) {
        rapidjson::Document doc;
        doc.Parse(c.json);
        // Starts as success so that the check below proves the call wrote the error itself.
        KyWY_ERROR_CODE error = KyWY_ERROR_SUCCESS;
        EXPECT_EQ(internal->createTrackFromJson(doc, &error), nullptr) << c.json;
        EXPECT_EQ(error, c.error) << c.json;
    }
    // A refused track must leave nothing behind in the composite or in the audio manager, and the
    // session must still draw.
    EXPECT_TRUE(internal->tracks().empty());
    EXPECT_TRUE(internal->audioManager()->tracks().empty());
    session->draw();
}

TEST_F(KyCompositeImplTest, AudioWindowMarksTracksDirtyOnceAndMapsTheirTimes) {
    const std::string wav = edittest::sineWav(dir, "tone.wav", 440, 44100, 1, 4.0);
    auto session = edittest::newSession();
    KyAudioTrackImpl* t = edittest::audioTrack(*session, wav);
    ASSERT_NE(t, nullptr);
    session->addGroupAtIndex(0)->addTrack(t, 1.0);
    KyAudioManagerImpl* audio = session->internal()->audioManager();
    // Publishing clears the dirty flag left by the grouping, so the next change of the flag can
    // only come from the window.
    audio->publish();
    EXPECT_FALSE(t->isDirty());
    KyCompositeImpl::KyAudioExtraData window;
    window.timeOffset = 2.0;
    window.clipEnd = 4.5;
    window.timeScale = 2.0f;
    session->internal()->setAudioExtraData(window);
    EXPECT_TRUE(t->isDirty());
    audio->publish();
    session->internal()->setAudioExtraData(window);
    EXPECT_FALSE(t->isDirty()) << "an equal window changes nothing";
    Orrin::Audio::AudioTrackInfo mixed;
    ASSERT_TRUE(audio->mixer().getTrackInfo(t->trackId(), mixed));
    // The window maps a track time to timeOffset + time / timeScale: the start is 2 + 1 / 2 = 2.5.
    // The 4 s sound lasts 2 s at double speed and ends at 4.5, which is also clipEnd.
    EXPECT_FLOAT_EQ(mixed.displayTime, 2.5f);
    EXPECT_FLOAT_EQ(mixed.endTime, 4.5f);
    EXPECT_FLOAT_EQ(mixed.speed, 2.0f);
    EXPECT_NEAR(t->trackDisplayTime(), 1.0, 1e-6) << "the track keeps its own times";
    // A window at no speed is taken as speed 1 rather than divided by.
    window.timeScale = 0.0f;
    session->internal()->setAudioExtraData(window);
    audio->publish();
    ASSERT_TRUE(audio->mixer().getTrackInfo(t->trackId(), mixed));
    // With the scale taken as 1, the start is 2 + 1 / 1 = 3.
    EXPECT_FLOAT_EQ(mixed.displayTime, 3.0f);
}

TEST_F(KyCompositeImplTest, ClonesAndListsTracksInIdOrder) {
    const std::string wav = edittest::sineWav(dir, "tone.wav", 440, 44100, 1, 2.0);
    auto session = edittest::newSession();
    KyWYResource resource(KyWYResourceTypeAudioFile, wav);
    KyWYAudioTrack* a = session->createAudioTrack(resource, 1.5, nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_NEAR(a->trackDuration(), 1.5, 1e-6);
    // A clone gets its own id and belongs to no group, but keeps the trimmed length of 1.5 s
    // rather than the file's 2 s.
    KyWYTrack* copy = session->cloneTrack(a->trackId());
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->trackId(), a->trackId());
    EXPECT_NEAR(copy->trackDuration(), 1.5, 1e-6);
    EXPECT_EQ(copy->groupId(), "");
    EXPECT_EQ(session->cloneTrack("missing"), nullptr);
    KyWYComposite* nested = session->createComposite(30, nullptr);
    // Cloning by pointer accepts a track of another composite; the copy belongs to the composite
    // that was asked.
    KyWYTrack* moved = nested->cloneTrack(a);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->composite(), nested);
    // The session's audio manager also lists the nested composite's track: the original and two
    // clones make three.
    std::vector<KyWYAudioTrack*> listed = session->audioManager()->tracks();
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end(),
                               [](KyWYAudioTrack* x, KyWYAudioTrack* y) { return x->trackId() < y->trackId(); }));
}

TEST_F(KyCompositeImplTest, ResetEditSizeRebuildsTheDocument) {
    const std::string wav = edittest::sineWav(dir, "tone.wav", 440, 44100, 1, 2.0);
    auto session = edittest::newSession();
    KyWYAudioTrack* t = session->createAudioTrack(KyWYResource(KyWYResourceTypeAudioFile, wav), nullptr);
    ASSERT_NE(t, nullptr);
    // The id is copied because a rebuild may replace the track objects; after the size changes,
    // the track is looked up by id and the old pointer is not used again.
    const std::string id = t->trackId();
    // An unchanged size without the force flag is a no-op that returns false and keeps the same
    // track object.
    EXPECT_FALSE(session->resetEditSize(1280, 720, false));
    EXPECT_EQ(session->track(id), t);
    EXPECT_TRUE(session->resetEditSize(640, 360, false));
    EXPECT_EQ(session->width(), 640);
    ASSERT_NE(session->track(id), nullptr) << "ids survive";
    // The load attributes keep the width from before the change.
    EXPECT_EQ(session->internal()->jsonLoadAttr().savedWidth, 1280);
    // With the last argument true, the rebuild is done even at the same size.
    EXPECT_TRUE(session->resetEditSize(640, 360, true));
}

// A media entry whose file is gone becomes the placeholder texture of the saved size.
TEST_F(KyCompositeImplTest, MissingMediaEntryShowsThePlaceholder) {
    auto session = edittest::newSession();
    session->draw();
    rapidjson::Document entry;
    entry.Parse(R"({"type":4,"link_id":"m","w":320,"h":200,"path":"/nonexistent/clip.mp4","extra_data":{"k":"v"}})");
    KyWYResource loaded;
    // The resource is created inside the capture so that the warning about the replacement can be
    // checked along with the result.
    const std::string log =
        kytest::captureLog([&]() { loaded = KyPackage::createResourceFromJson(entry, session->internal()); });
    EXPECT_NE(log.find("Resource unavailable: type:4, will replace with internal texture"), std::string::npos);
    EXPECT_TRUE(loaded.isValid());
    EXPECT_EQ(loaded.resourceType(), KyWYResourceTypeTexture);
    // There is no file to measure, so the size comes from the entry's w and h, and its extra_data
    // is still carried over as fields.
    EXPECT_EQ(loaded.width(), 320);
    EXPECT_EQ(loaded.height(), 200);
    EXPECT_EQ(loaded.getField("k"), "v");
    EXPECT_EQ(loaded.textureId(), session->internal()->render()->fileNotExistTexture().id);
}

TEST_F(KyCompositeImplTest, CompositeResources) {
    auto session = edittest::newSession();
    KyWYComposite* nested = session->createComposite(320, 240, 60, nullptr);
    KyWYResource resource(nested);
    EXPECT_TRUE(resource.isValid());
    EXPECT_EQ(resource.compositeId(), nested->uuid());
    // 60 frames at the session's 30 fps make 2 s.
    EXPECT_DOUBLE_EQ(resource.duration(), 2.0);
    EXPECT_NE(KyPackage::createPackageFromResource(resource, session->internal()), nullptr);
    // The resource still refers to the deleted composite. Making a package from it then gives an
    // object that reports itself invalid, not null, so callers must check isValid as well.
    session->deleteComposite(nested->uuid());
    std::unique_ptr<KyPackage> stale = KyPackage::createPackageFromResource(resource, session->internal());
    ASSERT_NE(stale, nullptr);
    EXPECT_FALSE(stale->isValid());
    EXPECT_FALSE(KyWYResource(static_cast<KyWYComposite*>(nullptr)).isValid());
}

TEST_F(KyCompositeImplTest, TemplatePackagesReadTheirKeys) {
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before the packages read it.
    std::ofstream(dir.file("config.json"))
        << R"({"version":"1.0","mod_type":7,"uuid":"s","width":100,"height":50,"fps":25,"duration":50,"comps":[],)"
           R"("style":{"stroke":"#FF0000","width":2.5,"strokeOverFill":false},"size":[1],)"
           R"("trackanim":{"asset_size":[30,40],"follow_type":1}})";
    KyTextStylePackage style(dir.path());
    EXPECT_TRUE(style.isValid());
    EXPECT_EQ(style.getStrokeStyle(), 1);
    EXPECT_FLOAT_EQ(style.getStrokeWidth(), 2.5f);
    // The style names no fill, so this red of 1 is the default and not the stroke's colour.
    EXPECT_FLOAT_EQ(style.getFillColor().r, 1.0f);
    EXPECT_FLOAT_EQ(style.getStrokeColor().g, 0.0f);
    KyTrackAnimationPackage anim(dir.path());
    EXPECT_FALSE(anim.isValid()) << "module 7 is a text style";
    EXPECT_EQ(anim.resourceData().width, style.resourceData().width) << "a short size array is ignored";
    // The animation keys are read even though the module type makes the package invalid. The
    // absent extend type is reported as -1.
    EXPECT_EQ(anim.assetWidth(), 30);
    EXPECT_EQ(anim.timeFollowType(), 1);
    EXPECT_EQ(anim.timeExtendType(), -1);
}

TEST_F(KyCompositeImplTest, VideoSequenceDescription) {
    KY_REQUIRE_TOOLS("ffmpeg");
    const std::string a = dir.file("a.mp4"), b = dir.file("b.mp4");
    edittest::run("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=10:duration=1 -pix_fmt yuv420p '" + a + "'");
    edittest::run("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=10:duration=1 -pix_fmt yuv420p '" + b + "'");
    // The bare 7 is not a clip entry and must be skipped without spoiling the rest of the list.
    const std::string description = R"({"width":1280,"height":720,"fps":30,"list":[{"duration":2.5,"path":")" + a +
                                    R"("},7,{"duration":1.5,"path":")" + b + R"("}]})";
    KyWYResource sequence(KyWYResourceTypeMediaFile, description);
    EXPECT_EQ(sequence.fileType(), KyWYFileTypeVideoSequence);
    EXPECT_TRUE(sequence.isValid());
    // The size comes from the description, not from the 64 × 48 clips, and the length is 2.5 + 1.5
    // = 4 s although each file lasts 1 s.
    EXPECT_EQ(sequence.width(), 1280);
    EXPECT_NEAR(sequence.duration(), 4.0, 1e-9);
    KyWYResource broken(KyWYResourceTypeMediaFile, "{not json");
    EXPECT_FALSE(broken.isValid());
    // Text that fails to parse is still classed as a sequence; only isValid tells it apart.
    EXPECT_EQ(broken.fileType(), KyWYFileTypeVideoSequence);
}

TEST_F(KyCompositeImplTest, TextAnimationTemplateReadsItsAnimators) {
    // The object is left open after its last comma; each row of the table supplies the remaining
    // keys and the closing brace.
    const std::string head = R"({"version":"1.0","mod_type":8,"uuid":"ta","width":10,"height":10,"fps":25,)"
                             R"("duration":50,"comps":[],"description":"wave","textanim":{"follow_type":2},)";
    // The package is valid in all rows, but its animation needs a non-empty animator list inside
    // text_anim. The second row has an empty list, the third has the list outside that object.
    struct Case {
        const char* textAnim;
        bool animatorsValid;
    } table[] = {{R"("text_anim":{"text_property":{"size":40},"animator":[{}]}})", true},
                 {R"("text_anim":{"animator":[]}})", false},
                 {R"("animator":[{}]})", false}};
    for (const Case& c : table) {
        kytest::TempDir folder;
        std::ofstream(folder.file("config.json")) << head << c.textAnim;
        KyTextAnimationPackage package(folder.path());
        EXPECT_TRUE(package.isValid()) << c.textAnim;
        ASSERT_NE(package.animation(), nullptr) << c.textAnim;
        EXPECT_EQ(package.animation()->isValid(), c.animatorsValid) << c.textAnim;
        EXPECT_EQ(package.timeFollowType(), 2);
        // The name comes from the description, even when the animators are invalid.
        EXPECT_EQ(package.animation()->name(), "wave");
        if (c.animatorsValid) {
            EXPECT_EQ(package.animation()->textSize(), 40);
            // The frame count is the template's duration of 50.
            EXPECT_EQ(package.animation()->frame(), 50);
        }
    }
}
