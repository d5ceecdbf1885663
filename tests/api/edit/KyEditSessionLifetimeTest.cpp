// Calls that take things away from a session or stop it at any moment: a composite deleted while
// a track (at any level) shows it, before a draw or during an export, leaves the session drawing
// as kyhost edit draws its save; an export stopped by stop() or by the manager's destruction ends
// with exactly one renderCancelled, which a host waiting for it receives.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "EditApiTestUtil.h"
#include "api/KyCommon.h"
#include "api/edit/KyEditManager.h"
#include "api/edit/KyMediaTrack.h"
#include "api/edit/KyTrackGroup.h"
#include "support/PictureUtil.h"

using editapitest::Recorder;
using namespace std::chrono_literals;

namespace {

// Shows what on a new group of owner from 0 s; false when it could not.
bool show(KyComposite& owner, KyComposite& what) {
    auto track = owner.createMediaTrack(KyResource(what));
    auto group = owner.addNewGroup();
    return track && group && group->addTrack(*track, 0.0);
}

// Until the first progress report of the export, or its end.
bool waitFirstProgress(Recorder& recorder) {
    return KyCommon::drainMainQueueUntil(
        [&] {
            std::lock_guard<std::mutex> lock(recorder.mutex);
            return !recorder.progress.empty() || recorder.ended.load();
        },
        120s);
}

TEST(KyEditSessionLifetimeTest, DeletingACompositeATrackShowsDrawsAsALoadOfTheSave) {
    const std::string kyhost = std::string(KY_BINARY_DIR) + "/tools/kyhost";
    KY_REQUIRE_TOOLS("ffmpeg", "convert", kyhost);
    kytest::TempDir dir;
    const std::string clip = editapitest::makeMedia(dir, "clip-160x90.mp4", "testsrc=size=160x90:rate=25:duration=2",
                                                    "-c:v libx264 -pix_fmt yuv420p -crf 18");
    enum class Deleted { Shown, Inner, Outer };
    const struct {
        const char* name;
        bool nested;  // the root shows A, which shows B holding the clip (else A holds it)
        Deleted deleted;
        bool duringExport;
    } table[] = {
        {"a composite the root shows", false, Deleted::Shown, false},
        {"a composite a shown composite shows", true, Deleted::Inner, false},
        {"a shown composite that shows another", true, Deleted::Outer, false},
        {"a composite the root shows, during an export", false, Deleted::Shown, true},
        {"a composite a shown composite shows, during an export", true, Deleted::Inner, true},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.name);
        auto manager = KyEditManager::create(editapitest::sessionOptions(320, 180, 25));
        ASSERT_TRUE(manager);
        manager->setDurationInFrame(c.duringExport ? 150 : 40);
        auto outer = manager->createComposite(160, 90, 40);
        ASSERT_TRUE(outer);
        std::shared_ptr<KyComposite> inner;
        KyComposite* holder = outer.get();
        if (c.nested) {
            inner = manager->createComposite(160, 90, 40);
            ASSERT_TRUE(inner);
            ASSERT_TRUE(show(*outer, *inner));
            holder = inner.get();
        }
        auto media = holder->createMediaTrack(KyResource(KyResource::MediaFile, clip));
        auto mediaGroup = holder->addNewGroup();
        ASSERT_TRUE(media && mediaGroup && mediaGroup->addTrack(*media, 0.0));
        ASSERT_TRUE(show(*manager, *outer));
        // Drawn once before the delete (a frame of its own: the picture a composite held for its
        // frame is not the subject here).
        const std::vector<uint8_t> before = editapitest::drawnFrame(*manager, 10);
        ASSERT_FALSE(before.empty());
        const std::string gone = c.deleted == Deleted::Inner ? inner->compositeId() : outer->compositeId();

        std::shared_ptr<Recorder> recorder;
        if (c.duringExport) {
            recorder = std::make_shared<Recorder>();
            manager->setDelegate(recorder);
            manager->setOutputPath(dir.file("during.mp4"));
            ASSERT_TRUE(manager->startRender());
            ASSERT_TRUE(waitFirstProgress(*recorder));
        }
        manager->deleteComposite(gone);
        if (c.duringExport) {
            ASSERT_TRUE(recorder->waitEnd(120s));
            KyCommon::drainMainQueue();
            EXPECT_EQ(recorder->eventList(), (std::vector<std::string>{"started", "finished"}));
        }
        const std::vector<uint8_t> after = editapitest::drawnFrame(*manager, 15);
        ASSERT_EQ(after.size(), before.size()) << "the session draws after the delete";
        const std::vector<uint8_t> host = editapitest::kyhostFrame(dir, *manager, 15);
        ASSERT_EQ(host.size(), after.size());
        EXPECT_GE(kytest::psnr(after, host), 40.0) << "kyhost edit of the save";
        // The save loads as it is, without a track that names what is gone.
        auto loaded = KyEditManager::create(editapitest::sessionOptions(320, 180, 25), manager->toJson().value_or(""));
        EXPECT_EQ(loaded->loadError(), "");
        EXPECT_TRUE(loaded->unusableResources().empty());
        loaded->stop();
        manager->stop();
    }
}

TEST(KyEditSessionLifetimeTest, AnExportEndsWithOneCancelWhenTheSessionStopsOrGoes) {
    enum class Ender { Stop, Destroy, StopBeforeItsFirstFrame };
    const struct {
        const char* name;
        Ender ender;
    } table[] = {
        {"stop()", Ender::Stop},
        {"the manager destroyed", Ender::Destroy},
        {"stop() as startRender returns", Ender::StopBeforeItsFirstFrame},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.name);
        KyEditOptions options = editapitest::sessionOptions(64, 64, 10);
        options.enableAudioManager = false;
        auto manager = KyEditManager::create(options);
        // 60 s: the whole export takes far longer than the moment it is stopped at.
        manager->setDuration(60.0);
        kytest::TempDir dir;
        auto recorder = std::make_shared<Recorder>();
        manager->setDelegate(recorder);
        manager->setOutputPath(dir.file("stopped.mp4"));
        ASSERT_TRUE(manager->startRender());
        if (c.ender != Ender::StopBeforeItsFirstFrame) {
            ASSERT_TRUE(waitFirstProgress(*recorder));
        }
        if (c.ender == Ender::Destroy) {
            manager.reset();
        } else {
            EXPECT_TRUE(manager->stop());
        }
        ASSERT_TRUE(recorder->waitEnd(15s)) << "no end of the export was reported";
        // Nothing more comes.
        KyCommon::drainMainQueueUntil([] { return false; }, 300ms);
        EXPECT_EQ(recorder->eventList(), (std::vector<std::string>{"started", "cancelled"}));
        EXPECT_FALSE(std::filesystem::exists(dir.file("stopped.mp4")));
        if (manager) {
            EXPECT_FALSE(manager->isRender());
            EXPECT_FALSE(manager->startRender()) << "a stopped session exports nothing";
        }
    }
}

}  // namespace
