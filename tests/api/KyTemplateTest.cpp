/*
 * Checks KyTemplate through its public calls and uses EngineAccess where a result shows only in
 * the engine's Config or a render context must be bound. Templates come from the basic example
 * folder, a written config, a camera or a clip made with ffmpeg, and their sizes, rates and
 * durations are compared with fixed values. Two small delegates record what the template passes to
 * its host: a test attaches one, calls the template, then reads the recorded counts or text.
 * Refusals are checked by the return value, the log and the state that must stay as it was.
 */
#include "api/template/KyTemplate.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "api/ApiTestUtil.h"
#include "api/KyCommon.h"
#include "api/internal/EngineAccess.h"
#include "render/RenderContext.h"
#include "support/GLTestContext.h"
#include "support/LogCapture.h"
#include "support/TestUtil.h"
#include "template/Config.h"

namespace {

// The trailing slash matters, because the tests append names such as assets/photo.jpg directly.
// Sizes, durations, version and slot texts expected below come from this folder, so a change to
// the example must be matched here.
const std::string kBasic = std::string(KY_SOURCE_DIR) + "/examples/templates/basic/";

// Counts the calls that arrive, so a test can tell a call that was passed on from one that was
// held back.
class Owner : public KyTemplateDelegate {
public:
    void commit() override { ++commits; }
    void updateContentScale() override { ++scaleUpdates; }
    int commits = 0;
    int scaleUpdates = 0;
};

// Plays a host that can draw replaceable text: it keeps the JSON it was given and returns whatever
// answer holds. Left unset, answer is an empty optional, which is how a host declines.
class Drawer : public KyTemplateDrawDelegate {
public:
    std::optional<std::string> drawReplaceTextWithJson(const std::string& slotJson) override {
        received = slotJson;
        return answer;
    }
    std::optional<std::string> answer;
    std::string received;
};

}  // namespace

TEST(KyTemplateTest, FolderTemplateSizesVersionAndSlots) {
    auto t = KyTemplate::create(kBasic, KyTemplate::TypeExport);
    ASSERT_TRUE(t);
    EXPECT_TRUE(t->isVaild());
    EXPECT_EQ(t->source(), KyTemplate::SourceFolder);
    EXPECT_EQ(t->type(), KyTemplate::TypeExport);
    EXPECT_EQ(t->mainCompWidth(), 540);
    EXPECT_EQ(t->mainCompHeight(), 960);
    EXPECT_FLOAT_EQ(t->frameRate(), 25.0f);
    // Durations are counted in frames: 100 frames at 25 fps last 4 seconds.
    EXPECT_EQ(t->videoDuration(), 100);
    EXPECT_EQ(t->realDuration(), 100);
    EXPECT_EQ(t->version(), "2.4.0");
    // The template says 2.4.0 and the core 2.4.2.release, so a difference in the third number must
    // not move the result away from 0.
    EXPECT_EQ(t->compareWithCurrentVersion(), 0);
    EXPECT_EQ(KyTemplate::getCoreVersion(), "2.4.2.release");

    rapidjson::Document photo;
    photo.Parse(t->getAssetDataForUIKey("photo").c_str());
    // This has to stop the test on failure, since looking up a member of a non-object trips an
    // assertion in RapidJSON.
    ASSERT_TRUE(photo.IsObject());
    EXPECT_STREQ(photo["ui_key"].GetString(), "photo");
    EXPECT_EQ(t->getAssetDataForUIKey("nothing"), "");
    EXPECT_EQ(t->getExtraDataForUIKey("photo"), "Your photo, portrait 9:16");
    EXPECT_EQ(t->getExtraDataForUIKey("nothing"), "");
    // The same file is offered twice, so only the key decides the result: an unknown slot is
    // refused by the return value.
    EXPECT_TRUE(t->setFile(kBasic + "assets/photo.jpg", "photo"));
    EXPECT_FALSE(t->setFile(kBasic + "assets/photo.jpg", "nothing"));
    t->setReplaceableFilePaths({kBasic + "assets/photo.jpg"});
    EXPECT_EQ(t->replaceFilePaths().size(), 1u);
}

// A host fits its file by the replace document's "adapt_type"; a document that is no array of
// slot entries changes nothing and says so, instead of being dropped without a word.
TEST(KyTemplateTest, AReplaceDocumentThatIsNoArrayIsRefusedWithALogLine) {
    auto t = KyTemplate::create(kBasic, KyTemplate::TypeExport);
    ASSERT_TRUE(t);
    const Orrin::Core::Config* config = EngineAccess::config(*t);
    ASSERT_NE(config, nullptr);
    // The second entry is an empty object and still takes its place in the list, which is why two
    // entries are expected.
    const std::string fitted =
        R"([{"type": 1, "main_file": ")" + kBasic + R"(assets/photo.jpg", "attr": {"adapt_type": 1}}, {}])";
    std::string log = kytest::captureLog([&] { t->setReplaceableJson(fitted); });
    EXPECT_EQ(log.find("replace document refused"), std::string::npos) << log;
    ASSERT_EQ(config->replaceDocument().entries().size(), 2u);
    EXPECT_EQ(config->replaceDocument().entries()[0].media.adaptType, 1);
    // Three ways to miss being an array: valid JSON of another kind, text that is no JSON, and an
    // array cut off before its end. After each one the stored text must still be the fitted
    // document set earlier.
    for (const char* refused : {R"({"type": 1, "main_file": "x.jpg"})", "not json", "[1, 2"}) {
        log = kytest::captureLog([&] { t->setReplaceableJson(refused); });
        EXPECT_NE(log.find("replace document refused"), std::string::npos) << refused << ": " << log;
        EXPECT_EQ(config->replaceJson(), fitted) << refused;
    }
}

TEST(KyTemplateTest, CommitReachesTheOwnerOnlyForAValidTemplate) {
    kytest::TempDir dir;
    const std::string filter = dir.file("filter") + "/";
    std::filesystem::create_directories(filter);
    kytest::writeText(
        filter + "config.json",
        R"({"type":4,"fps":30,"main":"m","comps":[{"name":"m","size":[64,64],"fps":30,"duration":30,"layers":[]}],"assets":[]})");
    auto owner = std::make_shared<Owner>();
    // create returns an object here although the template is not valid, so a caller has to ask
    // isVaild and not rely on the pointer. The owner is attached before commit, so its zero count
    // shows that the call was held back.
    auto invalid = KyTemplate::create(filter, KyTemplate::TypePreview);
    invalid->setDelegate(owner);
    EXPECT_FALSE(invalid->isVaild());
    EXPECT_FALSE(invalid->commit());
    EXPECT_EQ(owner->commits, 0);

    auto valid = KyTemplate::create(kBasic, KyTemplate::TypePreview);
    EXPECT_TRUE(valid->commit());  // no delegate yet
    valid->setDelegate(owner);
    EXPECT_TRUE(valid->commit());
    EXPECT_EQ(owner->commits, 1);
    owner.reset();  // held weakly: a gone owner is simply not told
    EXPECT_TRUE(valid->commit());
}

TEST(KyTemplateTest, CacheAndResolutionSettings) {
    auto t = KyTemplate::create(kBasic, KyTemplate::TypePreview);
    t->setNeedSourcePrepare(true);
    // 314572800 is 300 × 1024 × 1024, the size used when none was set before preparation is
    // switched on. The engine's settings must carry the same number as the public getter.
    EXPECT_EQ(t->cacheSize(), 314572800);
    EXPECT_EQ(EngineAccess::config(*t)->getSettings()->getSourceCacheSize(), 314572800);
    auto u = KyTemplate::create(kBasic, KyTemplate::TypePreview);
    // The order is the point: the size is set first, and switching preparation on must keep it and
    // not bring back the default.
    u->setPrepareCacheSize(100 << 20);
    u->setNeedSourcePrepare(true);
    EXPECT_EQ(u->cacheSize(), 100 << 20);

    auto owner = std::make_shared<Owner>();
    t->setDelegate(owner);
    // The ratio is a percentage of the composition: 50 turns 540 × 960 into 270 × 480, and the
    // owner is told once.
    t->setResolutionRatio(50);
    EXPECT_EQ(t->getOutputWidth(), 270);
    EXPECT_EQ(t->getOutputHeight(), 480);
    EXPECT_EQ(owner->scaleUpdates, 1);
    // Bound to a context: the ratio no longer changes.
    ASSERT_TRUE(kytest::GLTestContext::instance().makeCurrent());
    // The template gets only a raw pointer while the test's unique_ptr keeps ownership, so the
    // context has to outlive the binding.
    auto context = std::make_unique<Orrin::Core::RenderContext>(EngineAccess::config(*t), false, 0u, -1);
    EngineAccess::setRenderContext(*t, context.get());
    // Had this taken effect, the width would be 540 again and the owner would have been told a
    // second time.
    t->setResolutionRatio(100);
    EXPECT_EQ(t->getOutputWidth(), 270);
    EXPECT_EQ(owner->scaleUpdates, 1);
    // The template lets go of the context before it is destroyed, so no dangling pointer remains.
    // Destruction comes before releaseCurrent because deleting GL objects needs a current GL
    // context.
    EngineAccess::clearRenderContext(*t);
    context.reset();
    kytest::GLTestContext::instance().releaseCurrent();
    EXPECT_EQ(EngineAccess::renderContext(*t), nullptr);

    testing::internal::CaptureStderr();
    // Binding null is reported as an error; clearRenderContext is the way to detach.
    EngineAccess::setRenderContext(*t, nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[ERROR] [KyWYSdk] set render context error"),
              std::string::npos);
}

TEST(KyTemplateTest, CameraTemplates) {
    auto t = KyTemplate::createWithCamera(std::make_shared<KyCamera>(1, 3, 1));
    EXPECT_TRUE(t->isVaild());
    EXPECT_EQ(t->source(), KyTemplate::SourceCamera);
    EXPECT_EQ(t->type(), KyTemplate::TypePreview);
    EXPECT_EQ(t->mainCompWidth(), 720);
    EXPECT_EQ(t->mainCompHeight(), 1280);
    EXPECT_FLOAT_EQ(t->frameRate(), 30.0f);
    // A camera has no last frame, so a large fixed count stands for its length: 1000000 frames at
    // 30 fps are a little over nine hours.
    EXPECT_EQ(t->videoDuration(), 1000000);
    EXPECT_EQ(t->version(), KyTemplate::getCoreVersion());

    testing::internal::CaptureStderr();
    // A missing camera still gives a usable object, with 480 × 640 at 15 fps as fallback, so the
    // log line is what reveals the mistake.
    auto none = KyTemplate::createWithCamera(nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("camera is null"), std::string::npos);
    EXPECT_EQ(none->mainCompWidth(), 480);
    EXPECT_EQ(none->mainCompHeight(), 640);
    EXPECT_FLOAT_EQ(none->frameRate(), 15.0f);

    // Fractions are cut off, not rounded: 600.7 becomes 600, where rounding would give 601.
    auto sized = KyTemplate::createWithSize(600.7, 800.2, 24, std::make_shared<KyCamera>());
    EXPECT_EQ(sized->source(), KyTemplate::SourceSizedCamera);
    EXPECT_EQ(sized->mainCompWidth(), 600);
    EXPECT_EQ(sized->mainCompHeight(), 800);
    EXPECT_FLOAT_EQ(sized->frameRate(), 24.0f);
    EXPECT_EQ(sized->contextFrameRate(), 24);
    EXPECT_EQ(sized->videoDuration(), 1000000);
}

TEST(KyTemplateTest, RotatedVideoIsUprightWithFfprobesFrameCount) {
    KY_REQUIRE_TOOLS("ffmpeg", "ffprobe");
    kytest::TempDir dir;
    const std::string plain = dir.file("plain.mp4"), rotated = dir.file("rotated.mp4");
    ASSERT_EQ(kytest::runCommand("ffmpeg -v error -y -f lavfi -i testsrc=size=1920x1080:rate=30:duration=10 "
                                 "-c:v libx264 -preset ultrafast -pix_fmt yuv420p '" +
                                 plain + "'"),
              0);
    // With -c copy the frames stay 1920 × 1080 and the turn exists only as metadata, so the 1080 ×
    // 1920 expected below shows that the template applies it.
    ASSERT_EQ(
        kytest::runCommand("ffmpeg -v error -y -i '" + plain + "' -c copy -metadata:s:v:0 rotate=90 '" + rotated + "'"),
        0);
    std::string frames;
    // With -count_frames ffprobe reads through the stream and counts, which gives a figure
    // independent of the template's own reader.
    kytest::runCommand(
        "ffprobe -v error -select_streams v:0 -count_frames -show_entries stream=nb_read_frames -of csv=p=0 '" +
            rotated + "'",
        &frames);
    auto t = KyTemplate::createWithVideo(rotated, KyTemplate::TypeExport);
    EXPECT_TRUE(t->isVaild());
    EXPECT_EQ(t->source(), KyTemplate::SourceVideo);
    EXPECT_EQ(t->type(), KyTemplate::TypeExport);
    EXPECT_EQ(t->videoPath(), rotated);
    EXPECT_EQ(t->mainCompWidth(), 1080);
    EXPECT_EQ(t->mainCompHeight(), 1920);
    EXPECT_FLOAT_EQ(t->frameRate(), 30.0f);
    EXPECT_EQ(t->videoDuration(), std::atoi(frames.c_str()));
    // 30 fps for 10 seconds; this also catches a clip that was not generated as intended, which
    // the comparison with ffprobe alone would miss.
    EXPECT_EQ(t->videoDuration(), 300);
}

TEST(KyTemplateTest, ReplaceableTextsGoToTheHostOrToAPrivateFile) {
    auto t = KyTemplate::create(kBasic, KyTemplate::TypePreview);
    const std::string slot = R"({"text":"Hello","size":40})";
    // The pair holds the picture's path and whether the host supplied it. With no draw delegate
    // the flag is false and the path is a PNG name directly inside the temporary folder.
    auto engineDraws = t->drawReplaceText(slot);
    EXPECT_FALSE(engineDraws.second);
    EXPECT_EQ(std::filesystem::path(engineDraws.first).parent_path(), KyCommon::getTempPath());
    EXPECT_EQ(std::filesystem::path(engineDraws.first).extension(), ".png");
    EXPECT_NE(t->drawReplaceText(slot).first, engineDraws.first);  // a new name every time

    auto drawer = std::make_shared<Drawer>();
    t->setDrawDelegate(drawer);
    EXPECT_FALSE(t->drawReplaceText(slot).second);  // the host answered nothing
    // The host receives the slot JSON unchanged, even when it then declines.
    EXPECT_EQ(drawer->received, R"({"text":"Hello","size":40})");
    drawer->answer = "/host/title.png";
    // A path from the host comes back exactly as given, now with the flag true.
    EXPECT_EQ(t->drawReplaceText(slot), std::make_pair(std::string("/host/title.png"), true));
}
