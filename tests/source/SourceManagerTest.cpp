#include "source/SourceManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "comp/CompTreeQuery.h"
#include "comp/LayerManager.h"
#include "comp/RenderAVLayer.h"
#include "foundation/DecodeStop.h"
#include "render/RenderManager.h"
#include "source/AVSource.h"
#include "source/BaseVideoSourceProvider.h"
#include "source/ImageLoader.h"
#include "source/MediaFixtures.h"
#include "support/LogCapture.h"
#include "support/TestUtil.h"
#include "template/Config.h"
#include "template/TemplateType.h"

using namespace Orrin::Core;

namespace {

// A render manager of a 160x120 template at 25 fps with the frame cache on, and helpers to show
// sources on layers of its root composition.
class CacheHarness {
public:
    explicit CacheHarness(int64_t budget = 0) : config(160, 120, 25.0, 3000, "main", TemplateNormal) {
        manager = std::make_unique<RenderManager>(&config, false, 0u, -1);
        manager->getRenderSettings()->enableSourceCache(true);
        if (budget > 0) manager->getRenderSettings()->setSourceCacheSize(budget);
        manager->createSourceManager();
        cache = manager->sourceManager();
    }

    // Shows the source of key on a new layer of the root, visible from frame `first` for `count`
    // frames; the layer starts at 0, so its source time is the composition time.
    RenderAVLayer* show(const std::string& key, int64_t first, int64_t count) {
        AVSource* source = manager->source(key);
        auto* layer = new RenderAVLayer(manager.get());
        layer->setAVSource(source);
        source->useThisSource(layer);
        layer->setLayerInPoint(TimeUnit(first, 25.0));
        layer->setLayerDuration(TimeUnit(count, 25.0));
        manager->addLayer(layer, false, LayerGroupTypeTemplate);
        return layer;
    }

    // The source time the tree asks of key at frame f (-1 when none).
    double sourceTimeAt(const std::string& key, int64_t f) {
        std::map<std::string, std::vector<double>> needed;
        CompTreeQuery::generateSourceTime(manager.get(), TimeUnit(f, 25.0), needed);
        auto it = needed.find(key);
        return it == needed.end() || it->second.empty() ? -1.0 : it->second.front();
    }

    // Waits (bounded) until the workers have nothing queued or running.
    bool waitIdle() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!cache->isIdle()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    Config config;
    std::unique_ptr<RenderManager> manager;
    SourceManager* cache = nullptr;
};

// A w x h PNG of one colour.
std::string makePng(const kytest::TempDir& dir, const std::string& name, int w, int h, uint8_t value) {
    const std::string path = dir.file(name);
    const std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4, value);
    EXPECT_TRUE(ImageLoader::instance()->saveToPng(pixels.data(), w, h, w * 4, path));
    return path;
}

TEST(SourceManagerTest, BudgetIsAtLeastFiftyMebibytesAndIsLogged) {
    std::unique_ptr<SourceManager> cache;
    const std::string log = kytest::captureLog([&] { cache = std::make_unique<SourceManager>(1); });
    EXPECT_EQ(cache->getCacheSize(), 52428800);
    EXPECT_EQ(cache->getReserveSize(), 13107200);
    EXPECT_NE(log.find("SourceManager enabled, cache size : 50M"), std::string::npos) << log;
    SourceManager big(300LL * 1024 * 1024);
    EXPECT_EQ(big.getCacheSize(), 300LL * 1024 * 1024);
    EXPECT_EQ(big.getReserveSize(), 75LL * 1024 * 1024);
}

TEST(SourceManagerTest, TimeKeysAreSixtyFourBitMicroseconds) {
    struct Case {
        double seconds;
        int64_t key;
    } cases[] = {
        {0.0, 0},
        {1.5, 1500000},
        {2147.483648, 2147483648LL},  // the first time a 32-bit key could not hold
        {2148.0, 2148000000LL},       // picture index 2,148
        {7200.0, 7200000000LL},       // two hours
        {-0.0000015, -1},             // toward zero
    };
    for (const Case& c : cases) EXPECT_EQ(SourceManager::timeKeyFromSeconds(c.seconds), c.key) << c.seconds;
}

TEST(SourceManagerTest, WindowGainNeverShiftsByANegativeAmount) {
    EXPECT_EQ(SourceManager::windowGain(0), 1 << 20);
    EXPECT_EQ(SourceManager::windowGain(10), 1024);
    EXPECT_EQ(SourceManager::windowGain(20), 1);
    EXPECT_EQ(SourceManager::windowGain(21), 0);
    EXPECT_EQ(SourceManager::windowGain(100), 0);
    // Keep weights of still pictures by size; beyond 57,000,000 pixels nothing keeps them.
    EXPECT_EQ(SourceManager::stillImageKeepWeight(1, 1), 262144);
    EXPECT_EQ(SourceManager::stillImageKeepWeight(3000, 1000), 262144);
    EXPECT_EQ(SourceManager::stillImageKeepWeight(3001, 1000), 131072);
    EXPECT_EQ(SourceManager::stillImageKeepWeight(4000, 3000), 32768);
    EXPECT_GT(SourceManager::stillImageKeepWeight(10000, 6000), int64_t{1} << 40);
}

TEST(SourceManagerTest, PredictionWindows) {
    struct Case {
        int mode;
        int64_t first;
        int64_t last;
        size_t count;
    } cases[] = {{0, 100, 119, 20}, {1, 97, 116, 20}, {2, 47, 56, 10},
                 {3, 100, 81, 20},  {4, 103, 84, 20}, {5, 103, 94, 10}};
    for (const Case& c : cases) {
        const int64_t p = c.mode == 2 ? 50 : 100;
        const std::vector<int64_t> frames = SourceManager::predictWindow(c.mode, p);
        ASSERT_EQ(frames.size(), c.count) << c.mode;
        EXPECT_EQ(frames.front(), c.first) << c.mode;
        EXPECT_EQ(frames.back(), c.last) << c.mode;
    }
    EXPECT_TRUE(SourceManager::predictWindow(7, 100).empty());
}

TEST(SourceManagerTest, WeightsOfTheWindowExample) {
    kytest::TempDir dir;
    CacheHarness h;
    // A: a picture sequence shown on frames 100 to 119 (index = frame); B: a picture only at 110.
    const std::vector<std::string> files(200, makePng(dir, "a.png", 4, 4, 10));
    const std::string a = h.manager->createImageSequenceSource(files, "A", 25.0, "");
    const std::string b = h.manager->createAVFileSource(makePng(dir, "b.png", 4, 4, 20), "B", 0.0, "");
    h.show(a, 100, 20);
    h.show(b, 110, 1);
    h.cache->setPredictMode(0);
    h.cache->setFrameIndex(100);
    SourceData* recordA = h.cache->sourceDataForKey(a);
    SourceData* recordB = h.cache->sourceDataForKey(b);
    ASSERT_NE(recordA, nullptr);
    ASSERT_NE(recordB, nullptr);
    EXPECT_EQ(h.cache->weightOf(recordA), 2097150);
    EXPECT_EQ(h.cache->weightOf(recordB), 1024);
    const std::vector<int64_t> needA = h.cache->needTimesOf(recordA);
    EXPECT_EQ(needA, (std::vector<int64_t>{100000000, 101000000, 102000000, 103000000, 104000000}));
    EXPECT_TRUE(h.cache->needTimesOf(recordB).empty());
    ASSERT_TRUE(h.waitIdle());
    for (int64_t index = 100; index <= 104; ++index) {
        EXPECT_TRUE(h.cache->hasLoadedFrame(recordA, index * 1000000)) << index;
    }

    // Moving the prediction 100 frames away from the current frame: the current frame adds
    // nothing (no negative shift), and A, shown only around frame 100, weighs nothing.
    h.cache->setPredictIndex(200);
    EXPECT_EQ(h.cache->weightOf(recordA), 0);
    EXPECT_EQ(h.cache->weightOf(recordB), 0);
    ASSERT_TRUE(h.waitIdle());
    // Eviction unloaded both weightless records.
    EXPECT_FALSE(h.cache->hasLoadedFrame(recordA, 100000000));
    EXPECT_EQ(h.cache->getUseLength(), 0);

    // Mode 7 predicts nothing; setFrameIndex with the current frame does nothing at all.
    const int64_t queries = h.cache->sourceTimeQueryCount();
    h.cache->setFrameIndex(100);
    EXPECT_EQ(h.cache->sourceTimeQueryCount(), queries);
}

TEST(SourceManagerTest, CacheKeysOfSequencesAndPathlessPictures) {
    kytest::TempDir dir;
    CacheHarness h;
    const std::string pa = makePng(dir, "a.png", 2, 2, 1);
    const std::string pb = makePng(dir, "b.png", 2, 2, 2);
    const std::string pc = makePng(dir, "c.png", 2, 2, 3);
    const std::string three = h.manager->createImageSequenceSource({pa, pb, pc}, "three", 0.0, "");
    const std::string one = h.manager->createImageSequenceSource({pa}, "one", 0.0, "");
    SourceData* sequence = h.cache->sourceDataForCacheKey(pa + "3");
    ASSERT_NE(sequence, nullptr);
    EXPECT_EQ(sequence->fileType, AVSource::FileTypeImageSequence);
    EXPECT_EQ(h.cache->sourceDataForKey(three), sequence);
    SourceData* single = h.cache->sourceDataForCacheKey(pa);
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(single->fileType, AVSource::FileTypeImage);
    EXPECT_EQ(h.cache->sourceDataForKey(one), single);
    EXPECT_EQ(h.manager->source(one)->fileType(), AVSource::FileTypeImageSequence);  // the source re-decides

    const std::vector<uint8_t> bytes = kytest::readBytes(pb);
    h.manager->createImageSourceFromMemory(bytes.data(), bytes.size(), "m0", "");
    h.manager->createImageSourceFromMemory(bytes.data(), bytes.size(), "m1", "");
    EXPECT_EQ(h.cache->sourceDataForKey("m0"), h.cache->sourceDataForCacheKey("no_path_image_data_0"));
    EXPECT_EQ(h.cache->sourceDataForKey("m1"), h.cache->sourceDataForCacheKey("no_path_image_data_1"));
    EXPECT_NE(h.cache->sourceDataForKey("m0"), nullptr);
    EXPECT_EQ(h.manager->source("m1")->width(false), 2);

    // Unknown keys and missing files.
    std::shared_ptr<KyPixelData> none;
    std::string log = kytest::captureLog([&] { none = h.cache->getDataFromManager("nobody", 0.0); });
    EXPECT_FALSE(none);
    EXPECT_NE(log.find("Not Find Key From Source"), std::string::npos);
    log = kytest::captureLog([&] { h.manager->createAVFileSource(dir.file("gone.png"), "gone", 0.0, ""); });
    EXPECT_NE(log.find("File not found: " + dir.file("gone.png")), std::string::npos);
    EXPECT_FALSE(h.manager->source("gone")->isValid());
    EXPECT_EQ(h.cache->sourceDataForKey("gone"), nullptr);
}

TEST(SourceManagerTest, SharedRecordsAndUnloading) {
    kytest::TempDir dir;
    CacheHarness h;
    const std::string png = makePng(dir, "p.png", 8, 8, 50);
    h.manager->createAVFileSource(png, "x", 0.0, "");
    h.manager->createAVFileSource(png, "y", 0.0, "");
    SourceData* record = h.cache->sourceDataForKey("x");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(h.cache->sourceDataForKey("y"), record);

    // A still picture lives under time key 0 whatever time is asked.
    std::shared_ptr<KyPixelData> frame = h.cache->getDataFromManager("x", 0.0);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width, 8);
    EXPECT_EQ(h.cache->getUseLength(), 8 * 8 * 4);
    const int64_t decodes = h.cache->syncLoadCount();
    std::shared_ptr<KyPixelData> again = h.cache->getDataFromManager("x", 3.0);
    EXPECT_EQ(again, frame);  // decoded again, the new buffer freed, the filled frame returned
    EXPECT_EQ(h.cache->syncLoadCount(), decodes + 1);
    EXPECT_EQ(h.cache->getUseLength(), 8 * 8 * 4);

    h.manager->removeSource("x", true);
    EXPECT_TRUE(h.cache->hasLoadedFrame(record, 0));  // y still uses it
    h.manager->removeSource("y", true);
    EXPECT_FALSE(h.cache->hasLoadedFrame(record, 0));
    EXPECT_EQ(h.cache->getUseLength(), 0);
    EXPECT_EQ(h.cache->sourceDataForCacheKey(png), record);  // the record stays
    // The frame handed out stays valid after its entry was erased.
    EXPECT_EQ(frame->data[0], 50);
}

TEST(SourceManagerTest, LongSequencesAndTwoHourTimesKeyApart) {
    kytest::TempDir dir;
    CacheHarness h;
    const std::string black = makePng(dir, "black.png", 2, 2, 0);
    const std::string white = makePng(dir, "white.png", 2, 2, 255);
    std::vector<std::string> files(2149, black);
    files.back() = white;
    h.manager->createImageSequenceSource(files, "long", 0.0, "");
    SourceData* record = h.cache->sourceDataForKey("long");
    ASSERT_NE(record, nullptr);
    std::shared_ptr<KyPixelData> last = h.cache->getDataFromManager("long", 2148.0);
    std::shared_ptr<KyPixelData> first = h.cache->getDataFromManager("long", 0.0);
    ASSERT_TRUE(last && first);
    EXPECT_EQ(last->data[0], 255);
    EXPECT_EQ(first->data[0], 0);
    EXPECT_NE(last, first);
    // 7,200 s: beyond the last picture it shows the last one, under its own key.
    std::shared_ptr<KyPixelData> twoHours = h.cache->getDataFromManager("long", 7200.0);
    ASSERT_TRUE(twoHours);
    EXPECT_EQ(twoHours->data[0], 255);
    EXPECT_TRUE(h.cache->hasLoadedFrame(record, 7200000000LL));
    EXPECT_DOUBLE_EQ(twoHours->time.seconds(), 7200.0);
    const int64_t decodes = h.cache->syncLoadCount();
    EXPECT_EQ(h.cache->getDataFromManager("long", 7200.0), twoHours);
    EXPECT_EQ(h.cache->syncLoadCount(), decodes);
}

// Synchronous lookups racing the workers over the same frames: every frame is filled once, the
// losing decode's buffer is freed once (the address sanitizer watches), and the bytes counted
// equal the frames held.
TEST(SourceManagerTest, WorkersAndLookupsRaceOverTheSameFrames) {
    kytest::TempDir dir;
    CacheHarness h;
    std::vector<std::string> files;
    for (int i = 0; i < 8; ++i)
        files.push_back(makePng(dir, "f" + std::to_string(i) + ".png", 16, 16, uint8_t(i * 30)));
    const std::string key = h.manager->createImageSequenceSource(files, "seq", 25.0, "");
    h.show(key, 0, 3000);
    for (int64_t f = 1; f < 60; ++f) {
        h.cache->setFrameIndex(f);
        std::shared_ptr<KyPixelData> frame = h.cache->getDataFromManager(key, static_cast<double>(f % 8));
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->data[0], uint8_t((f % 8) * 30)) << f;
    }
    ASSERT_TRUE(h.waitIdle());
    SourceData* record = h.cache->sourceDataForKey(key);
    int64_t held = 0;
    for (int64_t i = 0; i < 8; ++i) {
        if (h.cache->hasLoadedFrame(record, i * 1000000)) held += 16 * 16 * 4;
    }
    EXPECT_EQ(h.cache->getUseLength(), held);
}

// Eviction when the frames held and the reserve pass the budget: records nobody needs go first,
// needed ones keep their needed frames.
TEST(SourceManagerTest, EvictionDropsUnneededRecordsFirst) {
    kytest::TempDir dir;
    CacheHarness h(1);                                                // the smallest budget: 50 MiB, 12.5 MiB kept free
    const std::string big = makePng(dir, "big.png", 1000, 1000, 77);  // 4,000,000 bytes a frame
    const std::vector<std::string> files(40, big);
    h.manager->createImageSequenceSource(files, "idle", 25.0, "");
    // One file fewer: another cache key, so another record.
    std::vector<std::string> other(39, big);
    const std::string key = h.manager->createImageSequenceSource(other, "needed", 25.0, "");
    h.show(key, 0, 3000);
    SourceData* idle = h.cache->sourceDataForKey("idle");
    SourceData* needed = h.cache->sourceDataForKey(key);
    ASSERT_NE(idle, needed);
    for (int i = 0; i < 9; ++i) ASSERT_TRUE(h.cache->getDataFromManager("idle", i));
    EXPECT_EQ(h.cache->getUseLength(), 9 * 4000000);
    h.cache->setFrameIndex(1);  // frames 1..20 need indexes 1..20 of the shown sequence
    ASSERT_TRUE(h.waitIdle());
    EXPECT_FALSE(h.cache->hasLoadedFrame(idle, 0));
    EXPECT_EQ(h.cache->weightOf(idle), 0);
    for (int64_t i = 1; i <= 5; ++i) EXPECT_TRUE(h.cache->hasLoadedFrame(needed, i * 1000000)) << i;
    EXPECT_LE(h.cache->getUseLength() + h.cache->getReserveSize(), h.cache->getCacheSize());
}

TEST(SourceManagerTest, MemoKeepsTheTwentyLatestFrames) {
    kytest::TempDir dir;
    CacheHarness h;
    const std::string key = h.manager->createAVFileSource(makePng(dir, "p.png", 2, 2, 9), "p", 0.0, "");
    h.show(key, 0, 3000);
    h.cache->setRequestRealTime(false);
    h.cache->setPredictMode(7);
    h.cache->timeChanged();
    for (int64_t f = 1; f <= 25; ++f) h.cache->setFrameIndex(f);  // the current frame only
    EXPECT_EQ(h.cache->timeCacheSize(), 0u);                      // with mode 7 and frame = prediction nothing is asked
    h.cache->setPredictMode(0);
    h.cache->setFrameIndex(1000);
    EXPECT_EQ(h.cache->timeCacheSize(), 20u);
    h.cache->setFrameIndex(1005);  // frames 1005..1024: 15 from the memo, 5 new; 20 remain
    EXPECT_EQ(h.cache->timeCacheSize(), 20u);
    h.cache->timeChanged();
    EXPECT_EQ(h.cache->timeCacheSize(), 0u);
    h.cache->setRequestRealTime(true);
    h.cache->setFrameIndex(2000);
    EXPECT_EQ(h.cache->timeCacheSize(), 0u);
}

// ---- stopping the workers ----

// Holds the worker's decoding at its fifth step, once it is well inside the decode, until the
// stop is raised (at most 30 s), and counts the steps: a stop that only takes effect after the
// decode would never come while the worker is held.
std::atomic<int> gDecodeSteps{0};
std::atomic<int> gStepsAtStop{-1};
std::atomic<bool> gHeld{false};

void holdAtFifthStep(const std::atomic<bool>& stop) {
    const int step = ++gDecodeSteps;
    if (stop.load() && gStepsAtStop.load() < 0) gStepsAtStop = step;
    if (step != 5) return;
    gHeld = true;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!stop.load() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (stop.load() && gStepsAtStop.load() < 0) gStepsAtStop = step;
}

struct StopCase {
    const char* name;
    // The file made (its name ends in the kind) by the tool (ffmpeg, or ImageMagick's convert over
    // the noise picture made first) with these options before the file's name.
    const char* file;
    const char* tool;
    const char* options;
    // The layer's frame the cache is moved to (its source time is the frame at 25 fps).
    int64_t frame;
};

// A cache torn down while a worker decodes a long item (a video frame behind 190 frames of one
// group of pictures, a picture of 2400 x 2400 or of 1200 x 1200 noise, a GIF's frames) gives the
// decode up at its next step: the worker ends a step after the stop, the decode counts as
// abandoned, and nothing fails or leaks. Every kind of picture is a row: each decoder stops between
// its own steps (packets, bands of rows, strips, tiles, chunks of a WebP's bytes, a JPEG 2000
// picture's tiles or, of a 3000 x 3000 picture of one tile, its bands of rows).
TEST(SourceManagerTest, TearingDownStopsTheDecodeAWorkerIsRunning) {
    KY_REQUIRE_TOOLS("ffmpeg", "convert");
    const StopCase cases[] = {
        {"video", "long.mp4", "ffmpeg",
         "-f lavfi -i testsrc2=size=320x240:rate=25 -t 8 -g 1000 -c:v libx264 -preset ultrafast -pix_fmt yuv420p", 190},
        {"png", "big.png", "ffmpeg", "-f lavfi -i testsrc2=size=2400x2400 -frames:v 1", 10},
        {"jpeg", "big.jpg", "ffmpeg", "-f lavfi -i testsrc2=size=2400x2400 -frames:v 1 -q:v 3", 10},
        {"webp", "big.webp", "convert", "-quality 80", 10},
        {"animated webp", "animated.webp", "convert", "\\( +clone -negate \\) -loop 0", 10},
        {"tiff in strips", "strips.tif", "convert", "-define tiff:rows-per-strip=32 -compress lzw", 10},
        {"tiled tiff", "tiles.tif", "convert", "-define tiff:tile-geometry=128x128", 10},
        {"tiff in one strip", "strip.tif", "convert", "-define tiff:rows-per-strip=1200 -compress lzw", 10},
        {"gif", "animated.gif", "convert", "\\( +clone -negate \\) +dither -colors 256 -delay 4", 10},
        {"bmp", "big.bmp", "convert", "", 10},
        {"tga", "big.tga", "convert", "", 10},
        {"jpeg 2000 in tiles", "tiles.jp2", "convert", "-extract 256x256", 10},
        {"jpeg 2000 of one large tile", "one-tile.jp2", "convert", "-scale 250%", 10},
    };
    kytest::TempDir dir;
    const std::string noise = dir.file("noise.png");
    ASSERT_EQ(
        kytest::runCommand("convert -size 1200x1200 gradient:navy-orange -attenuate 0.4 +noise Gaussian -depth 8 '" +
                           noise + "'"),
        0);
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.file);
        const std::string make = std::string(c.tool) == "ffmpeg"
                                     ? std::string("ffmpeg -v error -y ") + c.options + " '" + path + "'"
                                     : "convert '" + noise + "' " + c.options + " -depth 8 '" + path + "'";
        ASSERT_EQ(kytest::runCommand(make), 0) << make;
        gDecodeSteps = 0;
        gStepsAtStop = -1;
        gHeld = false;
        const int64_t abandoned = DecodeStop::abandonedCount();
        bool held = false;
        const std::string log = kytest::captureLog([&] {
            CacheHarness h;
            const std::string key = h.manager->createAVFileSource(path, "item", 0.0, "");
            ASSERT_NE(h.cache->sourceDataForKey(key), nullptr);
            h.show(key, 0, 250);
            DecodeStop::setStepHook(&holdAtFifthStep);
            h.cache->setFrameIndex(c.frame);
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!gHeld.load() && std::chrono::steady_clock::now() < end) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            held = gHeld.load();
            h.manager.reset();  // the cache with it
            DecodeStop::setStepHook(nullptr);
        });
        ASSERT_TRUE(held) << "no worker decode reached its fifth step\n" << log;
        // A decode given up is no failure: none is said.
        for (const char* failure : {"failed", "error", "no frame", "cannot"}) {
            EXPECT_EQ(log.find(failure), std::string::npos) << log;
        }
        EXPECT_GT(DecodeStop::abandonedCount(), abandoned);
        // The step held is the one the stop met; at most the cache's own question after the
        // decoder's follows it.
        ASSERT_GE(gStepsAtStop.load(), 5);
        EXPECT_LE(gDecodeSteps.load() - gStepsAtStop.load(), 2);
    }
}

// ---- video through the cache ----

class SourceManagerVideoTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!kytest::haveTool("ffmpeg")) return;
        dir = new kytest::TempDir();
        clip = dir->file("ten.mp4");
        made = kytest::makeTestsrcClip(clip, "160x120", "25", "10");
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    static kytest::TempDir* dir;
    static std::string clip;
    static bool made;
};
kytest::TempDir* SourceManagerVideoTest::dir = nullptr;
std::string SourceManagerVideoTest::clip;
bool SourceManagerVideoTest::made = false;

TEST_F(SourceManagerVideoTest, PlaybackEqualsSynchronousDecodingAndPreloadsTheNextFrames) {
    KY_REQUIRE_TOOLS("ffmpeg");
    ASSERT_TRUE(made);
    CacheHarness h;
    const std::string key = h.manager->createAVFileSource(clip, "video", 0.0, "");
    ASSERT_TRUE(h.manager->source(key)->isValid());
    SourceData* record = h.cache->sourceDataForKey(key);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->fileType, AVSource::FileTypeVideo);
    EXPECT_EQ(record->width, 160);
    h.show(key, 0, 250);

    std::unique_ptr<BaseVideoSourceProvider> reference(BaseVideoSourceProvider::createVideoFileProvider(clip, nullptr));
    ASSERT_TRUE(reference && reference->isValid());
    const size_t bytes = 160 * 120 * 4;
    for (int64_t f = 0; f < 250; ++f) {
        h.cache->setFrameIndex(f);
        const double t = h.sourceTimeAt(key, f);
        ASSERT_GE(t, 0.0) << f;
        std::shared_ptr<KyPixelData> frame = h.cache->getDataFromManager(key, t);
        ASSERT_TRUE(frame) << f;
        reference->readFrame(nullptr, TimeUnit(t, 1000000.0));
        unsigned char* expected = reference->getCurrentFrameData();
        ASSERT_NE(expected, nullptr);
        ASSERT_GE(frame->size, static_cast<int64_t>(bytes));
        EXPECT_EQ(std::memcmp(frame->data, expected, bytes), 0) << "frame " << f;
        std::free(expected);
    }

    // After a new current frame and the workers' work, the next five frames are hits. (A task
    // still running for the record would keep its own frames and the new one would end at once,
    // so the playback's last task finishes first.)
    ASSERT_TRUE(h.waitIdle());
    h.cache->setFrameIndex(100);
    ASSERT_TRUE(h.waitIdle());
    const int64_t decodes = h.cache->syncLoadCount();
    for (int64_t f = 100; f < 105; ++f) {
        ASSERT_TRUE(h.cache->getDataFromManager(key, h.sourceTimeAt(key, f))) << f;
    }
    EXPECT_EQ(h.cache->syncLoadCount(), decodes);
    EXPECT_GT(h.cache->workerLoadCount(), 0);
}

TEST_F(SourceManagerVideoTest, TwoHourSourceTimeOfAVideo) {
    KY_REQUIRE_TOOLS("ffmpeg");
    ASSERT_TRUE(made);
    CacheHarness h;
    const std::string key = h.manager->createAVFileSource(clip, "video", 0.0, "");
    SourceData* record = h.cache->sourceDataForKey(key);
    ASSERT_NE(record, nullptr);
    // Past the end the decoder holds its last frame; the frame is kept under the 7,200 s key.
    std::shared_ptr<KyPixelData> late = h.cache->getDataFromManager(key, 7200.0);
    ASSERT_TRUE(late);
    EXPECT_TRUE(h.cache->hasLoadedFrame(record, 7200000000LL));
    EXPECT_FALSE(h.cache->hasLoadedFrame(record, 7200000000LL % (1LL << 32)));
    const int64_t decodes = h.cache->syncLoadCount();
    EXPECT_EQ(h.cache->getDataFromManager(key, 7200.0), late);
    EXPECT_EQ(h.cache->syncLoadCount(), decodes);
}

}  // namespace
