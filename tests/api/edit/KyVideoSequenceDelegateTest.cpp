// A host's video-sequence delegate: the sequence's clip files do not exist until the delegate is
// told they are about to be read, and it draws each then. The edit export shows the clips in
// order, so its frame n shows the number n the host drew; the SDK keeps the delegate alive while
// its resource and track use it, and lets it go afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "EditApiTestUtil.h"
#include "api/edit/KyEditManager.h"
#include "api/edit/KyMediaTrack.h"
#include "api/edit/KyResource.h"
#include "api/edit/KyTrackGroup.h"
#include "api/edit/KyVideoSequenceDelegate.h"
#include "source/MediaFixtures.h"
#include "support/TestUtil.h"

using editapitest::Recorder;

namespace {

constexpr int kSide = 64;
// One clip per frame; at 8 frames per second every clip start is exact in binary.
constexpr int kFps = 8;
// Clips are numbered 0 to 5, so the widest picture has five bars. The last one starts at 2 + 10 *
// 4 = 42 and ends at 48, well inside the 64 pixel width.
constexpr int kClips = 6;

// Clip n shows n white bars, 6 pixels wide and 4 apart, on black.
std::string barsFilter(int n) {
    // null is ffmpeg's pass-through filter. It lets each drawbox start with a comma and gives clip
    // 0, which has no bars, a valid filter.
    std::string filter = "null";
    for (int i = 0; i < n; ++i) {
        filter +=
            ",drawbox=x=" + std::to_string(2 + 10 * i) + ":y=0:w=6:h=" + std::to_string(kSide) + ":color=white:t=fill";
    }
    return filter;
}

// The white bars across the middle row of an RGBA picture.
int barsIn(const std::vector<uint8_t>& rgba) {
    int bars = 0;
    bool inBar = false;
    // The middle row starts at byte 32 * 64 * 4 = 8192.
    const size_t row = static_cast<size_t>(kSide / 2) * kSide * 4;
    for (int x = 0; x < kSide; ++x) {
        // The green byte stands for brightness, since the picture is only black and white. The
        // threshold in the middle leaves room for the changes that lossy encoding makes.
        const bool bright = rgba[row + static_cast<size_t>(x) * 4 + 1] > 128;
        // A bar is counted at its first bright pixel, so its width does not matter and one
        // touching the right edge would count too.
        if (bright && !inBar) ++bars;
        inBar = bright;
    }
    return bars;
}

class NumberedClips : public KyVideoSequenceDelegate {
public:
    explicit NumberedClips(const kytest::TempDir& dir) : mDir(dir) {}

    std::string clip(int n) const { return mDir.file("clip" + std::to_string(n) + ".mp4"); }

    bool fileUsed(const std::string& path, double seconds) override {
        // The lock is held while ffmpeg runs, so two calls cannot both find a clip missing and
        // write it at the same time.
        std::lock_guard<std::mutex> lock(mMutex);
        used.insert(path);
        (void)seconds;
        for (int n = 0; n < kClips; ++n) {
            // A clip that is already there is not drawn again, and a path that is none of the
            // clips is recorded and reported as fine.
            if (path != clip(n) || std::filesystem::exists(path)) continue;
            // Each clip holds 0.5 s, or four identical frames at 8 fps, although the description
            // uses only 0.125 s of it.
            const int status =
                kytest::runCommand("ffmpeg -v error -y -f lavfi -i color=c=black:s=64x64:r=8:d=0.5 -vf '" +
                                   barsFilter(n) + "' -c:v libx264 -pix_fmt yuv420p '" + path + "'");
            if (status != 0) return false;
        }
        return true;
    }
    void fileUnused(const std::string& path) override {
        std::lock_guard<std::mutex> lock(mMutex);
        unused.insert(path);
    }
    void unusedAll() override {
        std::lock_guard<std::mutex> lock(mMutex);
        ++allUnused;
    }

    // Public so that the test can hold it while it reads the sets below.
    std::mutex mMutex;
    std::set<std::string> used;
    std::set<std::string> unused;
    int allUnused = 0;

private:
    // Only a reference is kept, so the directory has to outlive the delegate; the fixture's member
    // does.
    const kytest::TempDir& mDir;
};

class KyVideoSequenceDelegateTest : public ::testing::Test {
protected:
    void SetUp() override { KY_REQUIRE_TOOLS("ffmpeg", "ffprobe"); }

    std::string description(const NumberedClips& clips) const {
        std::string list;
        for (int n = 0; n < kClips; ++n) {
            // 0.125 s is one frame at 8 fps. The path is the same string that clip() returns,
            // which fileUsed compares exactly.
            list += std::string(n > 0 ? "," : "") + R"({"path":")" + clips.clip(n) + R"(","duration":0.125})";
        }
        return R"({"width":64,"height":64,"fps":8,"list":[)" + list + "]}";
    }

    kytest::TempDir dir;
};

}  // namespace

TEST_F(KyVideoSequenceDelegateTest, ExportFrameNShowsTheClipTheDelegateDrewForN) {
    auto clips = std::make_shared<NumberedClips>(dir);
    // The weak pointer shows whether the delegate is alive without keeping it so.
    std::weak_ptr<NumberedClips> watched = clips;
    const std::string output = dir.file("sequence.mp4");
    {
        auto resource = std::make_unique<KyResource>(description(*clips), clips);
        // With the test's own pointer dropped, the resource is the only holder left.
        clips.reset();
        ASSERT_TRUE(resource->isValid());
        EXPECT_EQ(resource->fileType(), static_cast<uint32_t>(KyResource::FileVideoSequence));
        EXPECT_DOUBLE_EQ(resource->duration(), kClips / static_cast<double>(kFps));
        EXPECT_EQ(resource->width(), kSide);
        EXPECT_FALSE(std::filesystem::exists(watched.lock()->clip(0))) << "no clip is made before it is read";

        KyEditOptions options = editapitest::sessionOptions(kSide, kSide, kFps);
        options.enableAudioManager = false;
        auto manager = KyEditManager::create(options);
        auto group = manager->addNewGroup();
        auto media = manager->createMediaTrack(*resource);
        ASSERT_TRUE(media && group && group->addTrack(media->trackId(), 0.0));
        resource.reset();
        ASSERT_FALSE(watched.expired()) << "the track keeps the delegate alive";
        // 6 / 8 = 0.75 s, which has to give the six frames counted in the output.
        manager->setDuration(kClips / static_cast<double>(kFps));

        auto recorder = std::make_shared<Recorder>();
        manager->setDelegate(recorder);
        manager->setOutputPath(output);
        ASSERT_TRUE(manager->startRender());
        ASSERT_TRUE(recorder->waitEnd());
        // Events still waiting in the main queue are delivered before the last one is read.
        KyCommon::drainMainQueue();
        ASSERT_EQ(recorder->eventList().back(), "finished");
        {
            // This temporary owner lives only in the inner block; held any longer, it would make
            // the expiry check below fail. The lock is declared after it and so is released first.
            auto delegate = watched.lock();
            ASSERT_TRUE(delegate);
            std::lock_guard<std::mutex> lock(delegate->mMutex);
            // The set shows that each clip was announced, not how often.
            for (int n = 0; n < kClips; ++n) EXPECT_EQ(delegate->used.count(delegate->clip(n)), 1u) << n;
            EXPECT_FALSE(delegate->unused.empty()) << "each clip is let go when the next one is read";
        }
    }
    // Leaving the block destroyed the track, group and manager.
    EXPECT_TRUE(watched.expired()) << "the session gone, nothing holds the delegate";

    const auto video = kytest::ffprobeValues(output, "v:0", "stream=nb_read_frames");
    ASSERT_EQ(video.at("nb_read_frames"), std::to_string(kClips));
    std::vector<int> indices;
    for (int n = 0; n < kClips; ++n) indices.push_back(n);
    std::map<int, std::vector<uint8_t>> frames = kytest::ffmpegFrames(output, indices, "rgba");
    for (int n = 0; n < kClips; ++n) {
        const std::vector<uint8_t>& frame = frames[n];
        ASSERT_EQ(frame.size(), static_cast<size_t>(kSide * kSide * 4)) << n;
        // Every picture has its own bar count, so a dropped, repeated or swapped clip shows up as
        // a wrong number.
        EXPECT_EQ(barsIn(frame), n) << "frame " << n;
    }
}

// Without a delegate the description alone plays the clips that are there.
TEST_F(KyVideoSequenceDelegateTest, WithoutADelegateTheSequenceReadsTheFilesAsTheyAre) {
    NumberedClips maker(dir);
    // The delegate is used here only to draw the files in advance; the resource is never given it.
    for (int n = 0; n < kClips; ++n) ASSERT_TRUE(maker.fileUsed(maker.clip(n), 0.0));
    KyResource resource(description(maker), nullptr);
    ASSERT_TRUE(resource.isValid());
    EXPECT_EQ(resource.fileType(), static_cast<uint32_t>(KyResource::FileVideoSequence));
    EXPECT_DOUBLE_EQ(resource.duration(), kClips / static_cast<double>(kFps));
}
