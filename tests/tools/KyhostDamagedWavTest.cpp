// kyhost given WAV files whose chunks would make FFmpeg allocate gigabytes: as the music of
// compose and as an input whose kind it probes. The file is refused with the reason on standard
// error, and kyhost's peak resident size stays under 64 MB.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/ChildPeak.h"
#include "support/TestUtil.h"
#include "support/WavFixtures.h"

namespace {

const std::string kKyhost = std::string(KY_BINARY_DIR) + "/tools/kyhost";

}  // namespace

TEST(KyhostDamagedWavTest, ComposeRefusesTheMusicAtLittleCost) {
    KY_REQUIRE_TOOLS("ffmpeg");
    kytest::TempDir dir;
    const std::string clip = dir.file("clip.mp4");
    ASSERT_TRUE(kytest::makeTestsrcClip(clip, "64x48", "10", "1"));
    for (const kytest::DamagedWav& c : kytest::damagedWavs()) {
        SCOPED_TRACE(c.name);
        const std::string music = dir.file(c.name);
        ASSERT_TRUE(kytest::writeBytes(music, c.bytes.data(), c.bytes.size()));
        const std::string err = dir.file(std::string(c.name) + ".err");
        const std::string command = kKyhost + " compose '" + clip + "' '" + dir.file(std::string(c.name) + ".mp4") +
                                    "' --music '" + music + "' >/dev/null 2>'" + err + "'";
        const kytest::ChildPeak peak = kytest::measureInChild([&] { return std::system(command.c_str()) != -1; });
        ASSERT_TRUE(peak.ran);
        EXPECT_TRUE(peak.result);
        EXPECT_GE(peak.growthKb, 0);
        EXPECT_LT(peak.growthKb, kytest::peakBoundKb(64 * 1024));
        const std::string said = kytest::readText(err);
        EXPECT_NE(said.find(c.reason), std::string::npos) << said;
    }
}
