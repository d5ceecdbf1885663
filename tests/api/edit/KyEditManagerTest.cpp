// The edit manager's document calls, options, handles and preview (thread, seeks, stop).
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <atomic>
#include <condition_variable>
#include <thread>

#include "EditApiTestUtil.h"
#include "api/edit/KyEditManager.h"
#include "api/internal/EngineAccess.h"
#include "edit/KyEditManagerInternal.h"
#include "edit/public/KyWYEditManager.h"
#include "edit/public/KyWYOptions.h"
#include "foundation/Semaphore.h"
#include "support/TestUtil.h"

using editapitest::Recorder;
using namespace std::chrono_literals;

namespace {

// Checks KyEditManager through its public calls: how options become a cache budget and output
// size, how a project goes to JSON and back, and what handles answer once their object is deleted.
// Each manager test makes its own managers, mostly from the options built here, so no project
// state passes between tests; the SDK's log level and callback are shared, and the test that
// changes them puts them back. The threaded tests hold a draw or a lock at a known point, let
// other threads arrive, and only then release it. Calls made after stop are expected to answer
// false, empty or a fixed default.
KyEditOptions sized(int width, int height, int fps, uint32_t scale = 100) {
    KyEditOptions options;
    options.width = width;
    options.height = height;
    options.fps = fps;
    options.scale = scale;
    return options;
}

// Compares parsed documents, not text: rapidjson matches object members by name whatever their
// order, and 30 equals 30.0. Array order still counts. If either text fails to parse the answer is
// false, so two broken documents do not pass as the same.
bool sameJson(const std::string& a, const std::string& b) {
    rapidjson::Document da;
    rapidjson::Document db;
    da.Parse(a.c_str());
    db.Parse(b.c_str());
    return !da.HasParseError() && !db.HasParseError() && da == db;
}

// A default-constructed KyEditOptions is converted by getOptions() into the engine's record, which
// gives the cache budget both in MiB and in bytes. The default of 300 MiB is 300 << 20 = 314572800
// bytes.
TEST(KyEditOptionsTest, DefaultsAndTheCacheBudgetInBytes) {
    const KyEditOptions fresh;
    const KyEdit::KyWYOptions record = fresh.getOptions();
    EXPECT_EQ(record.fps(), 20);
    EXPECT_EQ(record.previewScale(), 100);
    EXPECT_TRUE(record.audioManagerEnabled());
    EXPECT_FALSE(record.sourceManagerEnabled());
    EXPECT_EQ(record.sourceManagerCacheSize(), 300);
    EXPECT_EQ(record.sourceManagerCacheBytes(), int64_t{300} << 20);
    EXPECT_TRUE(record.defaultFont().empty());

    // Byte counts of 2 GiB and more reach the cache whole; a part of a MiB rounds up.
    struct Case {
        int64_t bytes;
        int32_t megabytes;
    };
    // 5 << 30 bytes is exactly 5120 MiB, while one byte over a MiB already takes 2. Zero and
    // negative counts both give 0, and INT64_MAX, about 2^43 MiB, stops at INT32_MAX instead of
    // wrapping.
    for (const Case c : {Case{int64_t{5} << 30, 5120}, Case{1, 1}, Case{(int64_t{1} << 20) + 1, 2}, Case{0, 0},
                         Case{-7, 0}, Case{INT64_MAX, INT32_MAX}}) {
        KyEditOptions options;
        options.cacheSize = c.bytes;
        const KyEdit::KyWYOptions r = options.getOptions();
        EXPECT_EQ(r.sourceManagerCacheSize(), c.megabytes) << c.bytes;
        // The count is widened to 64 bits before the shift: 5120 << 20 is 5368709120, which does
        // not fit in 32 bits.
        EXPECT_EQ(r.sourceManagerCacheBytes(), int64_t{c.megabytes} << 20) << c.bytes;
    }
}

TEST(KyEditManagerTest, SizesAndFrameTimes) {
    auto portrait = KyEditManager::create(sized(720, 1280, 25, 50));
    EXPECT_EQ(portrait->getSize().width, 720);
    EXPECT_EQ(portrait->getSize().height, 1280);
    EXPECT_EQ(portrait->getOutputSize().width, 360);
    EXPECT_EQ(portrait->getOutputSize().height, 640);
    // At 25 fps a frame lasts 0.04 s. 1.039 s is 25.975 frames and falls back to frame 25, or 1.0
    // s; 1.04 s is already on frame 26 and stays.
    EXPECT_DOUBLE_EQ(portrait->removeTimeError(1.039), 1.0);
    EXPECT_DOUBLE_EQ(portrait->removeTimeError(1.04), 1.04);
    // Negative times are cut towards zero, not downwards: -0.05 s is -1.25 frames, which becomes
    // -1 frame, or -0.04 s.
    EXPECT_DOUBLE_EQ(portrait->removeTimeError(-0.05), -0.04);
    auto third = KyEditManager::create(sized(1080, 1920, 30, 33));
    // 33 % of 1080 is 356.4, so the output width loses its fraction.
    EXPECT_EQ(third->getOutputSize().width, 356);
}

TEST(KyEditManagerTest, ProjectJsonRoundTripsAndABrokenOneGivesAnEmptyProject) {
    auto first = KyEditManager::create(sized(640, 360, 30));
    first->setDuration(2.0);
    auto group = first->addNewGroup();
    ASSERT_TRUE(group);
    // The group's field and the manager's field a few lines down are a pair: the first must be in
    // the saved document, the second must not.
    group->setField("label", "under");
    first->setBackgroundColor(0.25, 0.5, 1.0);
    first->setField("host", "not saved");
    const std::optional<std::string> json = first->toJson();
    ASSERT_TRUE(json);
    EXPECT_EQ(json->find("not saved"), std::string::npos) << "the manager's own fields are not in the document";
    EXPECT_NE(json->find("under"), std::string::npos);

    KyEditOptions fromDocument;
    // fps has to be cleared by hand because a fresh KyEditOptions carries 20, which would count as
    // a wish of the host. The width is left at its default, so the document decides both.
    fromDocument.fps = 0;
    auto second = KyEditManager::create(fromDocument, *json);
    EXPECT_EQ(second->getSize().width, 640) << "the saved size is taken for width 0";
    EXPECT_EQ(second->fps(), 30) << "and the saved rate for fps 0";
    const std::optional<std::string> again = second->toJson();
    ASSERT_TRUE(again);
    EXPECT_TRUE(sameJson(*json, *again)) << *json << "\n" << *again;

    // The session's thread logs the warning: the lines are taken through the SDK's log callback.
    std::mutex logMutex;
    std::string log;
    // The level and the callback belong to the whole process, so the old level is kept to be put
    // back for the tests that follow.
    const int level = KyCommon::logLevel();
    KyCommon::setLogLevel(1);
    KyCommon::setLogCallback([&](int, const std::string& line) {
        // The callback runs on the session's thread while this one waits in create, hence the lock
        // around the shared string.
        std::lock_guard<std::mutex> lock(logMutex);
        log += line + "\n";
    });
    auto broken = KyEditManager::create(sized(320, 240, 30), "{nope");
    // The callback holds references to log and logMutex, so it is taken out before they go out of
    // scope and before log is read without the lock.
    KyCommon::setLogCallback(nullptr);
    KyCommon::setLogLevel(level);
    EXPECT_NE(log.find("KyWYEditManager:parse json failed!"), std::string::npos) << log;
    ASSERT_TRUE(broken);
    EXPECT_TRUE(broken->groups().empty());
    // With no readable document, the size comes from the options passed in.
    EXPECT_EQ(broken->getSize().width, 320);
}

// A host learns why a document was refused, and which resources it names cannot be used (with the
// path and the reason), and decides itself whether to go on.
TEST(KyEditManagerTest, LoadReportsRefusalsAndUnusableResources) {
    kytest::TempDir dir;
    ASSERT_TRUE(kytest::writeText(dir.file("notes.mp4"), "no video"));
    // Two tracks in one group, each with its own kind of bad resource: "m" points to a path that
    // does not exist, "n" to a file that exists but holds plain text. Both are reported, in the
    // order the document lists them.
    const std::string doc = R"({"options":{"width":64,"height":64,"fps":30},"base":{"dur_f":30,"fps":30.0,"tracks":[)"
                            R"({"type":0,"base":{"id":"a","t_sta":0,"t_off":0,"t_dur":1},"media":{"pack":"m"}},)"
                            R"({"type":0,"base":{"id":"b","t_sta":0,"t_off":0,"t_dur":1},"media":{"pack":"n"}}],)"
                            R"("groups":[{"id":"g","tracks":["a","b"]}]},"resources":[)"
                            R"({"type":4,"link_id":"m","w":8,"h":8,"path":")" +
                            dir.file("gone.mp4") + R"("},{"type":4,"link_id":"n","w":8,"h":8,"path":")" +
                            dir.file("notes.mp4") + R"("}]})";
    KyEditOptions fromDocument;
    fromDocument.fps = 0;
    auto manager = KyEditManager::create(fromDocument, doc);
    EXPECT_EQ(manager->loadError(), "");
    const std::vector<KyEditUnusableResource> unusable = manager->unusableResources();
    // ASSERT rather than EXPECT, since the entries are indexed right after.
    ASSERT_EQ(unusable.size(), 2u);
    EXPECT_EQ(unusable[0].path, dir.file("gone.mp4"));
    EXPECT_NE(unusable[0].reason.find("no such file"), std::string::npos) << unusable[0].reason;
    EXPECT_EQ(unusable[1].path, dir.file("notes.mp4"));
    EXPECT_NE(unusable[1].reason.find("not a picture"), std::string::npos) << unusable[1].reason;
    EXPECT_EQ(manager->getSize().width, 64) << "the project loaded: the host decides";

    // Composite "c" has a track whose pack is resource "c", and that resource is composite "c"
    // again, so drawing it would never end. The load is refused as a whole, and the list of
    // unusable resources stays empty.
    const std::string cycle =
        R"({"options":{"width":64,"height":64,"fps":30},"composite":[{"name":"c","width":64,"height":64,)"
        R"("dur_f":30,"fps":30.0,"tracks":[{"type":0,"base":{"id":"t"},"media":{"pack":"c"}}]}],)"
        R"("resources":[{"type":2,"link_id":"c","comp":"c"}]})";
    auto refused = KyEditManager::create(fromDocument, cycle);
    EXPECT_NE(refused->loadError().find("would contain itself"), std::string::npos) << refused->loadError();
    EXPECT_TRUE(refused->unusableResources().empty());
    // A media track that names no resource used to load with no error, left out of every picture.
    const std::string unnamed =
        R"({"options":{"width":64,"height":64,"fps":30},"base":{"dur_f":30,"fps":30.0,"tracks":[)"
        R"({"type":0,"base":{"id":"tp","t_sta":0,"t_off":0,"t_dur":1},"media":{"pack":null}}],)"
        R"("groups":[{"id":"g","tracks":["tp"]}]}})";
    auto unnamedRefused = KyEditManager::create(fromDocument, unnamed);
    // The message counts tracks from 1 and adds the id, so the document's only track is "track 1".
    EXPECT_NE(unnamedRefused->loadError().find(R"(track 1 ("tp"))"), std::string::npos) << unnamedRefused->loadError();
    EXPECT_NE(unnamedRefused->loadError().find(R"(the member "pack" of "media" is null)"), std::string::npos)
        << unnamedRefused->loadError();
    auto fresh = KyEditManager::create(sized(64, 64, 30));
    EXPECT_EQ(fresh->loadError(), "");
    fresh->stop();
    EXPECT_EQ(fresh->loadError(), "") << "without a session";
}

TEST(KyEditManagerTest, HandlesFindTheirObjectsAgainAndAnswerDefaultsWhenGone) {
    auto manager = KyEditManager::create(sized(320, 240, 30));
    auto a = manager->addNewGroup();
    auto b = manager->addNewGroup();
    // With two groups present, index 2 is the end, and a negative index also appends. moveGroup
    // differs: there -1 means the front, and an index past the end, such as 99, means the back.
    auto appended = manager->insertNewGroupAt(2);
    auto alsoAppended = manager->insertNewGroupAt(-5);
    ASSERT_TRUE(a && b && appended && alsoAppended);
    auto ids = [&] {
        std::vector<std::string> out;
        for (auto& g : manager->groups()) out.push_back(g->groupId());
        return out;
    };
    EXPECT_EQ(ids(),
              (std::vector<std::string>{a->groupId(), b->groupId(), appended->groupId(), alsoAppended->groupId()}));
    manager->moveGroup(alsoAppended->groupId(), -1);
    EXPECT_EQ(ids().front(), alsoAppended->groupId());
    manager->moveGroup(alsoAppended->groupId(), 99);
    EXPECT_EQ(ids().back(), alsoAppended->groupId());

    // A live group answers an empty string for a field it does not have. After deleteGroup the
    // same call gives nullopt, which is how a host tells a missing field from a missing group.
    EXPECT_EQ(a->getField("unknown"), std::string());
    a->setField("k", "v");
    EXPECT_EQ(a->fields().size(), 1u);
    a->clearFields();
    EXPECT_TRUE(a->fields().empty());
    manager->deleteGroup(a->groupId());
    EXPECT_EQ(a->getField("k"), std::nullopt);
    EXPECT_TRUE(a->fields().empty());
    EXPECT_FALSE(a->addTrack("track_x", 0.0));

    EXPECT_FALSE(manager->createMediaTrack(KyResource(KyResource::MediaFile, "/no/such/file.mp4")));
    // A missing file or a zero width gives a null handle, not an object in a failed state.
    EXPECT_FALSE(manager->createComposite(0, 10, 30));
    auto composite = manager->createComposite(160, 120, 30);
    ASSERT_TRUE(composite);
    EXPECT_EQ(composite->width(), 160);
    composite->setField("c", "1");
    manager->deleteComposite(composite->compositeId());
    EXPECT_EQ(composite->width(), 0);
    // A deleted composite answers 1 for its rate, not 0, so a caller that divides by fps still
    // gets a defined result.
    EXPECT_EQ(composite->fps(), 1);
}

TEST(KyEditManagerTest, ResetEditSizeReportsWhetherTheProjectWasLaidOutAgain) {
    auto manager = KyEditManager::create(sized(320, 240, 30));
    EXPECT_FALSE(manager->resetEditSize(KySize{320, 240})) << "the same size changes nothing";
    EXPECT_TRUE(manager->resetEditSize(KySize{480, 270}));
    EXPECT_EQ(manager->getSize().width, 480);
    EXPECT_EQ(manager->getSize().height, 270);
    EXPECT_EQ(manager->getPlayerView()->frame().width, 480);
    ASSERT_TRUE(manager->seek(0.0f));
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    ASSERT_TRUE(manager->snapshot(rgba, w, h));
    EXPECT_EQ(w, 480) << "the preview draws at the new size";
    manager->stop();
    // The size differs from the current one, so false here comes from the stop and not from the
    // check for an unchanged size.
    EXPECT_FALSE(manager->resetEditSize(KySize{640, 360}));
}

// Laying the project out again makes a new render, and with it a new draw lock: the handles' calls
// wait on the link meanwhile, and the new lock lets one holder in at a time.
TEST(KyEditManagerTest, ResetEditSizeLeavesTheNewDrawLockExclusive) {
    auto manager = KyEditManager::create(sized(320, 240, 30));
    ASSERT_TRUE(manager->resetEditSize(KySize{480, 270}));
    // The session and its lock are fetched after the reset, because the reset replaces the lock
    // and an earlier pointer would name the old one.
    KyEdit::KyWYEditManager* edit = EngineAccess::editSession(*manager);
    ASSERT_NE(edit, nullptr);
    Orrin::Core::Semaphore* lock = edit->internal()->drawLock();
    ASSERT_NE(lock, nullptr);
    lock->wait();
    std::atomic<bool> second{false};
    std::thread other([&] {
        lock->wait();
        second = true;
        lock->signal(1);
    });
    // Either the second holder waits, or it got in beside the first.
    while (lock->waiting() == 0 && !second.load()) std::this_thread::yield();
    // Must be read before the signal below, after which the other thread may rightly enter and set
    // second.
    EXPECT_FALSE(second.load()) << "two holders of the draw lock at once";
    lock->signal(1);
    // The thread uses lock and second by reference, so it has to end before the manager stops and
    // the locals go.
    other.join();
    manager->stop();
}

// Three seeks that arrive while a first one draws: the first completes, then only the last of
// the three is drawn.
TEST(KyEditManagerTest, SeeksDuringADrawAreCoalescedToTheLatest) {
    auto manager = KyEditManager::create(sized(160, 120, 30));
    manager->setDuration(4.0);
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int64_t> drawn;
    bool inFirstDraw = false;
    bool release = false;
    manager->getPlayerView()->setFrameCallback([&](const uint8_t*, int, int, int64_t frame) {
        std::unique_lock<std::mutex> lock(mutex);
        drawn.push_back(frame);
        // Only the first draw is held. wait gives up the mutex while it sleeps, so the test thread
        // can take it to set release.
        if (drawn.size() == 1) {
            inFirstDraw = true;
            changed.notify_all();
            changed.wait(lock, [&] { return release; });
        }
    });
    // On a thread of its own, since its draw stands still until this test sets release; called
    // here, it could block the very code that frees it.
    std::thread first([&] { EXPECT_TRUE(manager->seek(1.0f)); });
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return inFirstDraw; });
    }
    std::vector<std::thread> others;
    for (float t : {2.0f, 3.0f}) others.emplace_back([&, t] { EXPECT_TRUE(manager->seek(t)); });
    // These seeks return while the first draw is still held, so they do not wait for a picture.
    // 2.0 and 3.0 may arrive in either order, but joining both makes 2.5 the latest for certain.
    for (auto& t : others) t.join();
    EXPECT_TRUE(manager->seek(2.5f));
    {
        std::lock_guard<std::mutex> lock(mutex);
        release = true;
        changed.notify_all();
    }
    first.join();
    manager->getPlayerView()->setFrameCallback(nullptr);
    // At 30 fps, 1.0 s is frame 30 and 2.5 s is frame 75; frames 60 and 90 of the seeks between
    // must not appear. drawn is read without the lock, so both draws have to be over by now.
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0], 30);
    EXPECT_EQ(drawn[1], 75);
}

TEST(KyEditManagerTest, PlaysReportsFramesAndStopsForGood) {
    auto manager = KyEditManager::create(sized(160, 120, 30));
    manager->setDuration(1.0);
    manager->addNewGroup();
    auto recorder = std::make_shared<Recorder>();
    manager->setDelegate(recorder);
    EXPECT_TRUE(manager->isStop());
    ASSERT_TRUE(manager->start());
    ASSERT_TRUE(manager->start()) << "a second start is harmless";
    EXPECT_TRUE(manager->isPlay());
    EXPECT_FALSE(manager->isStop());
    // Plays to the end and pauses there by itself.
    ASSERT_TRUE(editapitest::drainUntil([&] { return !manager->isPlay(); }, 60s));
    // Reports may still be queued when isPlay turns false; draining once more lets the recorder
    // see the last one.
    KyCommon::drainMainQueue();
    {
        std::lock_guard<std::mutex> lock(recorder->mutex);
        ASSERT_FALSE(recorder->shown.empty());
        // One second at 30 fps is frames 0 to 29, so playback ends on 29 and not on 30.
        EXPECT_EQ(recorder->shown.back(), 29);
    }
    // At the end, start rewinds.
    ASSERT_TRUE(manager->start());
    ASSERT_TRUE(manager->pause());
    EXPECT_FALSE(manager->isPlay());

    ASSERT_TRUE(manager->stop());
    EXPECT_TRUE(manager->isStop());
    // Stop is final: from here the manager refuses to play, seek or render, and its getters answer
    // defaults, with 1 for fps, 0 for the width and no JSON at all.
    EXPECT_FALSE(manager->start());
    EXPECT_FALSE(manager->seek(0.5f));
    EXPECT_FALSE(manager->startRender());
    EXPECT_EQ(manager->fps(), 1);
    EXPECT_TRUE(manager->groups().empty());
    EXPECT_FALSE(manager->toJson());
    EXPECT_TRUE(manager->fields().empty());
    EXPECT_EQ(manager->getSize().width, 0);
}

}  // namespace
