// Media sources drawing through the frame cache show exactly what the same sources show when
// they decode for themselves.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "SourceHarness.h"
#include "comp/RenderAVLayer.h"
#include "render/RenderManager.h"
#include "source/AVSource.h"
#include "source/MediaFixtures.h"
#include "source/SourceManager.h"
#include "support/GLTestContext.h"
#include "support/PictureUtil.h"
#include "support/TestUtil.h"
#include "template/Config.h"
#include "template/TemplateType.h"

using namespace Orrin::Core;

namespace {

// One render manager with its layer that shows sources, with or without the frame cache.
struct Side : kytest::SourceHarness {
    // Both sides get the same 320 × 240 size, so the cache switch is the only setting in which
    // they differ.
    explicit Side(bool cached) : SourceHarness(320, 240, cached ? Cache::On : Cache::Off) {}
};

// Reads the source's current texture into rows of one common order: they are kept as read when the
// texture is marked flip and reversed otherwise. Two sources can then be compared even if their
// textures are stored in opposite directions. The source must have been updated to the wanted time
// first.
std::vector<uint8_t> readBack(AVSource* source) {
    const GLTexture texture = source->glTexture();
    const int w = source->width(false);
    const int h = source->height(false);
    std::vector<uint8_t> rows = kytest::readTextureRGBA(texture.id, w, h);
    return texture.flip ? rows : kytest::reverseRows(rows, w, h);
}

class AVSourceCacheGLTest : public kytest::GLTest {};

TEST_F(AVSourceCacheGLTest, CachedSourcesShowWhatUncachedSourcesShow) {
    KY_REQUIRE_TOOLS("ffmpeg", "convert");
    kytest::TempDir dir;
    const std::string clip = dir.file("clip.mp4");
    const std::string rotated = dir.file("rotated.mp4");
    const std::string gif = dir.file("anim.gif");
    ASSERT_TRUE(kytest::makeTestsrcClip(clip, "320x240", "25", "2"));
    ASSERT_TRUE(kytest::makeRotatedCopy(clip, rotated, 90));
    // A delay of 10 hundredths of a second gives each colour 0.1 s, so in the gif case 0.15 lands
    // on lime, 0.25 on blue, and 0.05 goes back to red.
    ASSERT_EQ(kytest::runCommand("convert -delay 10 -size 6x4 xc:red xc:lime xc:blue '" + gif + "'"), 0);
    std::vector<std::string> pictures;
    for (const char* colour : {"red", "lime", "blue"}) {
        pictures.push_back(dir.file(std::string(colour) + ".png"));
        ASSERT_EQ(
            kytest::runCommand(std::string("convert -size 3x2 xc:") + colour + " PNG32:'" + pictures.back() + "'"), 0);
    }
    const std::vector<uint8_t> bytes = kytest::readBytes(pictures[2]);

    Side plain(false);
    Side cached(true);
    // With the cache off the manager has no source manager at all, so the plain side really is the
    // reference that decodes for itself.
    ASSERT_EQ(plain.manager->sourceManager(), nullptr);
    SourceManager* cache = cached.manager->sourceManager();
    ASSERT_NE(cache, nullptr);

    struct Case {
        const char* what;
        std::function<AVSource*(Side&)> make;
        // The times are applied in this order to one source, so steps backwards are covered too.
        // The video holds 2 s at 25 fps: 1.96 is its last frame, number 49, and 3.0 lies past its
        // end.
        std::vector<double> times;
    } cases[] = {
        {"video", [&](Side& s) { return s.make(clip, 0.0); }, {0.0, 0.04, 1.0, 0.52, 1.96, 3.0}},
        {"rotated video", [&](Side& s) { return s.make(rotated, 0.0); }, {0.0, 1.0, 0.6}},
        {"gif", [&](Side& s) { return s.make(gif, 0.0); }, {0.0, 0.15, 0.25, 0.05}},
        {"picture", [&](Side& s) { return s.make(pictures[0], 0.0); }, {0.0, 1.0}},
        {"sequence", [&](Side& s) { return s.make(pictures, 10.0); }, {0.0, 0.2, 0.1}},
        {"bytes", [&](Side& s) { return s.make(bytes.data(), static_cast<uint64_t>(bytes.size())); }, {0.0}},
    };
    for (const Case& c : cases) {
        AVSource* a = c.make(plain);
        AVSource* b = c.make(cached);
        ASSERT_TRUE(a->isValid() && b->isValid()) << c.what;
        EXPECT_EQ(a->fileType(), b->fileType()) << c.what;
        EXPECT_EQ(a->width(false), b->width(false)) << c.what;
        EXPECT_EQ(a->height(false), b->height(false)) << c.what;
        // Equal pictures alone would not show that the cache was involved; this checks that the
        // source has a record there.
        EXPECT_NE(cache->sourceDataForKey(b->key()), nullptr) << c.what;
        for (double t : c.times) {
            // Each source is updated with the layer of its own side, since the two sides have
            // separate managers.
            a->update(plain.layer.get(), TimeUnit(t, 25.0), true);
            b->update(cached.layer.get(), TimeUnit(t, 25.0), true);
            const std::vector<uint8_t> expected = readBack(a);
            // Two empty readbacks would compare equal, so the reference must hold pixels before
            // the comparison counts.
            ASSERT_FALSE(expected.empty()) << c.what << " at " << t;
            EXPECT_TRUE(readBack(b) == expected) << c.what << " at " << t;
        }
    }
    // The table makes 19 updates on the cached side (6 + 3 + 4 + 2 + 3 + 1); the bound is lower,
    // so not every update has to cause a load.
    EXPECT_GE(cache->syncLoadCount(), 10);  // the cached sides decoded through the cache
    // The cache's record owns a rotated video's pass and keeps the unrotated size.
    SourceData* turned = cache->sourceDataForCacheKey(rotated);
    // The record is looked up here by file path, whereas the loop above used the source's own key.
    ASSERT_NE(turned, nullptr);
    EXPECT_EQ(turned->width, 320);
    EXPECT_EQ(turned->height, 240);
    EXPECT_NE(turned->rotatePass, nullptr);
    EXPECT_EQ(cache->sourceDataForCacheKey(clip)->rotatePass, nullptr);
}

}  // namespace

namespace {

// Every frame draw tells the cache the frame after the one drawn.
TEST_F(AVSourceCacheGLTest, DrawTellsTheCacheTheNextFrame) {
    Side cached(true);
    SourceManager* cache = cached.manager->sourceManager();
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(cache->getFrameIndex(), 0);  // bound at frame 0
    // The integer cast selects the constructor that takes a frame number; 41 as a double would
    // mean seconds, as in the times above.
    cached.manager->setCurrentCompTime(TimeUnit(static_cast<int64_t>(41), 25.0));
    cached.manager->draw(GLTexture());
    // Frame 41 was drawn, so the cache must now stand at 41 + 1 = 42.
    EXPECT_EQ(cache->getFrameIndex(), 42);
    Side plain(false);
    EXPECT_EQ(plain.manager->sourceManager(), nullptr);
}

}  // namespace
