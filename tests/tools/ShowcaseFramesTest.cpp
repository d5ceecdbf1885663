// The showcase sample's pictures stay what they were when its references were taken: frames 0,
// 50 and 199 drawn by the command-line host, averaged over 4 x 4 blocks by ImageMagick, against
// the stored quarter-size references (tests/data/showcase). Speed work on the drawing must keep
// these within rounding: no channel of a block off by more than 6, PSNR at least 42 dB.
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
const std::string kReferences = std::string(KY_SOURCE_DIR) + "/tests/data/showcase";

int largestDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    int largest = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) largest = std::max(largest, std::abs(a[i] - b[i]));
    return largest;
}

class ShowcaseFramesTest : public ::testing::TestWithParam<int> {};

TEST_P(ShowcaseFramesTest, MatchesReference) {
    KY_REQUIRE_TOOLS("convert");
    const int frame = GetParam();
    kytest::TempDir dir;
    const std::string out = dir.file("frame.png");
    ASSERT_EQ(kytest::runCommand("'" + kKyhost + "' -q render '" + kShowcase + "' " + std::to_string(frame) + " '" +
                                 out + "'"),
              0);
    const std::vector<uint8_t> drawn = kytest::magickRGBA(out, "-scale 25%");
    const std::vector<uint8_t> reference = kytest::magickRGBA(kReferences + "/frame_" + std::to_string(frame) + ".png");
    ASSERT_EQ(reference.size(), size_t(180) * 320 * 4);
    ASSERT_EQ(drawn.size(), reference.size());
    EXPECT_LE(largestDifference(drawn, reference), 6);
    EXPECT_GE(kytest::psnr(drawn, reference), 42.0);
}

INSTANTIATE_TEST_SUITE_P(Frames, ShowcaseFramesTest, ::testing::Values(0, 50, 199));

}  // namespace
