// The edit manager's preview at a preview scale, its hit test and its preview images.
#include <gtest/gtest.h>

#include <array>
#include <atomic>

#include <condition_variable>
#include <mutex>

#include "EditApiTestUtil.h"
#include "api/edit/KyEditManager.h"
#include "api/internal/EngineAccess.h"
#include "foundation/ThreadTestUtil.h"

namespace {

KyEditOptions sized(int width, int height, uint32_t scale) {
    KyEditOptions options;
    options.width = width;
    options.height = height;
    options.fps = 30;
    options.scale = scale;
    options.enableAudioManager = false;
    return options;
}

std::string picture(const kytest::TempDir& dir, const std::string& name, const std::string& drawing) {
    const std::string path = dir.file(name);
    EXPECT_EQ(kytest::runCommand("convert " + drawing + " '" + path + "'"), 0) << drawing;
    return path;
}

// A media track over a picture in a group of its own.
std::shared_ptr<KyTrack> groupedPicture(KyEditManager& manager, const std::string& path) {
    auto track = manager.createMediaTrack(KyResource(KyResource::MediaFile, path));
    if (!track) return nullptr;
    auto group = manager.addNewGroup();
    if (!group || !group->addTrack(track->trackId(), 0.0)) return nullptr;
    track->setDuration(1.0);
    return track;
}

std::array<int, 3> rgbAt(const std::vector<uint8_t>& rgba, int width, int x, int y) {
    const size_t i = (size_t(y) * size_t(width) + size_t(x)) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2]};
}

// The whole picture is drawn at the scaled size, not a corner of it at the edit size.
TEST(KyEditManagerPreviewTest, ThePreviewDrawsAtTheScaledSize) {
    KY_REQUIRE_TOOLS("convert");
    kytest::TempDir dir;
    const std::string halves = picture(dir, "halves.png", "-size 160x240 xc:red -size 160x240 xc:blue +append");
    struct Case {
        uint32_t scale;
        int width, height;
    };
    for (const Case c : {Case{100, 320, 240}, Case{50, 160, 120}, Case{25, 80, 60}}) {
        SCOPED_TRACE(c.scale);
        auto manager = KyEditManager::create(sized(320, 240, c.scale));
        manager->setDuration(1.0);
        ASSERT_TRUE(groupedPicture(*manager, halves));
        EXPECT_EQ(manager->getSize().width, 320);
        EXPECT_EQ(manager->getOutputSize().width, c.width);
        ASSERT_TRUE(manager->seek(0.0f));
        std::vector<uint8_t> rgba;
        int w = 0, h = 0;
        ASSERT_TRUE(manager->snapshot(rgba, w, h));
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        const std::array<int, 3> red{255, 0, 0};
        const std::array<int, 3> blue{0, 0, 255};
        EXPECT_EQ(rgbAt(rgba, w, w / 4, h / 2), red);
        EXPECT_EQ(rgbAt(rgba, w, 3 * w / 4, h / 2), blue) << "the right half is in the picture";
        EXPECT_EQ(rgbAt(rgba, w, w - 1, h - 1), blue);
        manager->stop();
    }
}

TEST(KyEditManagerPreviewTest, HitPointFindsTheTopmostTrackUnderAPoint) {
    KY_REQUIRE_TOOLS("convert");
    kytest::TempDir dir;
    auto manager = KyEditManager::create(sized(320, 240, 50));
    manager->setDuration(1.0);
    // A full-size picture below, a 100 × 50 one about the centre on top.
    auto below = groupedPicture(*manager, picture(dir, "below.png", "-size 320x240 xc:green"));
    auto above = groupedPicture(*manager, picture(dir, "above.png", "-size 100x50 xc:red"));
    ASSERT_TRUE(below && above);
    ASSERT_TRUE(manager->seek(0.0f));
    struct Case {
        double x, y;
        std::string expected;
    };
    // Points are in edit pixels whatever the preview scale.
    for (const Case& c : {Case{160, 120, above->trackId()}, Case{200, 140, above->trackId()},
                          Case{100, 120, below->trackId()}, Case{5, 5, below->trackId()}, Case{400, 120, ""}}) {
        auto hit = manager->hitPoint(KyPoint{c.x, c.y});
        EXPECT_EQ(hit ? hit->trackId() : "", c.expected) << c.x << ", " << c.y;
    }
    auto media = manager->hitPoint(KyPoint{160, 120}, KyTrack::Media);
    ASSERT_TRUE(media);
    EXPECT_EQ(media->trackId(), above->trackId());
    EXPECT_EQ(media->trackType(), KyTrack::Media);
    EXPECT_FALSE(manager->hitPoint(KyPoint{160, 120}, KyTrack::Text));
    EXPECT_FALSE(manager->hitPoint(KyPoint{160, 120}, KyTrack::Audio));
    EXPECT_FALSE(manager->hitPoint(KyPoint{160, 120}, KyTrack::None));

    // A composite answers for its own tracks only.
    auto composite = manager->createComposite(320, 240, 30);
    ASSERT_TRUE(composite);
    EXPECT_FALSE(composite->hitPoint(KyPoint{160, 120}));

    EXPECT_TRUE(manager->getPreviewImages(10).empty());
    manager->stop();
    EXPECT_FALSE(manager->hitPoint(KyPoint{160, 120}));
}

// Counts the frames of the sound output that carry sound, and all of them.
class SoundCounter : public KyAudioPlayerDelegate {
public:
    void playCallback(const float* samples, uint32_t frames, uint32_t channels) override {
        bool sounding = false;
        for (uint32_t i = 0; i < frames * channels && !sounding; ++i) sounding = samples[i] != 0.0f;
        if (sounding) soundFrames += frames;
        allFrames += frames;
    }
    std::atomic<int64_t> soundFrames{0};
    std::atomic<int64_t> allFrames{0};
};

// The picture stalls on frame 15 (its drawing is held up) while the output plays on: the sound
// stops a short lead after that frame instead of running ahead with the clock.
TEST(KyEditManagerPreviewTest, ALatePictureHoldsTheSound) {
    KY_REQUIRE_TOOLS("ffmpeg");
    kytest::TempDir dir;
    const std::string sine = editapitest::sineWav(dir, 5.0);
    KyEditOptions options = sized(160, 120, 100);
    options.enableAudioManager = true;
    auto manager = KyEditManager::create(options);
    manager->setDuration(3.0);
    auto sound = manager->createAudioTrack(KyResource(KyResource::AudioFile, sine));
    auto group = manager->addNewGroup();
    ASSERT_TRUE(sound && group && group->addTrack(sound->trackId(), 0.0));
    KyWYAudioPlayer* output = EngineAccess::editAudioPlayer(*manager);
    ASSERT_NE(output, nullptr);
    auto counter = std::make_shared<SoundCounter>();
    output->setDelegate(counter);

    constexpr int64_t kStall = 15;
    std::mutex mutex;
    std::condition_variable changed;
    bool stalled = false;
    bool release = false;
    manager->getPlayerView()->setFrameCallback([&](const uint8_t*, int, int, int64_t frame) {
        if (frame != kStall) return;
        std::unique_lock<std::mutex> lock(mutex);
        stalled = true;
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
    });
    ASSERT_TRUE(manager->start());
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return stalled; });
    }
    // A second of output while the picture stands.
    const int64_t at = counter->allFrames.load();
    kytest::waitUntil([&] { return counter->allFrames.load() > at + 44100; }, "the output plays on");
    // The stalled frame is not shown yet: the sound may run to the end of the frame before it
    // and the lead (two frames and one output block), not on with the clock.
    const double bound = (kStall + 2) / 30.0 + KyWYAudioPlayer::kManagerBlock / 44100.0;
    EXPECT_LE(counter->soundFrames.load(), static_cast<int64_t>(bound * 44100.0));
    {
        std::lock_guard<std::mutex> lock(mutex);
        release = true;
        changed.notify_all();
    }
    manager->getPlayerView()->setFrameCallback(nullptr);
    const int64_t before = counter->soundFrames.load();
    kytest::waitUntil([&] { return counter->soundFrames.load() > before + 4096; }, "the sound goes on");
    manager->stop();
}

// A project showing clip through depth nested composites, each of the edit size, 3 s long.
std::string nestedProject(const std::string& clip, int depth) {
    auto track = [](const std::string& id, const std::string& pack) {
        return R"({"type":0,"base":{"id":")" + id + R"(","t_sta":0,"t_off":0,"t_dur":3,"mat":[80,60,1,1,0,1]},)" +
               R"("media":{"speed":1,"pack":")" + pack + "\"}}";
    };
    auto composite = [&track](const std::string& name, const std::string& pack) {
        return R"({"name":")" + name + R"(","width":160,"height":120,"dur_f":90,"fps":30.0,"tracks":[)" +
               track("t" + name, pack) + R"(],"groups":[{"id":"g","tracks":["t)" + name + "\"]}]}";
    };
    std::string composites;
    std::string resources = R"({"type":4,"link_id":"clip","w":160,"h":120,"path":")" + clip + "\"}";
    std::string inner = "clip";
    for (int i = 0; i < depth; ++i) {
        const std::string name = "c" + std::to_string(i);
        composites += (i > 0 ? "," : "") + composite(name, inner);
        resources += R"(,{"type":2,"link_id":")" + name + R"(","comp":")" + name + "\"}";
        inner = name;
    }
    return R"({"options":{"width":160,"height":120,"fps":30},"composite":[)" + composites + R"(],"base":)" +
           composite("ky_edit_manager_2021", inner) + R"(,"resources":[)" + resources + "]}";
}

std::vector<uint8_t> snapshotAt(KyEditManager& manager, float seconds) {
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    EXPECT_TRUE(manager.seek(seconds));
    EXPECT_TRUE(manager.snapshot(rgba, w, h));
    return rgba;
}

// A clip inside nested composites is previewed as each of its frames is drawn alone: after the
// preview played and paused, a seek shows the sought frame, not the first.
TEST(KyEditManagerPreviewTest, NestedCompositesPreviewTheSoughtFrame) {
    KY_REQUIRE_TOOLS("ffmpeg");
    kytest::TempDir dir;
    const std::string clip = editapitest::makeMedia(dir, "clip.mp4", "testsrc=size=160x120:rate=30:duration=3",
                                                    "-c:v libx264 -pix_fmt yuv420p -g 30");
    for (int depth : {1, 2}) {
        SCOPED_TRACE("depth " + std::to_string(depth));
        const std::string json = nestedProject(clip, depth);
        std::vector<uint8_t> alone;
        {
            auto manager = KyEditManager::create(sized(160, 120, 100), json);
            ASSERT_EQ(manager->loadError(), "");
            alone = snapshotAt(*manager, 1.5f);
            manager->stop();
        }
        auto manager = KyEditManager::create(sized(160, 120, 100), json);
        const std::vector<uint8_t> first = snapshotAt(*manager, 0.0f);
        std::atomic<int64_t> shown{0};
        manager->getPlayerView()->setFrameCallback([&](const uint8_t*, int, int, int64_t) { ++shown; });
        ASSERT_TRUE(manager->start());
        kytest::waitUntil([&] { return shown.load() >= 5; }, "the preview plays");
        ASSERT_TRUE(manager->pause());
        manager->getPlayerView()->setFrameCallback(nullptr);
        const std::vector<uint8_t> sought = snapshotAt(*manager, 1.5f);
        EXPECT_TRUE(sought == alone);
        EXPECT_FALSE(sought == first) << "the first frame is held";
        manager->stop();
    }
}

}  // namespace
