/*
 * Drives VideoSequenceProvider over a list of clips and checks which clip each time opens, what
 * the delegate is told and what is left when a clip stays closed. The fixture makes two short
 * clips once for its tests, and twoClips() lists them with their durations. RecordingDelegate
 * turns each callback into a text line, so a test clears the lines, reads a frame and compares
 * what that read added. The last test needs no media, since it works from described sizes and
 * durations alone.
 */
#include "source/VideoSequenceProvider.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "source/MediaFixtures.h"
#include "source/VideoSequenceDelegate.h"
#include "support/TestUtil.h"

using namespace Orrin::Core;

namespace {

// Records the provider's calls as text lines.
class RecordingDelegate : public VideoSequenceDelegate {
public:
    bool fileUsed(const std::string& path, double seconds) override {
        // to_string writes six decimals, so four characters keep two of them below 10 s: 0.6 gives
        // "0.600000", then "0.60". The rest is cut off, not rounded.
        calls.push_back("used " + name(path) + " " + std::to_string(seconds).substr(0, 4));
        return accept;
    }
    void fileUnused(const std::string& path) override { calls.push_back("unused " + name(path)); }
    void unusedAll() override { calls.push_back("all"); }

    // Without a slash, npos + 1 wraps to 0 and the whole string is returned, so an empty path
    // gives an empty name.
    static std::string name(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

    std::vector<std::string> calls;
    bool accept = true;
};

class VideoSequenceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        mDir = new kytest::TempDir();
        mMade = kytest::makeTestsrcClip(mDir->file("a.mp4"), "64x48", "10", "2") &&
                kytest::makeTestsrcClip(mDir->file("b.mp4"), "64x48", "10", "3");
    }
    static void TearDownTestSuite() {
        delete mDir;
        mDir = nullptr;
    }
    void SetUp() override {
        KY_REQUIRE_TOOLS("ffmpeg");
        // A fatal failure here keeps gtest from running the test body, which would otherwise read
        // clips that were not made.
        ASSERT_TRUE(mMade);
    }
    static VideoSequenceData twoClips() {
        VideoSequenceData data;
        data.list = {{mDir->file("a.mp4"), 2.0}, {mDir->file("b.mp4"), 3.0}};
        return data;
    }
    static kytest::TempDir* mDir;
    static bool mMade;
};

kytest::TempDir* VideoSequenceTest::mDir = nullptr;
bool VideoSequenceTest::mMade = false;

TEST_F(VideoSequenceTest, TimesPickClipsAndTellTheDelegate) {
    RecordingDelegate delegate;
    {
        VideoSequenceProvider provider(twoClips(), nullptr, &delegate);
        ASSERT_TRUE(provider.isValid());
        EXPECT_EQ(provider.getMetadata().width, 64);  // probed from the first clip
        EXPECT_DOUBLE_EQ(provider.getMetadata().duration, 5.0);
        // The steps share one provider, so their order matters: each expects only the calls caused
        // by moving on from the clip before. At 2.0 the second clip starts, so its own time is 2.0
        // - 2.0 = 0.00. Times outside 0 to 5 stay on the nearest clip, yet the time stamp keeps
        // the requested value, 6.0 or -1.0.
        struct Step {
            double seconds;
            std::vector<std::string> calls;
            const char* open;
        } steps[] = {
            {1.0, {"used a.mp4 1.00"}, "a.mp4"},
            {1.5, {}, "a.mp4"},
            {2.0, {"unused a.mp4", "used b.mp4 0.00"}, "b.mp4"},
            {6.0, {}, "b.mp4"},
            {-1.0, {"unused b.mp4", "used a.mp4 0.00"}, "a.mp4"},
        };
        for (const Step& s : steps) {
            delegate.calls.clear();
            EXPECT_TRUE(provider.readFrame(nullptr, TimeUnit(s.seconds, 10.0))) << s.seconds;
            EXPECT_EQ(delegate.calls, s.calls) << s.seconds;
            EXPECT_EQ(RecordingDelegate::name(provider.getFilePath()), s.open);
            EXPECT_DOUBLE_EQ(provider.getCurrentTimeStamp().seconds(), s.seconds);
        }
        unsigned char* frame = provider.getCurrentFrameData();
        EXPECT_NE(frame, nullptr);
        // The caller owns the returned frame and releases it with free, not delete.
        std::free(frame);
        // Cleared just before the provider goes out of scope, so the check after the block sees
        // only what its destruction reports.
        delegate.calls.clear();
    }
    EXPECT_EQ(delegate.calls, std::vector<std::string>{"all"});
}

TEST_F(VideoSequenceTest, RefusedOrMissingClipsStayClosed) {
    RecordingDelegate delegate;
    delegate.accept = false;
    VideoSequenceData data = twoClips();
    // This clip follows 2 s and 3 s, so it covers 5.0 to 6.0 and the read at 5.5 lands in it.
    data.list.push_back({mDir->file("missing.mp4"), 1.0});
    VideoSequenceProvider provider(data, nullptr, &delegate);
    EXPECT_TRUE(provider.readFrame(nullptr, TimeUnit(0.5, 10.0)));
    EXPECT_TRUE(provider.getFilePath().empty());
    EXPECT_EQ(provider.getCurrentFrameData(), nullptr);
    GLTexture texture;
    EXPECT_FALSE(provider.updateTextureWithCurrentFrameData(nullptr, &texture));
    // Every read in a refused clip asks again.
    delegate.calls.clear();
    EXPECT_TRUE(provider.readFrame(nullptr, TimeUnit(0.6, 10.0)));
    EXPECT_EQ(delegate.calls, std::vector<std::string>{"used a.mp4 0.60"});
    // A missing file: accepted by the delegate but nothing opens.
    delegate.accept = true;
    EXPECT_TRUE(provider.readFrame(nullptr, TimeUnit(5.5, 10.0)));
    EXPECT_EQ(provider.getCurrentFrameData(), nullptr);
}

TEST(VideoSequenceDataTest, ValidityAndDuration) {
    VideoSequenceData empty;
    EXPECT_FALSE(empty.isVideoValid());
    VideoSequenceData described;
    described.width = 32;
    described.height = 16;
    described.fps = 25;
    described.list = {{"/nowhere/a.mp4", 2.0}, {"/nowhere/b.mp4", 0.0}, {"/nowhere/c.mp4", 3.0}};
    EXPECT_TRUE(described.isVideoValid());  // no file is opened
    EXPECT_DOUBLE_EQ(described.duration(), 5.0);
    VideoSequenceProvider provider(described, nullptr, nullptr);
    EXPECT_TRUE(provider.isValid());
    // The clip of 0 s shares its start with the next one; the earlier entry stays.
    ASSERT_EQ(provider.clipStarts().size(), 2u);
    // The starts are 0, 2.0 and 2.0 + 0.0 = 2.0, so three clips leave two keys.
    EXPECT_EQ(provider.clipStarts().at(2.0), "/nowhere/b.mp4");
    VideoSequenceData unsized;
    unsized.list = {{"/nowhere/a.mp4", 2.0}};
    EXPECT_FALSE(unsized.isVideoValid());
    EXPECT_FALSE(VideoSequenceProvider(unsized, nullptr, nullptr).isValid());
}

}  // namespace
