// The showcase sample reads as a finished piece: its title and its clip card never cover each other,
// and its music is neither near silence nor near clipping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/PictureUtil.h"
#include "support/TestUtil.h"

namespace {

const std::string kKyhost = std::string(KY_BINARY_DIR) + "/tools/kyhost";
const std::string kShowcase = std::string(KY_SOURCE_DIR) + "/examples/templates/showcase";

struct Box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    bool empty() const { return right < 0; }
    bool meets(const Box& o) const { return !(right < o.left || o.right < left || bottom < o.top || o.bottom < top); }
};

// Where two renders of one frame differ (any channel by more than 24).
Box differing(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int width) {
    Box box;
    for (size_t i = 0; i + 3 < a.size() && i + 3 < b.size(); i += 4) {
        const bool differs =
            std::abs(a[i] - b[i]) > 24 || std::abs(a[i + 1] - b[i + 1]) > 24 || std::abs(a[i + 2] - b[i + 2]) > 24;
        if (!differs) continue;
        const int x = static_cast<int>((i / 4) % size_t(width));
        const int y = static_cast<int>((i / 4) / size_t(width));
        box.left = std::min(box.left, x);
        box.right = std::max(box.right, x);
        box.top = std::min(box.top, y);
        box.bottom = std::max(box.bottom, y);
    }
    return box;
}

TEST(ShowcaseSampleTest, TitleAndClipStayApart) {
    KY_REQUIRE_TOOLS("ffmpeg", "convert");
    kytest::TempDir dir;
    // The clip slot in two flat colours shows where the clip is; the title with and without text
    // shows where the title is.
    // Both from one ffmpeg run.
    std::string inputs, outputs;
    for (const char* colour : {"black", "white"}) {
        inputs += std::string(" -f lavfi -i color=c=") + colour + ":size=360x640:rate=25:duration=8";
        outputs += " -map " + std::to_string(outputs.empty() ? 0 : 1) + ":v -c:v libx264 -pix_fmt yuv420p '" +
                   dir.file(std::string(colour) + ".mp4") + "'";
    }
    ASSERT_EQ(kytest::runCommand("ffmpeg -v error -y" + inputs + outputs), 0);
    const std::string photo = "'" + kShowcase + "/assets/photo.jpg'";
    for (int frame : {50, 100, 187}) {  // 2 s, 4 s and 7.5 s
        SCOPED_TRACE(frame);
        auto draw = [&](const std::string& name, const std::string& options, const std::string& clip) {
            const std::string out = dir.file(name + std::to_string(frame) + ".png");
            EXPECT_EQ(kytest::runCommand("'" + kKyhost + "' -q render " + options + " '" + kShowcase + "' " +
                                         std::to_string(frame) + " '" + out + "' " + photo + " '" +
                                         dir.file(clip + ".mp4") + "'"),
                      0);
            return kytest::magickRGBA(out);
        };
        const std::vector<uint8_t> black = draw("black", "", "black");
        const std::vector<uint8_t> white = draw("white", "", "white");
        const std::vector<uint8_t> untitled = draw("untitled", "--text 'title= '", "black");
        ASSERT_EQ(black.size(), size_t(720) * 1280 * 4);
        const Box clip = differing(black, white, 720);
        const Box title = differing(black, untitled, 720);
        ASSERT_FALSE(title.empty()) << "no title drawn";
        if (frame >= 100) {
            ASSERT_FALSE(clip.empty()) << "no clip shown";
        }
        EXPECT_FALSE(clip.meets(title)) << "clip " << clip.left << "," << clip.top << ".." << clip.right << ","
                                        << clip.bottom << " title " << title.left << "," << title.top << ".."
                                        << title.right << "," << title.bottom;
    }
}

// ffmpeg's volumedetect on the sample's music: the loudest sample between -20 and -6 dBFS.
TEST(ShowcaseSampleTest, MusicPeaksAtAComfortableLevel) {
    KY_REQUIRE_TOOLS("ffmpeg");
    std::string out;
    ASSERT_EQ(kytest::runCommand(
                  "ffmpeg -hide_banner -nostats -i '" + kShowcase +
                      "/music.aac' -af volumedetect -f null - 2>&1 | sed -n 's/.*max_volume: \\(.*\\) dB/\\1/p'",
                  &out),
              0);
    ASSERT_FALSE(out.empty());
    const double peak = std::atof(out.c_str());
    EXPECT_GE(peak, -20.0) << out;
    EXPECT_LE(peak, -6.0) << out;
}

}  // namespace
