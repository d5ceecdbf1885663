// Resources as the host describes them: media and audio facts against ffprobe's, picture and GIF
// kinds, composites, resources without a value, and the fields a resource carries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EditApiTestUtil.h"
#include "api/edit/KyEditManager.h"
#include "api/edit/KyResource.h"
#include "edit/public/KyWYResource.h"
#include "support/PictureUtil.h"

namespace {

// A key that ffprobe did not report becomes -1, which makes the comparison with a real width,
// duration or rate fail instead of ending the test with an exception. Text that is no number still
// throws from std::stod.
double number(const std::map<std::string, std::string>& values, const std::string& key) {
    auto it = values.find(key);
    return it != values.end() ? std::stod(it->second) : -1.0;
}

}  // namespace

TEST(KyResourceTest, MediaAndAudioFilesReportWhatFfprobeFinds) {
    KY_REQUIRE_TOOLS("ffmpeg", "ffprobe");
    kytest::TempDir dir;
    const std::string video = editapitest::makeMedia(dir, "clip.mp4", "testsrc=size=320x176:rate=25:duration=2.4",
                                                     "-c:v libx264 -pix_fmt yuv420p");
    const std::string audio = editapitest::makeMedia(
        dir, "tone.wav", "sine=frequency=440:sample_rate=48000:duration=1.75", "-ac 1 -c:a pcm_s16le");

    KyResource media(KyResource::MediaFile, video);
    ASSERT_TRUE(media.isValid());
    // The plain numbers pin the values a host sees, so renumbering the enumeration fails here even
    // if the names still match.
    EXPECT_EQ(media.resourceType(), 4u);
    EXPECT_EQ(media.fileType(), 3u);
    EXPECT_EQ(media.resourcePath(), video);
    const auto stream = kytest::ffprobeValues(video, "v:0", "stream=width,height");
    const auto format = kytest::ffprobeValues(video, "v:0", "format=duration");
    EXPECT_EQ(media.width(), static_cast<int>(number(stream, "width")));
    EXPECT_EQ(media.height(), static_cast<int>(number(stream, "height")));
    // Compared to a millisecond, since the two durations need not be rounded alike.
    EXPECT_NEAR(media.duration(), number(format, "duration"), 1e-3);

    KyResource sound(KyResource::AudioFile, audio);
    ASSERT_TRUE(sound.isValid());
    EXPECT_EQ(sound.resourceType(), 3u);
    const auto a = kytest::ffprobeValues(audio, "a:0", "stream=sample_rate,channels");
    const auto af = kytest::ffprobeValues(audio, "a:0", "format=duration");
    EXPECT_DOUBLE_EQ(sound.sampleRate(), number(a, "sample_rate"));
    EXPECT_EQ(sound.channels(), static_cast<uint32_t>(number(a, "channels")));
    EXPECT_NEAR(sound.duration(), number(af, "duration"), 1e-3);
}

TEST(KyResourceTest, PicturesGifsAndKindsThatNeedNoPath) {
    KY_REQUIRE_TOOLS("convert");
    kytest::TempDir dir;
    const std::string png = dir.file("still.png");
    const std::string gif = dir.file("moving.gif");
    ASSERT_EQ(kytest::runCommand("convert -size 64x48 xc:red '" + png + "'"), 0);
    // Three frames make this a moving picture. Its kind must differ from both the still (4) and
    // the video clip of the test above (3).
    ASSERT_EQ(kytest::runCommand("convert -delay 10 -size 40x30 xc:red xc:blue xc:green -loop 0 '" + gif + "'"), 0);

    KyResource still(KyResource::MediaFile, png);
    ASSERT_TRUE(still.isValid());
    EXPECT_EQ(still.fileType(), 4u);
    // A still picture has no length of its own to read, so a fixed 3 seconds is the answer.
    EXPECT_DOUBLE_EQ(still.duration(), 3.0);
    EXPECT_EQ(still.width(), 64);
    EXPECT_EQ(still.height(), 48);

    KyResource moving(KyResource::MediaFile, gif);
    ASSERT_TRUE(moving.isValid());
    EXPECT_EQ(moving.fileType(), 5u);

    // A composite is never made from a path, whatever the path.
    for (const std::string& path : {png, std::string("/no/such/thing"), std::string()}) {
        KyResource composite(KyResource::Composite, path);
        EXPECT_FALSE(composite.isValid()) << path;
        // An invalid resource still reports the type it was asked for, so callers must check its
        // validity and not its type.
        EXPECT_EQ(composite.resourceType(), 2u) << path;
    }
    KyResource missing(KyResource::MediaFile, dir.file("missing.mp4"));
    EXPECT_FALSE(missing.isValid());
    EXPECT_TRUE(still.applyResourceSettings()) << "a new value adopts its package's settings";
    still.setApplyResourceSettings(false);
    EXPECT_FALSE(still.applyResourceSettings());
}

TEST(KyResourceTest, ACompositeResourceCopiesItsFactsAndAGoneCompositeIsInvalid) {
    KyEditOptions options;
    options.width = 320;
    options.height = 240;
    options.fps = 30;
    auto manager = KyEditManager::create(options);
    // The size differs from the session's 320 x 240, so the numbers below can only come from the
    // composite. Its 60 frames at 30 a second make the expected 2 seconds.
    auto composite = manager->createComposite(160, 120, 60);
    ASSERT_TRUE(composite);
    KyResource resource(*composite);
    EXPECT_TRUE(resource.isValid());
    EXPECT_EQ(resource.resourceType(), 2u);
    EXPECT_EQ(resource.width(), 160);
    EXPECT_EQ(resource.height(), 120);
    EXPECT_DOUBLE_EQ(resource.duration(), 2.0);
    EXPECT_EQ(resource.compositeId(), composite->compositeId());

    manager->deleteComposite(composite->compositeId());
    // The composite's handle is still held, but what it names is gone. The new resource keeps type
    // 2 and is invalid.
    KyResource gone(*composite);
    EXPECT_FALSE(gone.isValid());
    EXPECT_EQ(gone.resourceType(), 2u);
    // After the session stopped, too.
    auto other = manager->createComposite(160, 120, 60);
    ASSERT_TRUE(other);
    manager->stop();
    EXPECT_FALSE(KyResource(*other).isValid());
}

TEST(KyResourceTest, WithoutAValueEveryAnswerIsEmpty) {
    // A null value gives a handle without a value and not a null handle, which is why the answers
    // below can be asked at all.
    auto resource = KyResource::resourceWith(nullptr);
    ASSERT_TRUE(resource);
    EXPECT_FALSE(resource->isValid());
    EXPECT_EQ(resource->resourceType(), 0u);
    EXPECT_EQ(resource->resourcePath(), std::nullopt);
    EXPECT_EQ(resource->packageUUid(), std::nullopt);
    EXPECT_EQ(resource->description(), std::nullopt);
    EXPECT_EQ(resource->compositeId(), std::nullopt);
    EXPECT_EQ(resource->width(), 0);
    EXPECT_DOUBLE_EQ(resource->duration(), 0.0);
    EXPECT_EQ(resource->channels(), 0u);
    EXPECT_FALSE(resource->applyResourceSettings());
    // The setters run before the last reads to show that nothing is stored when there is no value
    // to store it in.
    resource->setApplyResourceSettings(true);
    resource->setField("k", "v");
    resource->setResourceCustomAttributes({{"a", "b"}});
    EXPECT_EQ(resource->getField("k"), std::nullopt);
    EXPECT_TRUE(resource->fields().empty());
}

TEST(KyResourceTest, FieldsAreReplacedWholeAndTheCopiesOfTracksAreTheirOwn) {
    // The path names no file. Fields work without one, so this part needs no media and no tools.
    KyEdit::KyWYResource value(KyEdit::KyWYResourceTypeFontFile, "/no/such/font.ttf");
    value.setField("origin", "edit layer");
    auto resource = KyResource::resourceWith(&value);
    EXPECT_EQ(resource->getField("origin"), std::string("edit layer"));
    // A field unknown to an existing value reads as an empty string, while a handle without a
    // value answers nothing at all, as in the test above.
    EXPECT_EQ(resource->getField("unknown"), std::string());
    resource->setResourceCustomAttributes({{"b", "2"}, {"a", "1"}});
    // The "origin" field is missing from the expected map: setting the attributes drops the fields
    // that were there and does not merge with them.
    EXPECT_EQ(resource->fields(), (std::map<std::string, std::string>{{"a", "1"}, {"b", "2"}}));
    EXPECT_EQ(value.getField("origin"), "edit layer") << "the handle holds a copy";
    resource->setResourceCustomAttributes({});
    EXPECT_TRUE(resource->fields().empty());

    // A track takes a copy of the value: changing the handle's fields afterwards leaves it.
    KY_REQUIRE_TOOLS("ffmpeg");
    kytest::TempDir dir;
    KyEditOptions options;
    options.width = 160;
    options.height = 120;
    auto manager = KyEditManager::create(options);
    KyResource sound(KyResource::AudioFile, editapitest::sineWav(dir, 1.0));
    sound.setField("label", "before");
    auto track = manager->createAudioTrack(sound);
    ASSERT_TRUE(track);
    // The order matters: "before" has to be set ahead of the track and "after" behind it, or the
    // document could not show which of the two the track copied.
    sound.setField("label", "after");
    const std::optional<std::string> json = manager->toJson();
    ASSERT_TRUE(json);
    EXPECT_NE(json->find("before"), std::string::npos) << *json;
    // The whole document is searched, so nothing else in this session may contain either word, a
    // name or a path included.
    EXPECT_EQ(json->find("after"), std::string::npos) << *json;
}

// A picture the loader would refuse is no usable media (it used to probe as valid and draw black):
// a side over 16,384 pixels, or more pixels than the loader's memory budget (a 16384 x 16384
// picture would take 1 GiB decoded, and the decoder cannot decode it smaller). A side of 16,384 is
// within the bound. A project naming such pictures lists them with the reason.
TEST(KyResourceTest, PicturesPastTheLoadersBoundAreUnusableWithTheReason) {
    KY_REQUIRE_TOOLS("python3");
    kytest::TempDir dir;
    struct Case {
        int width;
        int height;
        const char* reason;  // null: usable
    };
    // The bounds are tested one by one. 16384 x 1024 takes 64 MiB at 4 bytes a pixel and passes,
    // and 16385 x 16 is refused for its side alone. 16384 x 16384 keeps to the side limit but
    // needs 1024 MiB, so only the budget refuses it.
    const Case cases[] = {
        {16384, 16, nullptr},
        {16, 16384, nullptr},
        {16384, 1024, nullptr},
        {16385, 16, "at most 16384 pixels a side"},
        {16, 16385, "at most 16384 pixels a side"},
        {16384, 16384, "1024 MiB, over the budget of 512 MiB"},
    };
    std::string resources;
    std::vector<std::string> refused;
    for (const Case& c : cases) {
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        const std::string png = dir.file(size + ".png");
        ASSERT_TRUE(kytest::writeWhitePng(png, c.width, c.height)) << size;
        KyResource picture(KyResource::MediaFile, png);
        EXPECT_EQ(picture.isValid(), c.reason == nullptr) << size;
        if (c.reason == nullptr) {
            EXPECT_EQ(picture.width(), c.width);
            EXPECT_EQ(picture.height(), c.height);
        } else {
            // Collected in the order of the cases, which is also their order in the document. The
            // check further down walks both lists with one index.
            refused.push_back(png);
        }
        // The entry claims 8 x 8 for every picture. A reason that names the true size must
        // therefore come from the file and not from the document.
        resources += std::string(resources.empty() ? "" : ",") + R"({"type":4,"link_id":")" + size +
                     R"(","w":8,"h":8,"path":")" + png + R"("})";
    }
    std::string tracks;
    for (const Case& c : cases) {
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        // The "pack" of a track repeats the "link_id" of its resource, here the size text. The two
        // must be built alike for the track to find its picture.
        tracks += std::string(tracks.empty() ? "" : ",") + R"({"type":0,"base":{"id":"t)" + size +
                  R"(","t_sta":0,"t_off":0,"t_dur":1},"media":{"pack":")" + size + R"("}})";
    }
    const std::string doc = R"({"options":{"width":64,"height":64,"fps":10},"base":{"dur_f":10,"fps":10.0,"tracks":[)" +
                            tracks + R"(]},"resources":[)" + resources + "]}";
    KyEditOptions fromDocument;
    fromDocument.fps = 0;
    auto manager = KyEditManager::create(fromDocument, doc);
    // Unusable pictures do not make the load fail. They are reported in a list of their own, which
    // is read next.
    EXPECT_EQ(manager->loadError(), "");
    const std::vector<KyEditUnusableResource> unusable = manager->unusableResources();
    // A fatal check, because the loop below indexes both lists without looking at their lengths
    // again.
    ASSERT_EQ(unusable.size(), refused.size());
    size_t at = 0;
    for (const Case& c : cases) {
        if (c.reason == nullptr) continue;
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        EXPECT_EQ(unusable[at].path, refused[at]);
        EXPECT_NE(unusable[at].reason.find("a picture of " + size + " is larger than the loader accepts"),
                  std::string::npos)
            << unusable[at].reason;
        EXPECT_NE(unusable[at].reason.find(c.reason), std::string::npos) << unusable[at].reason;
        ++at;
    }
    manager->stop();

    // A picture 16,384 pixels wide is drawn: a white strip across the middle of a black edit.
    auto edit = KyEditManager::create(editapitest::sessionOptions(64, 64, 10));
    auto group = edit->addNewGroup();
    // Uses the file written in the loop above, so the 16384 x 1024 case must stay in the table and
    // the directory must still exist.
    auto strip = edit->createMediaTrack(KyResource(KyResource::MediaFile, dir.file("16384x1024.png")));
    ASSERT_TRUE(strip && group && group->addTrack(strip->trackId(), 0.0));
    edit->setDuration(1.0);
    ASSERT_TRUE(edit->seek(0.0f));
    std::vector<uint8_t> rgba;
    int width = 0, height = 0;
    ASSERT_TRUE(edit->snapshot(rgba, width, height));
    ASSERT_EQ(width, 64);
    // Row 32, column 32, at 4 bytes a pixel: (32 * 64 + 32) * 4 = 8320. Scaled from 16384 to 64
    // pixels wide, the strip is 1024 / 256 = 4 rows high, about rows 30 to 33, so the sample has
    // to lie this close to the middle.
    const size_t middle = (size_t(32) * 64 + 32) * 4;
    // A threshold and not 255, which leaves room for rounding when the picture is scaled and
    // converted. The black background would give a value near 0.
    EXPECT_GT(rgba[middle], 200) << "the strip is drawn";
    EXPECT_GT(rgba[middle + 1], 200);
    edit->stop();
}
