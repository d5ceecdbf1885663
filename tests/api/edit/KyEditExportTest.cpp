// Export of an edit session to MP4, checked with ffprobe/ffmpeg: stream lengths, frame count,
// sound format, the picture against the session's own preview, and the faults of delivery
// (writer verdict, replacing an existing file, temporary files, sessions without audio).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "EditApiTestUtil.h"
#include "api/edit/KyAudioTrack.h"
#include "api/edit/KyComposite.h"
#include "api/edit/KyEditManager.h"
#include "api/edit/KyMediaTrack.h"
#include "api/edit/KyTrackGroup.h"
#include "support/PictureUtil.h"
#include "support/SoundFixtures.h"

using editapitest::Recorder;
using namespace std::chrono_literals;

namespace {

class KyEditExportTest : public ::testing::Test {
protected:
    void SetUp() override { KY_REQUIRE_TOOLS("ffmpeg", "ffprobe"); }

    // 1280 × 720 at 30 fps, 3 s: testsrc on the picture (or the given clip of the given length), a
    // 5 s sine under it.
    std::shared_ptr<KyEditManager> makeSession(bool audio = true, std::string clip = {}, double seconds = 3.0) {
        KyEditOptions options;
        options.width = kWidth;
        options.height = kHeight;
        options.fps = 30;
        options.enableAudioManager = audio;
        auto manager = KyEditManager::create(options);
        if (clip.empty()) clip = editapitest::testsrcClip(dir, seconds);
        auto group = manager->addNewGroup();
        auto media = manager->createMediaTrack(KyResource(KyResource::MediaFile, clip));
        EXPECT_TRUE(media && group && group->addTrack(media->trackId(), 0.0));
        if (audio) {
            auto sound = manager->createAudioTrack(KyResource(KyResource::AudioFile, editapitest::sineWav(dir, 5.0)));
            auto soundGroup = manager->addNewGroup();
            EXPECT_TRUE(sound && soundGroup && soundGroup->addTrack(sound->trackId(), 0.0));
        }
        manager->setDuration(seconds);
        return manager;
    }

    // The preview's picture at seconds: R, G, B, A rows of width × height, top first (empty when none).
    static std::vector<uint8_t> previewAt(KyEditManager& manager, float seconds, int width = kWidth,
                                          int height = kHeight) {
        std::vector<uint8_t> picture;
        int w = 0, h = 0;
        EXPECT_TRUE(manager.seek(seconds));
        EXPECT_TRUE(manager.snapshot(picture, w, h));
        EXPECT_EQ(w, width);
        EXPECT_EQ(h, height);
        return picture;
    }
    static constexpr int kWidth = 1280;
    static constexpr int kHeight = 720;

    // 64 × 64 at 10 fps without audio: only the background.
    static std::shared_ptr<KyEditManager> tinySession(double seconds) {
        KyEditOptions options;
        options.width = 64;
        options.height = 64;
        options.fps = 10;
        options.enableAudioManager = false;
        auto manager = KyEditManager::create(options);
        manager->setDuration(seconds);
        return manager;
    }

    // The file name in the test's folder, exported by manager to its end (a finished export expected).
    std::string exported(KyEditManager& manager, const std::string& name) {
        auto recorder = std::make_shared<Recorder>();
        manager.setDelegate(recorder);
        const std::string output = dir.file(name);
        manager.setOutputPath(output);
        EXPECT_TRUE(manager.startRender());
        EXPECT_TRUE(recorder->waitEnd());
        KyCommon::drainMainQueue();
        EXPECT_EQ(recorder->eventList().back(), "finished");
        return output;
    }

    kytest::TempDir dir;
};

TEST_F(KyEditExportTest, ThreeSecondsOfPictureAndSoundMatchThePreview) {
    auto manager = makeSession();
    auto recorder = std::make_shared<Recorder>();
    manager->setDelegate(recorder);
    // The session's own picture of frame 45, drawn by the preview.
    const std::vector<uint8_t> preview = previewAt(*manager, 1.5f);
    ASSERT_FALSE(preview.empty());

    const std::string output = dir.file("edit.mp4");
    manager->setOutputPath(output);
    ASSERT_TRUE(manager->startRender());
    ASSERT_TRUE(recorder->waitEnd());
    KyCommon::drainMainQueue();
    const auto events = recorder->eventList();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), "started");
    EXPECT_EQ(events.back(), "finished");
    EXPECT_EQ(recorder->finishedPath, output);
    // Written beside the output as a hidden file and renamed: nothing passed through the temporary
    // folder, nothing is left.
    EXPECT_EQ(std::filesystem::path(manager->tempPath()).parent_path(), std::filesystem::path(output).parent_path());
    EXPECT_EQ(std::filesystem::path(manager->tempPath()).filename().string().rfind(".edit.mp4.", 0), 0u)
        << manager->tempPath();
    EXPECT_FALSE(std::filesystem::exists(manager->tempPath()));
    ASSERT_FALSE(recorder->progress.empty());
    EXPECT_FLOAT_EQ(recorder->progress.back(), 1.0f);

    const auto video = kytest::ffprobeValues(output, "v:0", "stream=width,height,duration,nb_read_frames");
    EXPECT_EQ(video.at("width"), "1280");
    EXPECT_EQ(video.at("height"), "720");
    EXPECT_EQ(video.at("nb_read_frames"), "90") << "no frame is dropped";
    EXPECT_NEAR(std::stod(video.at("duration")), 3.0, 0.05);
    const auto sound = kytest::ffprobeValues(output, "a:0", "stream=codec_name,sample_rate,channels,duration");
    EXPECT_EQ(sound.at("codec_name"), "aac");
    EXPECT_EQ(sound.at("sample_rate"), "44100");
    EXPECT_EQ(sound.at("channels"), "2");
    EXPECT_NEAR(std::stod(sound.at("duration")), 3.0, 0.05);

    const std::vector<uint8_t> exported = kytest::ffmpegFrame(output, 45, "rgba");
    ASSERT_EQ(exported.size(), preview.size());
    EXPECT_GE(kytest::psnr(exported, preview), 32.0);
    EXPECT_LT(kytest::psnr(exported, kytest::reverseRows(preview, kWidth, kHeight)), 20.0) << "upright";
    // The preview rests on frame 0 afterwards.
    EXPECT_FALSE(manager->isPlay());
    EXPECT_FALSE(manager->isRender());
    EXPECT_EQ(manager->renderDuration(), 0.0f);
    // The export drew into the reader's ring; the preview draws frame 45 as it did before.
    const std::vector<uint8_t> after = previewAt(*manager, 1.5f);
    EXPECT_TRUE(after == preview) << "the preview's frame 45 after the export, PSNR " << kytest::psnr(after, preview);
}

// A clip that leaves the frame's edges to a coloured background: the export lays the picture over
// the background as the preview does (the preview draws it through the output pass, the export hands
// the finished picture to the reader), edges and clip alike.
TEST_F(KyEditExportTest, TheBackgroundAroundASmallClipIsExportedAsThePreviewShowsIt) {
    auto manager = makeSession(false,
                               editapitest::makeMedia(dir, "small.mp4", "testsrc=size=640x480:rate=30:duration=1",
                                                      "-c:v libx264 -pix_fmt yuv420p -crf 18"),
                               1.0);
    manager->setBackgroundColor(0.25, 0.5, 1.0);
    auto recorder = std::make_shared<Recorder>();
    manager->setDelegate(recorder);
    const std::vector<uint8_t> preview = previewAt(*manager, 0.5f);
    ASSERT_FALSE(preview.empty());
    // The preview's corner is the background, opaque.
    EXPECT_NEAR(preview[0], 64, 1);
    EXPECT_NEAR(preview[1], 128, 1);
    EXPECT_NEAR(preview[2], 255, 1);
    EXPECT_EQ(preview[3], 255);

    const std::string output = dir.file("background.mp4");
    manager->setOutputPath(output);
    ASSERT_TRUE(manager->startRender());
    ASSERT_TRUE(recorder->waitEnd());
    ASSERT_EQ(recorder->eventList().back(), "finished");
    const std::vector<uint8_t> exported = kytest::ffmpegFrame(output, 15, "rgba");
    ASSERT_EQ(exported.size(), preview.size());
    EXPECT_GE(kytest::psnr(exported, preview), 32.0);
    // The corner after H.264's 4:2:0 round trip.
    EXPECT_NEAR(exported[0], 64, 8);
    EXPECT_NEAR(exported[1], 128, 8);
    EXPECT_NEAR(exported[2], 255, 8);
}

TEST_F(KyEditExportTest, WithoutAudioPreviewAndExportRunSilent) {
    auto manager = makeSession(false);
    auto recorder = std::make_shared<Recorder>();
    manager->setDelegate(recorder);
    EXPECT_FALSE(manager->createAudioTrack(KyResource(KyResource::AudioFile, editapitest::sineWav(dir, 1.0))));
    ASSERT_TRUE(manager->start());
    ASSERT_TRUE(manager->seek(1.0f));
    ASSERT_TRUE(manager->pause());
    const std::string output = dir.file("silent.mp4");
    manager->setOutputPath(output);
    ASSERT_TRUE(manager->startRender());
    ASSERT_TRUE(recorder->waitEnd());
    EXPECT_EQ(recorder->eventList().back(), "finished");
    EXPECT_EQ(kytest::ffprobeValues(output, "v:0", "stream=nb_read_frames").at("nb_read_frames"), "90");
    std::string streams;
    kytest::runCommand("ffprobe -v error -show_entries stream=codec_type -of csv=p=0 '" + output + "'", &streams);
    EXPECT_EQ(streams.find("audio"), std::string::npos) << streams;
}

TEST_F(KyEditExportTest, AnExistingFileIsReplacedOnlyByAFinishedExport) {
    auto manager = makeSession(false);
    auto recorder = std::make_shared<Recorder>();
    manager->setDelegate(recorder);
    const std::string output = dir.file("keep.mp4");
    ASSERT_TRUE(kytest::writeText(output, "earlier file"));
    manager->setOutputPath(output);
    ASSERT_TRUE(manager->startRender());
    // Cancelled as soon as the first progress arrives.
    ASSERT_TRUE(KyCommon::drainMainQueueUntil(
        [&] {
            std::lock_guard<std::mutex> lock(recorder->mutex);
            return !recorder->progress.empty();
        },
        120s));
    EXPECT_TRUE(manager->isRender());
    EXPECT_GT(manager->renderDuration(), 0.0f);
    EXPECT_FALSE(manager->startRender()) << "a second export is refused while one runs";
    manager->cancelRender();
    ASSERT_TRUE(recorder->waitEnd());
    const std::string temp = manager->tempPath();
    manager->cancelRender();  // idle: nothing more is sent
    manager->stop();
    KyCommon::drainMainQueue();
    EXPECT_EQ(recorder->eventList(), (std::vector<std::string>{"started", "cancelled"}));
    EXPECT_EQ(kytest::readText(output), "earlier file");
    EXPECT_FALSE(std::filesystem::exists(temp)) << "the partial file is removed";
}

TEST_F(KyEditExportTest, TemporaryFilesArePrivateAndNewForEveryExport) {
    auto manager = tinySession(0.5);
    std::vector<std::string> temps;
    for (int i = 0; i < 2; ++i) {
        auto recorder = std::make_shared<Recorder>();
        manager->setDelegate(recorder);
        // No usable output path (no extension): the temporary file itself is delivered.
        manager->setOutputPath(dir.file("no_extension"));
        ASSERT_TRUE(manager->startRender());
        ASSERT_TRUE(recorder->waitEnd());
        ASSERT_EQ(recorder->eventList().back(), "finished");
        temps.push_back(recorder->finishedPath);
        EXPECT_EQ(temps.back(), manager->tempPath());
        EXPECT_EQ(std::filesystem::path(temps.back()).parent_path(), std::filesystem::path(KyCommon::getTempPath()));
        EXPECT_EQ(kytest::ffprobeValues(temps.back(), "v:0", "stream=nb_read_frames").at("nb_read_frames"), "5");
    }
    EXPECT_NE(temps[0], temps[1]);
    for (const std::string& t : temps) std::filesystem::remove(t);
}

// A host that exports the same small project again and again in one process, each export
// started as soon as the previous one reported its end: every one finishes with its file. Each case
// runs KY_EDIT_EXPORT_REPEATS exports (20 unless set; 67 makes the 200 of a long run).
TEST_F(KyEditExportTest, ExportAfterExportInOneProcessAlwaysFinishes) {
    const char* repeatsText = std::getenv("KY_EDIT_EXPORT_REPEATS");
    const int repeats = repeatsText != nullptr ? std::max(1, std::atoi(repeatsText)) : 20;
    const std::string clip = editapitest::makeMedia(dir, "tiny.mp4", "testsrc=size=64x64:rate=10:duration=0.3",
                                                    "-c:v libx264 -pix_fmt yuv420p");
    const std::string sine = editapitest::sineWav(dir, 0.3);
    struct Case {
        const char* name;
        bool sound;
        bool previewBefore;
    };
    for (const Case& c : {Case{"media track", false, false}, Case{"media and sound tracks", true, false},
                          Case{"a preview before each", false, true}}) {
        SCOPED_TRACE(c.name);
        KyEditOptions options = editapitest::sessionOptions(64, 64, 10);
        options.enableAudioManager = c.sound;
        auto manager = KyEditManager::create(options);
        auto group = manager->addNewGroup();
        auto media = manager->createMediaTrack(KyResource(KyResource::MediaFile, clip));
        ASSERT_TRUE(media && group && group->addTrack(media->trackId(), 0.0));
        if (c.sound) {
            auto sound = manager->createAudioTrack(KyResource(KyResource::AudioFile, sine));
            auto soundGroup = manager->addNewGroup();
            ASSERT_TRUE(sound && soundGroup && soundGroup->addTrack(sound->trackId(), 0.0));
        }
        manager->setDuration(0.3);
        const std::string output = dir.file("again.mp4");
        manager->setOutputPath(output);
        int finished = 0;
        for (int i = 0; i < repeats; ++i) {
            if (c.previewBefore) {
                ASSERT_TRUE(manager->start());
                ASSERT_TRUE(manager->seek(0.1f));
                ASSERT_TRUE(manager->pause());
            }
            auto recorder = std::make_shared<Recorder>();
            manager->setDelegate(recorder);
            ASSERT_TRUE(manager->startRender()) << "export " << i;
            ASSERT_TRUE(recorder->waitEnd()) << "export " << i;
            const std::vector<std::string> events = recorder->eventList();
            EXPECT_EQ(events.back(), "finished")
                << "export " << i << " of " << repeats << ", code " << recorder->errorCode;
            if (events.back() != "finished") continue;
            ++finished;
            EXPECT_EQ(recorder->finishedPath, output);
        }
        EXPECT_EQ(finished, repeats);
        EXPECT_EQ(kytest::ffprobeValues(output, "v:0", "stream=nb_read_frames").at("nb_read_frames"), "3");
        manager->stop();
        KyCommon::drainMainQueue();
    }
}

// A cancel at any time after startRender stops the export: while it is still being set up (from
// renderStarted itself, or as soon as startRender returns) as well as between frames. The export
// reports renderCancelled and nothing else, leaves no file, and the next export runs as usual.
TEST_F(KyEditExportTest, ACancelJustAfterTheStartStopsTheExport) {
    // 30 s at 10 fps: a whole export would take far longer than a cancelled one.
    auto manager = tinySession(30.0);
    const int64_t frames = manager->frames();
    ASSERT_EQ(frames, 300);
    // Cancels from renderStarted, sent on the thread calling startRender before the export is set up.
    class CancelOnStart : public Recorder {
    public:
        void renderStarted() override {
            Recorder::renderStarted();
            if (auto manager = target.lock()) manager->cancelRender();
        }
        std::weak_ptr<KyEditManager> target;
    };
    enum class When { InRenderStarted, AfterStartRender, AtFirstProgress };
    struct Case {
        const char* name;
        When when;
    };
    for (const Case& c :
         {Case{"from renderStarted", When::InRenderStarted}, Case{"as startRender returns", When::AfterStartRender},
          Case{"at the first progress", When::AtFirstProgress}}) {
        SCOPED_TRACE(c.name);
        auto recorder = std::make_shared<CancelOnStart>();
        if (c.when == When::InRenderStarted) recorder->target = manager;
        manager->setDelegate(recorder);
        const std::string output = dir.file("cancelled.mp4");
        manager->setOutputPath(output);
        ASSERT_TRUE(manager->startRender());
        EXPECT_TRUE(manager->isRender()) << "an export runs from its start";
        EXPECT_FALSE(manager->startRender()) << "a second export is refused while one is set up";
        if (c.when == When::AfterStartRender) manager->cancelRender();
        if (c.when == When::AtFirstProgress) {
            ASSERT_TRUE(KyCommon::drainMainQueueUntil(
                [&] {
                    std::lock_guard<std::mutex> lock(recorder->mutex);
                    return !recorder->progress.empty() || recorder->ended.load();
                },
                120s));
            manager->cancelRender();
        }
        ASSERT_TRUE(recorder->waitEnd());
        KyCommon::drainMainQueue();
        EXPECT_EQ(recorder->eventList(), (std::vector<std::string>{"started", "cancelled"}));
        EXPECT_FALSE(manager->isRender());
        EXPECT_FALSE(std::filesystem::exists(output));
        EXPECT_FALSE(std::filesystem::exists(manager->tempPath())) << "the partial file is removed";
        std::lock_guard<std::mutex> lock(recorder->mutex);
        EXPECT_LT(static_cast<int64_t>(recorder->progress.size()), frames / 2) << "stopped early";
        if (c.when == When::InRenderStarted) {
            EXPECT_TRUE(recorder->progress.empty()) << "before the first frame";
        }
    }
    // Nothing of the cancelled exports is left over: the next one runs to its end.
    manager->setDuration(0.5);
    auto recorder = std::make_shared<Recorder>();
    manager->setDelegate(recorder);
    const std::string output = dir.file("after.mp4");
    manager->setOutputPath(output);
    ASSERT_TRUE(manager->startRender());
    ASSERT_TRUE(recorder->waitEnd());
    EXPECT_EQ(recorder->eventList().back(), "finished");
    EXPECT_EQ(kytest::ffprobeValues(output, "v:0", "stream=nb_read_frames").at("nb_read_frames"), "5");
}

// A host that cancels inside its first progress report hears nothing more of that export but its
// cancel, every time (progress already queued behind the report is dropped).
TEST_F(KyEditExportTest, NoProgressFollowsACancelFromTheFirstProgressReport) {
    auto manager = tinySession(30.0);
    class CancelAtFirstProgress : public Recorder {
    public:
        void renderProgress(float p) override {
            Recorder::renderProgress(p);
            if (auto manager = target.lock()) manager->cancelRender();
        }
        std::weak_ptr<KyEditManager> target;
    };
    manager->setOutputPath(dir.file("cancelled.mp4"));
    for (int round = 0; round < 25; ++round) {
        SCOPED_TRACE("export " + std::to_string(round));
        auto recorder = std::make_shared<CancelAtFirstProgress>();
        recorder->target = manager;
        manager->setDelegate(recorder);
        ASSERT_TRUE(manager->startRender());
        ASSERT_TRUE(recorder->waitEnd());
        KyCommon::drainMainQueue();
        EXPECT_EQ(recorder->eventList(), (std::vector<std::string>{"started", "cancelled"}));
        std::lock_guard<std::mutex> lock(recorder->mutex);
        EXPECT_EQ(recorder->progress.size(), 1u) << "reports after the cancel";
    }
}

// A disk that fills while the file is completed: the writer's verdict is a failure, so the
// export reports renderFailed (never renderFinished) and the earlier file stays.
TEST_F(KyEditExportTest, AWriterFailingWhileFinishingReportsFailure) {
    auto manager = tinySession(0.3);
    auto recorder = std::make_shared<Recorder>();
    manager->setDelegate(recorder);
    const std::string output = dir.file("full.mp4");
    ASSERT_TRUE(kytest::writeText(output, "earlier file"));
    manager->setOutputPath(output);
    // Frames this small stay in the muxer's buffer until the file is completed; the process's
    // file-size limit stands in for the full disk.
    bool ended = false;
    {
        kytest::ScopedFileSizeLimit fullDisk(200);
        ended = manager->startRender() && recorder->waitEnd();
    }
    ASSERT_TRUE(ended);
    const auto events = recorder->eventList();
    EXPECT_EQ(events.back().rfind("failed", 0), 0u) << events.back();
    EXPECT_EQ(recorder->errorCode, 1100);
    EXPECT_EQ(std::find(events.begin(), events.end(), "finished"), events.end());
    EXPECT_EQ(kytest::readText(output), "earlier file");
}

}  // namespace

// A session built through the API whose length was never set: the clips do not make it, so the
// export has nothing to write and says so, instead of one frame reported as the whole. So does the
// session loaded from its save (which used to hold a length of one frame and export it).
TEST_F(KyEditExportTest, AnEditWithoutALengthFailsWithTheReason) {
    const std::string clip = editapitest::makeMedia(dir, "small.mp4", "testsrc=size=64x64:rate=10:duration=3",
                                                    "-c:v libx264 -pix_fmt yuv420p");
    auto built = KyEditManager::create(editapitest::sessionOptions(64, 64, 10));
    auto group = built->addNewGroup();
    auto first = built->createMediaTrack(KyResource(KyResource::MediaFile, clip));
    auto second = built->createMediaTrack(KyResource(KyResource::MediaFile, clip));
    ASSERT_TRUE(first && second && group);
    ASSERT_TRUE(group->addTrack(first->trackId(), 0.0));
    ASSERT_TRUE(group->addTrack(second->trackId(), 3.0));
    const std::optional<std::string> saved = built->toJson();
    ASSERT_TRUE(saved.has_value());
    auto loaded = KyEditManager::create(editapitest::sessionOptions(64, 64, 10), *saved);
    EXPECT_EQ(loaded->toJson(), saved);
    for (const auto& [name, manager] : {std::pair{"as built", built}, std::pair{"saved and loaded", loaded}}) {
        SCOPED_TRACE(name);
        auto recorder = std::make_shared<Recorder>();
        manager->setDelegate(recorder);
        const std::string output = dir.file("empty.mp4");
        manager->setOutputPath(output);
        ASSERT_TRUE(manager->startRender());
        ASSERT_TRUE(recorder->waitEnd());
        manager->stop();
        KyCommon::drainMainQueue();
        const std::vector<std::string> events = recorder->eventList();
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0], "started");
        EXPECT_EQ(events[1].rfind("failed ", 0), 0u) << events[1];
        EXPECT_NE(events[1].find("the edit has no length (setDuration"), std::string::npos) << events[1];
        EXPECT_NE(recorder->errorCode, 0);
        EXPECT_FALSE(std::filesystem::exists(output));
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
            EXPECT_NE(e.path().filename().string().rfind(".", 0), 0u) << "left beside the output: " << e.path();
        }
    }
}

// One session exported three times (twice in a row, then once more after a preview seek) writes
// the same sound every time, sample for sample as FFmpeg decodes the files, and the preview draws
// the same pictures before and after the exports: what an export mixes and draws depends on the
// document alone, not on an earlier export or preview. (The exported pictures themselves are not
// compared exactly: x264's constant-bit-rate control spends bits as its threads finish.)
TEST_F(KyEditExportTest, OneSessionExportedAgainSoundsTheSameAndDrawsTheSame) {
    // AAC noise: its decoded samples depend on where decoding started, which therefore must depend
    // on the document alone.
    const std::string clip = dir.file("noisy.mp4");
    ASSERT_TRUE(kytest::makeTestsrcClipWithNoise(clip, "80x60", "10", "3"));
    const std::string picture = editapitest::makeMedia(dir, "picture.png", "testsrc2=size=40x30:rate=1", "-frames:v 1");
    auto manager = KyEditManager::create(editapitest::sessionOptions(96, 64, 10));
    auto group = manager->addNewGroup();
    ASSERT_TRUE(group);
    // A clip with its own sound (AAC) at a speed, from an offset.
    auto media =
        std::dynamic_pointer_cast<KyMediaTrack>(manager->createMediaTrack(KyResource(KyResource::MediaFile, clip)));
    ASSERT_TRUE(media);
    media->setSpeed(1.3);
    media->setOffsetTime(0.2);
    media->setVolume(0.8f);
    ASSERT_TRUE(group->addTrack(media->trackId(), 0.0));
    // The same clip at its own speed from a later offset, starting midway: its sound is opened
    // while the export runs.
    auto later =
        std::dynamic_pointer_cast<KyMediaTrack>(manager->createMediaTrack(KyResource(KyResource::MediaFile, clip)));
    ASSERT_TRUE(later);
    later->setOffsetTime(0.7);
    later->setVolume(0.5f);
    auto laterGroup = manager->addNewGroup();
    ASSERT_TRUE(laterGroup && laterGroup->addTrack(later->trackId(), 1.1));
    // A nested composite whose picture moves after the composite is placed, with slow opacity
    // keyframes of an easing.
    auto nested = manager->createComposite(48, 32, 20);
    ASSERT_TRUE(nested);
    auto nestedGroup = nested->addNewGroup();
    auto inner =
        std::dynamic_pointer_cast<KyMediaTrack>(nested->createMediaTrack(KyResource(KyResource::MediaFile, picture)));
    ASSERT_TRUE(nestedGroup && inner && nestedGroup->addTrack(inner->trackId(), 0.0));
    auto shown = std::dynamic_pointer_cast<KyMediaTrack>(manager->createMediaTrack(KyResource(*nested)));
    ASSERT_TRUE(shown);
    inner->setPosition(KyPoint{20.0, 12.0});
    shown->setPosition(KyPoint{60.0, 30.0});
    ASSERT_TRUE(shown->addKeyframeData(KyRenderTrack::KeyframeOpacity, 0, 0.9f, 22));
    ASSERT_TRUE(shown->addKeyframeData(KyRenderTrack::KeyframeOpacity, 1500, 0.5f, 22));
    auto overlay = manager->addNewGroup();
    ASSERT_TRUE(overlay && overlay->addTrack(shown->trackId(), 0.3));
    // A sound track from 0.4 s, fading in.
    auto sound = std::dynamic_pointer_cast<KyAudioTrack>(
        manager->createAudioTrack(KyResource(KyResource::AudioFile, editapitest::sineWav(dir, 2.0))));
    auto soundGroup = manager->addNewGroup();
    ASSERT_TRUE(sound && soundGroup);
    sound->setVolume(0.6f);
    sound->setFadeInDuration(0.5f);
    ASSERT_TRUE(soundGroup->addTrack(sound->trackId(), 0.4));
    manager->setDuration(2.0);

    const float moments[] = {0.2f, 0.7f, 1.3f, 1.9f};
    auto previews = [&] {
        std::vector<std::vector<uint8_t>> pictures;
        for (float t : moments) pictures.push_back(previewAt(*manager, t, 96, 64));
        return pictures;
    };
    // The decoded sound (32-bit float samples) of an export.
    auto exportedSound = [&](const std::string& name) {
        const std::string output = exported(*manager, name);
        EXPECT_EQ(kytest::ffprobeValues(output, "v:0", "stream=nb_read_frames").at("nb_read_frames"), "20");
        const std::string pcm = dir.file(name + ".f32");
        EXPECT_EQ(kytest::runCommand("ffmpeg -v error -y -i '" + output + "' -map 0:a -f f32le '" + pcm + "'"), 0);
        return kytest::readBytes(pcm);
    };
    const std::vector<std::vector<uint8_t>> before = previews();
    const std::vector<uint8_t> first = exportedSound("first.mp4");
    ASSERT_GT(first.size(), size_t{44100});
    EXPECT_TRUE(exportedSound("second.mp4") == first) << "the sound exported again";
    ASSERT_TRUE(manager->start());
    ASSERT_TRUE(manager->seek(1.2f));
    ASSERT_TRUE(manager->pause());
    EXPECT_TRUE(exportedSound("third.mp4") == first) << "the sound exported after a preview seek";
    const std::vector<std::vector<uint8_t>> after = previews();
    for (size_t i = 0; i < std::size(moments); ++i) {
        EXPECT_TRUE(after[i] == before[i])
            << "the preview at " << moments[i] << " s, PSNR " << kytest::psnr(after[i], before[i]);
    }
    manager->stop();
    KyCommon::drainMainQueue();
}

// A sound track that fades in and out, exported twice from one session: the same sound both
// times, and no click at its start (the gain of each block used to ramp from the one the last
// block of the previous export had, so the second export started from the first one's end).
TEST_F(KyEditExportTest, AFadedSoundExportedTwiceSoundsTheSame) {
    auto manager = KyEditManager::create(editapitest::sessionOptions(64, 64, 10));
    auto sound = std::dynamic_pointer_cast<KyAudioTrack>(
        manager->createAudioTrack(KyResource(KyResource::AudioFile, editapitest::sineWav(dir, 2.0))));
    auto group = manager->addNewGroup();
    ASSERT_TRUE(sound && group);
    sound->setDuration(1.0);
    sound->setFadeInDuration(0.3f);
    sound->setFadeOutDuration(0.3f);
    ASSERT_TRUE(group->addTrack(sound->trackId(), 0.0));
    manager->setDuration(1.0);
    // The left channel of an export as FFmpeg decodes it.
    auto exportedSound = [&](const std::string& name) {
        return kytest::ffmpegFloats(exported(*manager, name), "-map 0:a -ac 1");
    };
    auto rms = [](const std::vector<float>& s, size_t from, size_t count) {
        double sum = 0;
        for (size_t i = from; i < from + count && i < s.size(); ++i) sum += double(s[i]) * s[i];
        return std::sqrt(sum / static_cast<double>(count));
    };
    const std::vector<float> first = exportedSound("first.mp4");
    ASSERT_GT(first.size(), size_t{40000});
    const double full = rms(first, 17640, 8820);  // 0.4 s to 0.6 s: past the fades
    ASSERT_GT(full, 0.01);
    // The first 20 ms of a 0.3 s linear fade-in: about 4 % of full level (AAC noise aside).
    EXPECT_LT(rms(first, 0, 882) / full, 0.15);
    const std::vector<float> second = exportedSound("second.mp4");
    EXPECT_TRUE(second == first) << "the sound exported again; its first 20 ms at " << rms(second, 0, 882) / full
                                 << " of full level";
    manager->stop();
    KyCommon::drainMainQueue();
}

// A session exports the sound a load of its save exports, sample for sample as FFmpeg decodes the
// two files, whatever order its edits came in. A sound track moved from an offset to a frame's
// first sample and sped after: its times, worked out from the edits' order, rounded a float unit
// below the frame's first sample where the load's rounded above, and its stretched sound started
// a block early. Three sounds at once, the third in a nested composite made after the other two: a
// load adds the composite's first, and the mix, summed in float in the order tracks were added,
// differed in the last bits.
TEST_F(KyEditExportTest, ASessionSoundsAsALoadOfItsSave) {
    const std::string low = editapitest::makeMedia(dir, "low.wav", "sine=frequency=330:sample_rate=44100:duration=3",
                                                   "-ac 2 -c:a pcm_s16le");
    const std::string high = editapitest::sineWav(dir, 3.0);
    const auto sound = [](auto& owner, const std::string& path, float volume) {
        auto track =
            std::dynamic_pointer_cast<KyAudioTrack>(owner.createAudioTrack(KyResource(KyResource::AudioFile, path)));
        if (track) track->setVolume(volume);
        return track;
    };
    struct Case {
        const char* what;
        std::function<void(KyEditManager&, KyTrackGroup&)> build;
    };
    const std::vector<Case> cases = {
        {"a sound moved from an offset of 0.3 s to 0.08 s, then sped to 0.5",
         [&](KyEditManager& manager, KyTrackGroup& group) {
             auto track = sound(manager, low, 0.8f);
             ASSERT_TRUE(track);
             track->setOffsetTime(0.3);
             ASSERT_TRUE(group.addTrack(*track, 0.08));
             track->setSpeed(0.5f);
         }},
        {"two sounds and a nested composite's sound made after them",
         [&](KyEditManager& manager, KyTrackGroup& group) {
             auto first = sound(manager, low, 0.3f);
             auto second = sound(manager, high, 0.3f);
             ASSERT_TRUE(first && second && group.addTrack(*first, 0.0) && group.addTrack(*second, 0.2));
             second->setSpeed(1.3f);
             auto nested = manager.createComposite(32, 18, 30);
             ASSERT_TRUE(nested);
             auto third = sound(*nested, low, 0.3f);
             ASSERT_TRUE(third && nested->addNewGroup()->addTrack(*third, 0.0));
             third->setPitch(1.4f);
             auto shown = manager.createMediaTrack(KyResource(*nested));
             ASSERT_TRUE(shown && manager.addNewGroup()->addTrack(*shown, 0.0));
         }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const KyEditOptions options = editapitest::sessionOptions(32, 18, 25);
        auto manager = KyEditManager::create(options);
        ASSERT_TRUE(manager);
        c.build(*manager, *manager->addNewGroup());
        if (HasFatalFailure()) return;
        manager->setDuration(1.2);
        const std::string saved = manager->toJson().value_or("");
        EXPECT_LT(saved.size(), 2048u) << saved;
        auto loaded = KyEditManager::create(options, saved);
        ASSERT_TRUE(loaded && loaded->loadError().empty());
        const std::string name = std::to_string(++n);
        const std::vector<float> live = kytest::ffmpegFloats(exported(*manager, "live" + name + ".mp4"), "-map 0:a");
        const std::vector<float> load = kytest::ffmpegFloats(exported(*loaded, "load" + name + ".mp4"), "-map 0:a");
        ASSERT_GT(live.size(), size_t{2 * 44100});
        ASSERT_EQ(live.size(), load.size());
        size_t first = 0;
        while (first < live.size() && live[first] == load[first]) ++first;
        EXPECT_EQ(first, live.size()) << "the first sample that differs at " << static_cast<double>(first / 2) / 44100
                                      << " s: " << live[first] << " against the load's " << load[first]
                                      << "\nsave: " << saved;
        manager->stop();
        loaded->stop();
        KyCommon::drainMainQueue();
    }
}
