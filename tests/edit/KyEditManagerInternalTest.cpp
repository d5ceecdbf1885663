/*
 * Pins down how an edit session and its project document stay in step: what a save writes, what a
 * load accepts, refuses or rescales, and how frames, composites and groups are addressed. The
 * tests make their own sessions, change them through the public calls and compare getters or the
 * text of toJson; some reach through internal() to the renderer, the task queue or the load
 * attributes. Two tests load the saved text into a second session, one of them at a higher frame
 * rate, to show what survives. Composite deletion and queued tasks take effect later, so those
 * tests depend on the order of draws and queue runs.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "EditTestUtil.h"
#include "edit/KyEditManagerInternal.h"
#include "edit/WyEditRender.h"
#include "support/LogCapture.h"

using namespace KyEdit;

namespace {

class KyEditManagerInternalTest : public kytest::GLTest {
protected:
    // gtest builds a new fixture object for each test, so files written here are not shared
    // between tests.
    kytest::TempDir dir;
};

// Its one frame is a placeholder, no length: the root has no "dur_f".
const char* kNewSessionJson =
    R"({"options":{"width":1280,"height":720,"fps":30,"audio":true,"font":"","scale":100,"cache":false,)"
    R"("cahce_s":300},"bg":"#FF000000","composite":[],"base":{"name":"ky_edit_manager_2021","follow":false,)"
    R"("width":1280,"height":720,"fps":30.0,"tracks":[],"groups":[]},"resources":[]})";

}  // namespace

TEST_F(KyEditManagerInternalTest, NewSessionWritesTheDocumentInOrder) {
    KY_REQUIRE_TOOLS("jq");
    auto session = edittest::newSession();
    EXPECT_EQ(session->uuid(), "ky_edit_manager_2021");
    EXPECT_EQ(session->width(), 1280);
    EXPECT_EQ(session->height(), 720);
    EXPECT_EQ(session->frames(), 0) << "no length given";
    EXPECT_EQ(session->currentFrame(), 0);
    EXPECT_TRUE(session->internal()->render()->isValid());
    const std::string text = session->toJson();
    EXPECT_EQ(text, kNewSessionJson);
    const std::string file = dir.file("doc.json");
    // The stream is a temporary, destroyed at the end of this statement, so the text is flushed
    // and closed before jq opens the file.
    std::ofstream(file) << text;
    std::string keys;
    // keys_unsorted lists members in document order, where plain keys would sort them and hide a
    // change of order.
    ASSERT_EQ(kytest::runCommand("jq -c 'keys_unsorted' '" + file + "'", &keys), 0);
    EXPECT_EQ(keys, "[\"options\",\"bg\",\"composite\",\"base\",\"resources\"]\n");
    keys.clear();
    ASSERT_EQ(kytest::runCommand("jq -c '.options | keys_unsorted' '" + file + "'", &keys), 0);
    EXPECT_EQ(keys, "[\"width\",\"height\",\"fps\",\"audio\",\"font\",\"scale\",\"cache\",\"cahce_s\"]\n");
    EXPECT_EQ(session->toJson(), text) << "saving twice gives the same text";
}

TEST_F(KyEditManagerInternalTest, CurrentFrameIsClamped) {
    auto session = edittest::newSession();
    session->setDurationInFrame(100);
    struct Case {
        double seconds;
        int64_t frame;
        // At 30 fps, 0.0333 s is 0.999 frames and counts as frame 1, while 0.0332 s is 0.996 and
        // stays in frame 0: the time is cut down with a small tolerance, not rounded to the
        // nearest. Times outside the project return false but still move the position, -1 s to
        // frame 0 and 10 s (frame 300) to 99, the last of 100.
        bool inside;
    } table[] = {{1.0, 30, true}, {0.0333, 1, true}, {0.0332, 0, true}, {-1.0, 0, false}, {10.0, 99, false}};
    for (const Case& c : table) {
        EXPECT_EQ(session->setCurrentTime(c.seconds), c.inside) << c.seconds;
        EXPECT_EQ(session->currentFrame(), c.frame) << c.seconds;
    }
    EXPECT_FALSE(session->setCurrentFrame(-5));
    EXPECT_EQ(session->currentFrame(), 0);
    // 2.01 s is 60.3 frames; a part frame counts as a whole one, giving 61.
    session->setDuration(2.01);
    EXPECT_EQ(session->frames(), 61);
}

TEST_F(KyEditManagerInternalTest, CompositesAreCreatedFoundAndDeletedAtTheNextDraw) {
    auto session = edittest::newSession();
    KyWY_ERROR_CODE error = KyWY_ERROR_SUCCESS;
    // A zero width yields no composite, and the error moves away from the success value it was set
    // to above.
    EXPECT_EQ(session->createComposite(0, 720, 100, &error), nullptr);
    EXPECT_EQ(error, KyWY_ERROR_FAILED);
    KyWYComposite* fixed = session->createComposite(640, 360, 50, &error);
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(fixed->width(), 640);
    EXPECT_EQ(fixed->frames(), 50);
    EXPECT_EQ(fixed->editManager(), session.get());
    // The overload without a size takes the session's, hence the width of 1280 below.
    KyWYComposite* follow = session->createComposite(100, nullptr);
    ASSERT_NE(follow, nullptr);
    EXPECT_EQ(follow->width(), 1280);
    EXPECT_EQ(session->composite(fixed->uuid()), fixed);
    // The root carries this name but is not found among the composites.
    EXPECT_EQ(session->composite("ky_edit_manager_2021"), nullptr);
    // The id is copied before the deletion because fixed must not be used once the draw has
    // released its object.
    const std::string id = fixed->uuid();
    session->deleteComposite(id);
    EXPECT_EQ(session->composite(id), nullptr);
    EXPECT_NE(session->internal()->render()->comp(id), nullptr) << "released on the GL thread's next draw";
    session->draw();
    EXPECT_EQ(session->internal()->render()->comp(id), nullptr);
    EXPECT_FALSE(session->exportVideo("/tmp/x.mp4", 1.0f));
}

// A task may queue another task; the new one waits for the next run instead of deadlocking.
TEST_F(KyEditManagerInternalTest, TaskMayQueueATask) {
    auto session = edittest::newSession();
    KyEditManagerInternal* internal = session->internal();
    int first = 0, second = 0;
    // Both tasks capture locals by reference, which holds because the two runs below happen before
    // this test returns.
    internal->addContextSafeTask([&]() {
        ++first;
        internal->addContextSafeTask([&]() { ++second; });
    });
    internal->forceClearContextSafeTasks();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    internal->forceClearContextSafeTasks();
    EXPECT_EQ(second, 1);
}

TEST_F(KyEditManagerInternalTest, MalformedProjectChangesNothing) {
    auto session = edittest::newSession();
    // A length and a group give the session something to lose, so a load that cleared state before
    // failing would show in the text.
    session->setDurationInFrame(90);
    session->addGroupAtIndex(0);
    const std::string before = session->toJson();
    for (const char* text : {"[]", "{", "", "{\"options\":"}) {
        EXPECT_FALSE(session->loadFromJson(text)) << text;
        EXPECT_EQ(session->toJson(), before) << text;
    }
    // The constructor takes a document too; with one whose top level is an array, the session
    // still has the size from its options.
    KyWYEditManager broken(KyWYOptions(320, 240), "[]", false, 0, -1);
    EXPECT_EQ(broken.width(), 320);
}

TEST_F(KyEditManagerInternalTest, LoadTakesTheSavedSizeOnlyWhenTheOptionsHaveNone) {
    const std::string doc = R"({"options":{"width":1920,"height":1080,"fps":25},"base":{"dur_f":50,"fps":25.0}})";
    auto sized = edittest::newSession(1280, 720, 30);
    ASSERT_TRUE(sized->loadFromJson(doc));
    EXPECT_EQ(sized->width(), 1280);
    EXPECT_EQ(sized->internal()->jsonLoadAttr().savedWidth, 1920);
    EXPECT_EQ(sized->frames(), 60) << "2 s at the session's 30 fps";
    // Zero width, height and rate leave the choice to the document, so this session takes 1920 and
    // 25 fps where the first kept its own.
    auto empty = edittest::newSession(0, 0, 0);
    ASSERT_TRUE(empty->loadFromJson(doc));
    EXPECT_EQ(empty->width(), 1920);
    EXPECT_EQ(empty->fps(), 25);
}

// A document without a saved size scales nothing rather than dividing by zero.
TEST_F(KyEditManagerInternalTest, MissingSavedSizeScalesByOne) {
    auto session = edittest::newSession();
    ASSERT_TRUE(session->loadFromJson(R"({"base":{"dur_f":30,"fps":30.0}})"));
    const auto& attr = session->internal()->jsonLoadAttr();
    // Zero stands for a size the document did not give, and both scale factors then fall back to
    // 1.
    EXPECT_EQ(attr.savedWidth, 0);
    EXPECT_DOUBLE_EQ(attr.scaleX(1280), 1.0);
    EXPECT_DOUBLE_EQ(attr.scaleY(720), 1.0);
    EXPECT_EQ(session->width(), 1280);
}

// Composite objects with a zero rate keep their saved frame count; sizes from a document are
// bounded (past the bound, or below one pixel, the document is refused naming the member); a
// composite shown through a resource is found whatever the composites' order.
TEST_F(KyEditManagerInternalTest, CompositeObjectsLoadSafely) {
    auto session = edittest::newSession();
    for (const char* size : {R"("width":2000000000,"height":8)", R"("width":16,"height":-5)"}) {
        const std::string refused = R"({"options":{"width":1280,"height":720,"fps":30},"composite":[{"name":"b",)" +
                                    std::string(size) + R"(,"dur_f":10,"fps":30.0}],"base":{"dur_f":30,"fps":30.0}})";
        // The same session takes both refused documents and then the good one, so a refusal must
        // leave it able to load again.
        EXPECT_FALSE(session->loadFromJson(refused)) << size;
        EXPECT_NE(session->loadError().find("composite \"b\": the member"), std::string::npos) << session->loadError();
    }
    // Composite "a" has rate 0, so its 100 frames cannot be turned into seconds and stay 100.
    // Composite "b" is 16384 wide, exactly kMaxSide, which shows that the bound itself is still
    // accepted.
    const std::string doc =
        R"({"options":{"width":1280,"height":720,"fps":30},)"
        R"("composite":[{"name":"a","follow":true,"dur_f":100,"fps":0},)"
        R"({"name":"b","follow":false,"width":16384,"height":8,"dur_f":10,"fps":30.0}],)"
        R"("resources":[{"type":2,"link_id":"b","w":4,"h":4,"comp":"b"}],"base":{"dur_f":30,"fps":30.0}})";
    bool loaded = false;
    const std::string log = kytest::captureLog([&]() { loaded = session->loadFromJson(doc); });
    ASSERT_TRUE(loaded);
    EXPECT_EQ(log.find("not found"), std::string::npos) << log;
    KyWYComposite* a = session->composite("a");
    KyWYComposite* b = session->composite("b");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->frames(), 100);
    EXPECT_EQ(b->width(), KyCompositeImpl::kMaxSide);
    EXPECT_EQ(b->height(), 8);
}

TEST_F(KyEditManagerInternalTest, FollowingCompositeKeepsItsLengthInSeconds) {
    auto session = edittest::newSession(1280, 720, 30);
    session->createComposite(100, nullptr);
    const std::string text = session->toJson();
    auto faster = edittest::newSession(1280, 720, 60);
    ASSERT_TRUE(faster->loadFromJson(text));
    ASSERT_EQ(faster->internal()->tracks().size(), 0u);
    rapidjson::Document doc;
    doc.Parse(text.c_str());
    const std::string id = doc["composite"][0]["name"].GetString();
    ASSERT_NE(faster->composite(id), nullptr);
    // 100 frames at 30 fps last 3.33 s, which is 200 frames at 60 fps.
    EXPECT_EQ(faster->composite(id)->frames(), 200);
}

TEST_F(KyEditManagerInternalTest, GroupsMoveAndInsert) {
    auto session = edittest::newSession();
    // An index of -1 or one past the end appends, and 0 inserts at the front, so the order becomes
    // c, a, b.
    KyWYTrackGroup* a = session->addGroupAtIndex(-1);
    KyWYTrackGroup* b = session->addGroupAtIndex(99);
    KyWYTrackGroup* c = session->addGroupAtIndex(0);
    ASSERT_EQ(session->groups().size(), 3u);
    EXPECT_EQ(session->groups()[0], c);
    EXPECT_EQ(session->groups()[2], b);
    // The target is the index the group ends up at, and one past the end means last: the order
    // goes to b, c, a, then c, a, b with 5, then c, b, a with 1.
    session->moveGroupTo(b->uuid(), 0);
    EXPECT_EQ(session->groupAtIndex(0), b);
    session->moveGroupTo(b->uuid(), 5);
    EXPECT_EQ(session->groupAtIndex(2), b);
    session->moveGroupTo(b->uuid(), 1);
    EXPECT_EQ(session->groupAtIndex(1), b);
    const std::string aId = a->uuid();
    session->deleteGroup(aId);
    EXPECT_EQ(session->group(aId), nullptr);
    EXPECT_EQ(session->groups().size(), 2u);
}

TEST_F(KyEditManagerInternalTest, BackgroundColourIsSavedAndLoaded) {
    auto session = edittest::newSession(64, 48, 30);
    session->setBackgroundColor(KyWYColor{1.0f, 0.0f, 0.0f, 0.5f});
    // Alpha is written first, and 0.5 of 255 is 127.5, cut down to 127, or 7F.
    EXPECT_NE(session->toJson().find("\"bg\":\"#7FFF0000\""), std::string::npos);
    session->setBackgroundColor(std::string("#FF00FF00"));
    const std::string text = session->toJson();
    auto loaded = edittest::newSession(64, 48, 30);
    ASSERT_TRUE(loaded->loadFromJson(text));
    EXPECT_EQ(loaded->toJson(), text);
    // A frame is drawn and its output bound for reading without GL errors.
    loaded->draw();
    // Reading comes after the draw, and the begin and wait calls are each paired with their end
    // and signal.
    loaded->beginReadContent();
    loaded->endReadContent();
    loaded->waitDrawLock();
    loaded->signalDrawLock();
}
