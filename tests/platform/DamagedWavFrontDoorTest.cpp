// WAV files whose chunks would make FFmpeg allocate gigabytes, through the platform's doors that
// open sound with FFmpeg: the media reader of a user's files (what the compositor, the passthrough
// copy and the sound track export open) and the compositor's music mixer. Each refuses them,
// naming the chunk, without growing the peak resident size by 64 MB.
#include <gtest/gtest.h>

#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "platform/AudioClipMixer.h"
#include "platform/VideoSourceProvider.h"
#include "platform/VideoSourceProviderPrivate.h"
#include "support/ChildPeak.h"
#include "support/LogCapture.h"
#include "support/TestUtil.h"
#include "support/WavFixtures.h"

using namespace Orrin::Core;

TEST(DamagedWavFrontDoorTest, EveryDoorRefusesTheFileAtLittleCost) {
    kytest::TempDir dir;
    for (const kytest::DamagedWav& c : kytest::damagedWavs()) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        ASSERT_TRUE(kytest::writeBytes(path, c.bytes.data(), c.bytes.size()));
        struct Door {
            const char* name;
            std::function<bool()> open;  // true: the sound was taken
        } doors[] = {
            {"user media",
             [&] {
                 AVFormatContext* format = nullptr;
                 const bool opened = VideoSourceProviderPrivate::openUserMedia(path, &format);
                 if (format != nullptr) avformat_close_input(&format);
                 return opened;
             }},
            {"media reader",
             [&] {
                 VideoSourceProvider provider(path, nullptr);
                 return provider.getMetadata().getDurationInSeconds() > 0;
             }},
            {"music mixer",
             [&] {
                 AudioClip clip;
                 clip.path = path;
                 clip.sourceDuration = 1.0;
                 AudioClipMixer mixer({clip}, 1.0f);
                 std::vector<float> out(2 * 4096);
                 mixer.mix(0, 4096, out.data());
                 return mixer.unreadableClips() == 0;
             }},
        };
        for (const Door& door : doors) {
            SCOPED_TRACE(door.name);
            const std::string log = kytest::captureLog([&] { EXPECT_FALSE(door.open()); });
            EXPECT_NE(log.find(c.reason), std::string::npos) << log;
            const kytest::ChildPeak peak = kytest::measureInChild(door.open);
            ASSERT_TRUE(peak.ran);
            EXPECT_FALSE(peak.result);
            EXPECT_GE(peak.growthKb, 0);
            EXPECT_LT(peak.growthKb, kytest::peakBoundKb(64 * 1024));
        }
    }
}
