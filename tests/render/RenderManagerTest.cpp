// The render manager on the real context: validity, stepping to the end, the placeholder textures
// read back, the draw lock around a frame, the registries and the older replace entry.
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <rapidjson/document.h>

#include "foundation/ThreadTestUtil.h"
#include "gl/GLFrameBufferManager.h"
#include "gl/RenderTestUtil.h"
#include "render/FileNotExistPicture.h"
#include "render/RenderManager.h"
#include "render/ReplaceSourceManager.h"
#include "source/AVSource.h"
#include "source/SourceManager.h"
#include "support/GLTestContext.h"
#include "support/LogCapture.h"
#include "support/PictureUtil.h"
#include "support/TestUtil.h"
#include "template/Config.h"
#include "template/filecodec/base64.h"

using namespace Orrin::Core;

namespace {

// A solid source, which registers itself as every source does.
AVSource* probeSource(const std::string& key, RenderManager* manager) {
    // The source registers itself under its key, so the manager deletes it later, unless the
    // registry refused it (duplicate key, invalid manager); a refused one is the caller's to
    // delete.
    return new AVSource(key, manager, Color(1.0f, 0.0f, 0.0f, 1.0f), 2, 2);
}

std::unique_ptr<Config> sizedConfig(int width, int height, double fps, uint64_t frames) {
    return std::make_unique<Config>(width, height, fps, frames, "main", TemplateNormal);
}

class RenderManagerTest : public kytest::GLTest {
protected:
    void TearDown() override {
        // The manager was built on the raw pointer mConfig.get(), so it has to go before the
        // Config it points to.
        mManager.reset();
        mConfig.reset();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        kytest::GLTest::TearDown();
    }
    void make(int width, int height, double fps, uint64_t frames) {
        // Assigning mConfig destroys the previous Config, so a manager from an earlier make() must
        // be gone by then.
        mManager.reset();
        mConfig = sizedConfig(width, height, fps, frames);
        mManager = std::make_unique<RenderManager>(mConfig.get(), false, 0u, -1);
    }

    // Declared ahead of mManager: members are destroyed in reverse order, so the manager goes
    // first here too.
    std::unique_ptr<Config> mConfig;
    std::unique_ptr<RenderManager> mManager;
};

std::vector<uint8_t> decodedPicture() {
    // Four base64 characters carry three bytes, and one byte is added to spare: 400 characters
    // give a buffer of 301. The decoder's returned count then trims the buffer to the real length.
    std::vector<uint8_t> jpeg(kFileNotExistPictureBase64Length / 4 * 3 + 1);
    const size_t n = base64_decode(kFileNotExistPictureBase64, kFileNotExistPictureBase64Length, jpeg.data());
    jpeg.resize(n);
    return jpeg;
}

TEST(FileNotExistPictureTest, IsA102By76BaselineJpegOfColourBars) {
    KY_REQUIRE_TOOLS("identify");
    kytest::TempDir dir;
    const std::vector<uint8_t> jpeg = decodedPicture();
    ASSERT_GT(jpeg.size(), 100u);
    ASSERT_TRUE(kytest::writeBytes(dir.file("bars.jpg"), jpeg.data(), jpeg.size()));
    std::string out;
    ASSERT_EQ(kytest::runCommand("identify -format '%m %w %h %[interlace]' " + dir.file("bars.jpg"), &out), 0);
    EXPECT_EQ(out, "JPEG 102 76 None");
    // Bars: the top row runs through clearly different colours from left to right.
    const std::vector<uint8_t> rgba = kytest::magickRGBA(dir.file("bars.jpg"));
    ASSERT_EQ(rgba.size(), 102u * 76 * 4);
    int changes = 0;
    // Walks row 0 and sums the red, green and blue differences between neighbouring pixels,
    // leaving alpha out. A sum above 60 counts as a bar edge: white to yellow, where blue alone
    // falls by 255, counts, while small JPEG noise does not. Five edges would separate six bars.
    for (int x = 1; x < 102; ++x) {
        int d = 0;
        for (int c = 0; c < 3; ++c) d += std::abs(rgba[x * 4 + c] - rgba[(x - 1) * 4 + c]);
        changes += d > 60 ? 1 : 0;
    }
    EXPECT_GE(changes, 5);
}

TEST_F(RenderManagerTest, PlaceholderTexturesAreMadeByTheFirstFrameDraw) {
    KY_REQUIRE_TOOLS("convert");
    make(32, 16, 25, 10);
    // Id 0 means no texture yet: constructing the manager does not create the placeholders.
    EXPECT_EQ(mManager->transparentTexture().id, 0u);
    EXPECT_EQ(mManager->fileNotExistTexture().id, 0u);
    mManager->draw(GLTexture());
    const GLTexture transparent = mManager->transparentTexture();
    const GLTexture missing = mManager->fileNotExistTexture();
    ASSERT_NE(transparent.id, 0u);
    ASSERT_NE(missing.id, 0u);
    // 10 x 10 pixels of 4 bytes make the 400 zeros, so alpha is zero as well as the colour.
    EXPECT_EQ(kytest::readTextureRGBA(transparent.id, 10, 10), std::vector<uint8_t>(400, 0));

    // The missing-file texture holds the decoded picture: compare with ImageMagick's decoding.
    kytest::TempDir dir;
    const std::vector<uint8_t> jpeg = decodedPicture();
    ASSERT_TRUE(kytest::writeBytes(dir.file("bars.jpg"), jpeg.data(), jpeg.size()));
    const std::vector<uint8_t> reference = kytest::magickRGBA(dir.file("bars.jpg"));
    std::vector<uint8_t> texture = kytest::readTextureRGBA(missing.id, 102, 76);
    // The reference has its top row first, so a texture without the flip flag is turned over
    // before comparing.
    if (!missing.flip) texture = kytest::reverseRows(texture, 102, 76);
    ASSERT_EQ(texture.size(), reference.size());
    // Two JPEG decoders differ by a few levels (DCT method, chroma upsampling at the bar edges);
    // upside down the picture would differ by far more.
    auto meanError = [&](const std::vector<uint8_t>& a) {
        double total = 0;
        // Both bytes are promoted to int before the subtraction, so 3 - 5 is -2 and counts as 2
        // instead of wrapping round. Reading reference[i] relies on the equal sizes asserted
        // above.
        for (size_t i = 0; i < a.size(); ++i) total += std::abs(a[i] - reference[i]);
        return total / a.size();
    };
    EXPECT_LT(meanError(texture), 4.0);
    // Shows that the check before it can tell orientation: a picture that looked alike both ways
    // up would pass that one even if flipped.
    EXPECT_GT(meanError(kytest::reverseRows(texture, 102, 76)), 20.0);

    // A second draw keeps the same textures.
    mManager->draw(GLTexture());
    EXPECT_EQ(mManager->transparentTexture().id, transparent.id);
    EXPECT_EQ(mManager->fileNotExistTexture().id, missing.id);
}

TEST_F(RenderManagerTest, InvalidManagersDrawNothingStepNowhereAndRegisterNothing) {
    kytest::TempDir dir;
    // The stray word stands where JSON requires a quoted member name, so parsing fails although
    // the rate and size before it are well formed.
    ASSERT_TRUE(kytest::writeText(dir.file("config.json"), "{\"fps\": 25, \"w\": 320, \"h\": 240, broken"));
    struct Case {
        const char* what;
        std::function<std::unique_ptr<Config>()> make;
    } cases[] = {
        {"no size", [] { return sizedConfig(0, 0, 25, 100); }},
        {"no height", [] { return sizedConfig(320, 0, 25, 100); }},
        {"no frame rate", [] { return sizedConfig(320, 240, 0, 100); }},
        {"config.json that does not parse", [&] { return std::make_unique<Config>(dir.path() + "/"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mConfig = c.make();
        std::string log =
            kytest::captureLog([&] { mManager = std::make_unique<RenderManager>(mConfig.get(), false, 0u, -1); });
        ASSERT_FALSE(mManager->isValid());
        // The message is expected only when the Config itself reports being invalid; otherwise the
        // case is judged by the manager's answers alone.
        if (!mConfig->isValid()) {
            EXPECT_NE(log.find("failed to load"), std::string::npos) << log;
        }
        // Being at the end from the start lets a loop that draws until the end stop at once on an
        // invalid manager.
        EXPECT_TRUE(mManager->isComeToEnd());
        EXPECT_FALSE(mManager->stepForward());
        EXPECT_FALSE(mManager->stepBackward());

        // The bound target stays as it was; only the placeholders are made.
        GLRenderDestination* target = mManager->frameBufferManager()->pushDestination(4, 4);
        // The four channels differ, so a clear to another colour or a stray draw during draw()
        // would show in the comparison with the pixels read before it.
        glClearColor(0.2f, 0.4f, 0.6f, 0.8f);
        glClear(GL_COLOR_BUFFER_BIT);
        const std::vector<uint8_t> before = kytest::readFramebufferRGBA(0, 0, 0, 4, 4);
        mManager->draw(target->grabTextureForRead(false));
        EXPECT_EQ(kytest::readFramebufferRGBA(0, 0, 0, 4, 4), before);
        EXPECT_NE(mManager->transparentTexture().id, 0u);
        mManager->frameBufferManager()->popDestination(true);

        AVSource* probe = probeSource("k", mManager.get());
        EXPECT_EQ(mManager->source("k"), nullptr);
        EXPECT_TRUE(mManager->allSources().empty());
        // The registry stayed empty, so nothing else will free the probe.
        delete probe;
        // The next round overwrites mConfig, which would leave this manager pointing at a
        // destroyed Config.
        mManager.reset();
    }
}

TEST_F(RenderManagerTest, StepsFrameByFrameToTheEndAndBack) {
    make(320, 240, 25, 100);
    ASSERT_TRUE(mManager->isValid());
    auto frame = [&] { return mManager->currentLocalTime().frame(); };
    EXPECT_FALSE(mManager->stepBackward());  // at frame 0
    EXPECT_EQ(frame(), 0);
    EXPECT_FALSE(mManager->isComeToEnd());
    // 100 frames are numbered 0 to 99, so 98 steps from frame 0 stop one short of the last frame.
    for (int i = 0; i < 98; ++i) {
        ASSERT_TRUE(mManager->stepForward()) << i;
    }
    EXPECT_EQ(frame(), 98);
    EXPECT_FALSE(mManager->isComeToEnd());
    ASSERT_TRUE(mManager->stepForward());
    EXPECT_EQ(frame(), 99);
    EXPECT_TRUE(mManager->isComeToEnd());
    EXPECT_FALSE(mManager->stepForward());
    EXPECT_EQ(frame(), 99);
    EXPECT_DOUBLE_EQ(mManager->currentLocalTime().fps(), 25.0);
    int backward = 0;
    // Ends when stepBackward refuses at frame 0; going from 99 to 0 takes 99 steps. The limit of
    // 200 stops the test if stepping back never refuses.
    while (mManager->stepBackward()) {
        ASSERT_LT(++backward, 200);
    }
    EXPECT_EQ(backward, 99);
    EXPECT_EQ(frame(), 0);
}

TEST_F(RenderManagerTest, FrameDrawTellsTheCacheTheNextFrameExceptAtTheEnd) {
    mConfig = sizedConfig(32, 16, 25, 10);
    // The manager is built by hand here instead of through make(), so that the cache setting is
    // already on in the Config when the manager receives it.
    mConfig->getSettings()->enableSourceCache(true);
    mManager = std::make_unique<RenderManager>(mConfig.get(), false, 0u, -1);
    mManager->createSourceManager();
    SourceManager* cache = mManager->sourceManager();
    ASSERT_NE(cache, nullptr);
    mManager->draw(GLTexture());
    // Drawing frame 0 points the cache at frame 1.
    EXPECT_EQ(cache->getFrameIndex(), 1);
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(mManager->stepForward());
    mManager->draw(GLTexture());  // frame 8: the cache loads from 9
    EXPECT_EQ(cache->getFrameIndex(), 9);
    ASSERT_TRUE(mManager->stepForward());
    ASSERT_TRUE(mManager->isComeToEnd());
    // The last frame has no next one: the cache is left where it was, not sent past the end.
    mManager->draw(GLTexture());
    EXPECT_EQ(cache->getFrameIndex(), 9);
}

TEST_F(RenderManagerTest, TimedDrawMovesTheCurrentTime) {
    make(32, 16, 25, 10);
    mManager->draw(GLTexture(), TimeUnit(int64_t{4}, 25.0));
    EXPECT_EQ(mManager->currentLocalTime().frame(), 4);
    EXPECT_FALSE(mManager->isComeToEnd());
    // A time past the end draws the last frame.
    mManager->draw(GLTexture(), TimeUnit(int64_t{30}, 25.0));
    // With 10 frames the last index is 9, so the requested frame 30 is held to 9.
    EXPECT_EQ(mManager->currentLocalTime().frame(), 9);
    EXPECT_TRUE(mManager->isComeToEnd());
    // The frame draw draws the current time and leaves it there.
    ASSERT_TRUE(mManager->stepBackward());
    mManager->draw(GLTexture());
    EXPECT_EQ(mManager->currentLocalTime().frame(), 8);
}

TEST_F(RenderManagerTest, FrameDrawHoldsTheDrawLock) {
    make(16, 16, 25, 10);
    kytest::GLTestContext& gl = kytest::GLTestContext::instance();
    // Taken before the thread starts, so that its draw is certain to find the lock held.
    mManager->drawLock()->wait();
    // A GL context can be current on one thread at a time, so this thread gives it up before the
    // drawer asks for it.
    gl.releaseCurrent();
    bool drew = false;
    std::thread drawer([&] {
        // A failed ASSERT returns from this lambda only, not from the test; drew then stays false
        // and the check after the join reports it.
        ASSERT_TRUE(gl.makeCurrent());
        mManager->draw(GLTexture());
        drew = true;
        gl.releaseCurrent();
    });
    // Signalling before the draw is seen waiting could let it start on a free lock, and the test
    // would pass without proving that draw() takes it.
    kytest::waitUntil([&] { return mManager->drawLock()->waiting() == 1; }, "the draw waits for the lock");
    mManager->drawLock()->signal();
    // The join also orders the thread's write to the plain bool drew before it is read below.
    drawer.join();
    // Tear-down and the manager's destruction run on this thread, so the context comes back here.
    ASSERT_TRUE(gl.makeCurrent());
    EXPECT_TRUE(drew);
    // The draw gave the lock back.
    kytest::waitUntil([&] { return mManager->drawLock()->waiting() == 0; }, "nobody waits");
    // Would block for good if the draw had kept the lock; the signal leaves it free again.
    mManager->drawLock()->wait();
    mManager->drawLock()->signal();
}

// Deletions are checked by the sanitizer builds: a source deleted twice or never shows there.
TEST_F(RenderManagerTest, SourceRegistryKeepsTheFirstOfAKeyAndRemovesWithOrWithoutDeleting) {
    make(16, 16, 25, 10);
    AVSource* first = probeSource("a", mManager.get());
    AVSource* second = probeSource("a", mManager.get());
    probeSource("b", mManager.get());
    EXPECT_EQ(mManager->source("a"), first);
    EXPECT_EQ(mManager->source("missing"), nullptr);
    ASSERT_EQ(mManager->allSources().size(), 2u);
    EXPECT_EQ(mManager->allSources().begin()->first, "a");
    delete second;  // the registry never took it

    // An empty or unknown key removes nothing, even with deletion asked for.
    mManager->removeSource("", true);
    mManager->removeSource("absent", true);
    mManager->removeSource("a", false);
    EXPECT_EQ(mManager->source("a"), nullptr);
    EXPECT_EQ(first->key(), "a");  // alive, now the caller's
    delete first;
    // No pointer to "b" was kept, so deleting it is left to the registry.
    mManager->removeSource("b", true);
    EXPECT_TRUE(mManager->allSources().empty());

    probeSource("c", mManager.get());
    mManager.reset();  // the manager deletes what it holds
}

TEST_F(RenderManagerTest, CompositionRegistryAndUIKeyLookup) {
    make(16, 16, 25, 10);
    struct Entry {
        const char* name;
        const char* uiKey;
    } entries[] = {{"c", "slot"}, {"a", "slot"}, {"b", ""}, {"d", "other"}};
    // Added in the order c, a, b, d, so the lookup result a, c below cannot come from insertion
    // order.
    for (const Entry& e : entries) {
        auto* comp = new RenderComp(nullptr, e.name, false, 0u, -1);
        comp->setUIKey(e.uiKey);
        mManager->addComp(comp);
    }
    auto* duplicate = new RenderComp(nullptr, "a", false, 0u, -1);
    // The name is taken, so the first "a" stays and the duplicate remains the test's to delete.
    mManager->addComp(duplicate);
    EXPECT_NE(mManager->comp("a"), duplicate);
    delete duplicate;

    std::vector<RenderComp*> found;
    // Composition "b" has an empty UI key, yet an empty search key matches nothing.
    mManager->getCompForUIKey("", found);
    EXPECT_TRUE(found.empty());
    mManager->getCompForUIKey("slot", found);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0]->name(), "a");  // name order
    EXPECT_EQ(found[1]->name(), "c");
    // A search without a match leaves the earlier results in the vector; it does not clear them.
    mManager->getCompForUIKey("none", found);
    EXPECT_EQ(found.size(), 2u);

    mManager->removeComp("d", true);
    EXPECT_EQ(mManager->comp("d"), nullptr);
    // Fetched before the removal, since afterwards the manager no longer returns it and nobody
    // could delete it.
    RenderComp* kept = mManager->comp("b");
    mManager->removeComp("b", false);
    EXPECT_EQ(mManager->comp("b"), nullptr);
    delete kept;
    EXPECT_EQ(mManager->allComps().size(), 2u);
}

// Counts the entries the older replace entry hands to each handler.
class CountingReplace : public ReplaceSourceManager {
public:
    using ReplaceSourceManager::ReplaceSourceManager;
    // Records the key without calling the base handler, so no source is replaced.
    void processMediaFile_s(const rapidjson::Value& entry) override { media.push_back(JsonUtilKey(entry)); }
    void processText_s(const rapidjson::Value& entry) override { text.push_back(JsonUtilKey(entry)); }
    // FindMember needs an object, so entries of other kinds must be filtered out before the
    // handlers. A missing or non-string "k" gives an empty string, which is still recorded and so
    // still counts as a dispatch.
    static std::string JsonUtilKey(const rapidjson::Value& entry) {
        auto it = entry.FindMember("k");
        return it != entry.MemberEnd() && it->value.IsString() ? it->value.GetString() : "";
    }
    std::vector<std::string> media;
    std::vector<std::string> text;
};

TEST_F(RenderManagerTest, OlderReplaceEntryDispatchesBySourceType) {
    make(16, 16, 25, 10);
    ASSERT_NE(mManager->replaceSourceManager(), nullptr);
    EXPECT_EQ(mManager->replaceSourceManager()->manager(), mManager.get());
    CountingReplace replace(mManager.get());
    // Covers an empty array, text that does not parse, array elements that are not objects, and a
    // valid entry lacking the array around it.
    for (const char* nothing : {"[]", "{}", "", "not json", "[1, \"x\", null, []]", "{\"source_type\": 0}"}) {
        replace.replace_s(std::string(nothing));
        EXPECT_TRUE(replace.media.empty()) << nothing;
        EXPECT_TRUE(replace.text.empty()) << nothing;
    }
    // Types 0 and 1 go to media and 2 to text, in document order; 5, the string "1" and the
    // fraction 1.5 reach neither handler.
    replace.replace_s(std::string(R"([{"source_type": 0, "k": "m0"}, {"source_type": 2, "k": "t"},
        {"source_type": 5, "k": "skip"}, {"source_type": "1", "k": "skip"}, {"source_type": 1.5, "k": "skip"},
        {"source_type": 1, "k": "m1"}])"));
    EXPECT_EQ(replace.media, (std::vector<std::string>{"m0", "m1"}));
    EXPECT_EQ(replace.text, (std::vector<std::string>{"t"}));
}

}  // namespace
